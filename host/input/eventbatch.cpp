/*
 * Lays out and reads event batches inside a thread stream pack. Begin reserves a zeroed header,
 * the caller appends events, and finish writes the count and the size snapshot into that header.
 * Readers take the snapshot and events from the same fixed offsets. Discard releases what each
 * event owns and then frees the pack, either alone or for a whole queue.
 */
#include "input/eventbatch.h"

#include "input/padrecord.h"

int eventbatch_begin(ThreadStreamPack *batch)
{
    if (!threadstream_claim_space(batch, EVENTBATCH_HEADER_BYTES)) {
        return 0;
    }
    // Zeroed so that a batch which is never finished reads as zero events.
    SDL_memset(batch->data + batch->len, 0, EVENTBATCH_HEADER_BYTES);
    batch->len += EVENTBATCH_HEADER_BYTES;
    return 1;
}

void eventbatch_finish(ThreadStreamPack *batch, uint64_t count, const ViewSizes *sizes)
{
    if (batch && batch->len >= EVENTBATCH_HEADER_BYTES) {
        SDL_memcpy(batch->data, &count, sizeof(count));
        // The snapshot sits right after the 8-byte count; events begin at the rounded header size,
        // not here.
        SDL_memcpy(batch->data + 8, sizes, sizeof(ViewSizes));
    }
}

int eventbatch_sizes(const ThreadStreamPack *batch, ViewSizes *sizes)
{
    if (!batch || batch->len < EVENTBATCH_HEADER_BYTES) {
        return 0;
    }
    SDL_memcpy(sizes, batch->data + 8, sizeof(ViewSizes));
    return 1;
}

SDL_Event *eventbatch_events(ThreadStreamPack *batch, uint64_t *count)
{
    *count = 0;
    if (!batch || batch->len < EVENTBATCH_HEADER_BYTES) {
        return nullptr;
    }
    uint64_t claimed = 0;
    SDL_memcpy(&claimed, batch->data, sizeof(claimed));
    // Counts only whole events after the header, so a stored count of 5 over room for 3 yields 3
    // and no read goes past the pack.
    const uint64_t present = (batch->len - EVENTBATCH_HEADER_BYTES) / sizeof(SDL_Event);
    *count = claimed < present ? claimed : present;
    return (SDL_Event *)(batch->data + EVENTBATCH_HEADER_BYTES);
}

void eventbatch_release_event(SDL_Event *event)
{
    switch (event->type) {
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
        SDL_free(event->drop.file);
        event->drop.file = nullptr;
        break;
    case SDL_TEXTEDITING_EXT:
        SDL_free(event->editExt.text);
        event->editExt.text = nullptr;
        break;
    case PADRECORD_EVENT_TYPE:
        padrecord_release(event);
        break;
    default:
        break;
    }
}

// A null pack is ignored; otherwise every counted event is released before the pack itself is
// freed.
void eventbatch_discard(ThreadStreamPack *batch)
{
    if (!batch) {
        return;
    }
    uint64_t count = 0;
    SDL_Event *events = eventbatch_events(batch, &count);
    for (uint64_t i = 0; i < count; i++) {
        eventbatch_release_event(&events[i]);
    }
    threadstream_free(batch);
}

void eventbatch_discard_queue(ThreadStreamQueue *queue)
{
    if (!queue) {
        return;
    }
    while (ThreadStreamPack *batch = threadstreamqueue_getitem(queue)) {
        eventbatch_discard(batch);
    }
}
