// Event batches as they travel from the render thread to the simulation thread: a
// 64-bit event count followed by that many SDL_Event structures. Some events own memory
// that SDL allocated for them (dropped file names, long composition texts); whoever ends
// an event's journey releases it, whether the event was delivered or thrown away.
#pragma once
#include <SDL.h>

#include "stream/threadstream.h"

SDL_Event *eventbatch_events(ThreadStreamPack *batch, uint64_t *count); // first event; count clamped to the events actually present
void eventbatch_release_event(SDL_Event *event);                        // frees what the event owns, at most once
void eventbatch_discard(ThreadStreamPack *batch);                       // releases every event, then the pack goes back to the pool
void eventbatch_discard_queue(ThreadStreamQueue *queue);                // discards every batch still queued (shutdown)
