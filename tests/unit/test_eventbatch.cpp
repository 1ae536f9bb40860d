// Event batches: reading the events back, and releasing what dropped-file events own
// whether a batch is delivered, discarded or left in the queue at shutdown.
#include <gtest/gtest.h>

#include "input/eventbatch.h"

namespace {

// Each test starts and stops the thread stream system around its body.
class EventBatch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(threadstream_init()); }
    void TearDown() override { threadstream_quit(); }

    // A batch as the render thread writes it: the header, then the events.
    static ThreadStreamPack *batch_of(std::initializer_list<SDL_Event> events, uint64_t claimed_count)
    {
        // The header goes first through eventbatch_begin, then raw copies of the events, then
        // eventbatch_finish writes the count and the sizes snapshot.
        ThreadStreamPack *pack = threadstream_allocate();
        eventbatch_begin(pack);
        for (const SDL_Event &event : events) {
            // Space is claimed before copying, so data + len has room for one whole event.
            threadstream_claim_space(pack, sizeof(SDL_Event));
            SDL_memcpy(pack->data + pack->len, &event, sizeof(event));
            pack->len += sizeof(SDL_Event);
        }
        const ViewSizes sizes{};
        // The count written may be larger than the number of events present, which the read-back
        // test uses to check the cut.
        eventbatch_finish(pack, claimed_count, &sizes);
        return pack;
    }

    // Pooled packs big enough for every batch here, so that only event names allocate.
    static void warm_pool(int packs)
    {
        // Holds at most four packs, more than any test here asks for.
        ThreadStreamPack *made[4] = {};
        for (int i = 0; i < packs; i++) {
            made[i] = threadstream_allocate();
            // Each pack is grown before it goes back to the pool, so later batches reuse it
            // without allocating, and SDL's allocation count then moves only by the names.
            threadstream_claim_space(made[i], 4096);
        }
        for (int i = 0; i < packs; i++) {
            threadstream_free(made[i]);
        }
    }

    static SDL_Event dropped(const char *name)
    {
        SDL_Event event = {};
        event.type = SDL_DROPFILE;
        // The name is an SDL allocation that the event owns; the counts below expect one per
        // dropped-file event.
        event.drop.file = SDL_strdup(name);
        return event;
    }

    static SDL_Event key(SDL_Keycode sym)
    {
        SDL_Event event = {};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = sym;
        return event;
    }
};

TEST_F(EventBatch, EventsComeBackInOrderAndTheCountNeverExceedsWhatIsThere)
{
    const struct {
        uint64_t claimed;
        uint64_t readable;
    } cases[] = {{3, 3}, {2, 2}, {0, 0}, {9, 3}, {UINT64_MAX, 3}};
    for (const auto &c : cases) {
        ThreadStreamPack *pack = batch_of({key('a'), key('b'), key('c')}, c.claimed);
        uint64_t count = 0;
        SDL_Event *events = eventbatch_events(pack, &count);
        EXPECT_EQ(count, c.readable) << "claimed " << c.claimed;
        for (uint64_t i = 0; i < count; i++) {
            EXPECT_EQ(events[i].key.keysym.sym, (SDL_Keycode)('a' + i));
        }
        threadstream_free(pack);
    }
    uint64_t count = 7;
    // A null pack gives null and sets the count to 0, overwriting the 7.
    EXPECT_EQ(eventbatch_events(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(EventBatch, DiscardingABatchFreesTheDroppedFileNames)
{
    warm_pool(1);
    const int before = SDL_GetNumAllocations();
    ThreadStreamPack *pack = batch_of({dropped("/a.png"), key('x'), dropped("/b.png")}, 3);
    // The two dropped-file events add exactly two allocations; the key event adds none.
    ASSERT_EQ(SDL_GetNumAllocations(), before + 2);
    eventbatch_discard(pack);
    EXPECT_EQ(SDL_GetNumAllocations(), before);
}

TEST_F(EventBatch, ReleasingAnEventTwiceFreesOnce)
{
    SDL_Event event = dropped("/c.png");
    const int with_name = SDL_GetNumAllocations();
    eventbatch_release_event(&event);
    eventbatch_release_event(&event);
    // The first release frees the name and sets the pointer to null, so the second release finds
    // nothing to free.
    EXPECT_EQ(SDL_GetNumAllocations(), with_name - 1);
    EXPECT_EQ(event.drop.file, nullptr);
}

TEST_F(EventBatch, BatchesLeftInTheQueueAreReleasedAtShutdown)
{
    warm_pool(2);
    ThreadStreamQueue *queue = threadstreamqueue_create();
    const int before = SDL_GetNumAllocations();
    threadstreamqueue_putitem(queue, batch_of({dropped("/1"), dropped("/2")}, 2));
    threadstreamqueue_putitem(queue, batch_of({dropped("/3")}, 1));
    // Three names spread across the two queued batches.
    ASSERT_EQ(SDL_GetNumAllocations(), before + 3);
    eventbatch_discard_queue(queue);
    // The queue is emptied as well as each batch's names freed.
    EXPECT_EQ(threadstreamqueue_getcount(queue), 0);
    EXPECT_EQ(SDL_GetNumAllocations(), before);
    threadstreamqueue_unref(queue);
}

} // namespace

TEST_F(EventBatch, TheSizesSnapshotTravelsWithTheEvents)
{
    ViewSizes sent{};
    sent.version = 7;
    sent.resizes = 3;
    sent.grid_set = 1;
    sent.window_width = 1000;
    sent.window_height = 800;
    sent.scale = 0.78125f;
    ThreadStreamPack *pack = threadstream_allocate();
    // A batch with no events still carries the whole snapshot; comparing bytes checks every field,
    // the float scale included.
    ASSERT_TRUE(eventbatch_begin(pack));
    eventbatch_finish(pack, 0, &sent);
    ViewSizes received{};
    ASSERT_TRUE(eventbatch_sizes(pack, &received));
    EXPECT_EQ(SDL_memcmp(&sent, &received, sizeof(sent)), 0);
    uint64_t count = 99;
    eventbatch_events(pack, &count);
    EXPECT_EQ(count, 0u) << "a batch may carry only sizes";
    eventbatch_discard(pack);

    ThreadStreamPack *short_pack = threadstream_allocate();
    threadstream_pack_int(short_pack, 1);
    // A single int is too short to hold the header plus the snapshot, so the read fails instead of
    // running past the end.
    EXPECT_FALSE(eventbatch_sizes(short_pack, &received)) << "a batch too short holds no snapshot";
    threadstream_free(short_pack);
}
