// Event batches as they travel from the render thread to the simulation thread: a
// 64-bit event count, a snapshot of the window's sizes as they were when the batch was
// polled, then that many SDL_Event structures. The snapshot is how sizes cross threads:
// the simulation never reads the render thread's fields, so no resize is lost or torn.
// Some events own memory
// that SDL allocated for them (dropped file names, long composition texts), and a raw
// joystick's record owns its name (padrecord.h); whoever ends
// an event's journey releases it, whether the event was delivered or thrown away.
#pragma once
#include <SDL.h>

#include "stream/threadstream.h"

// The window's geometry and the game's grid origin, in the render thread's terms.
struct ViewSizes {
    uint32_t version;                 // changes whenever anything below changes
    uint32_t resizes;                 // window size changes so far
    int32_t grid_set;                 // the game's grid origin has reached the renderer
    int32_t grid_origin_x, grid_origin_y;
    int32_t logical_width, logical_height;
    int32_t output_width, output_height;
    int32_t window_width, window_height;
    int32_t letterbox_x, letterbox_y; // bars left/right and top/bottom, in output pixels
    int32_t texture_scale;
    float scale;                      // output pixels per canvas unit
};

// Rounded up so that the events after the header keep SDL_Event's 8-byte alignment.
enum { EVENTBATCH_HEADER_BYTES = (8 + sizeof(ViewSizes) + 7) & ~(size_t)7 };

int eventbatch_begin(ThreadStreamPack *batch);                           // room for the header in an empty pack; 0 on out of memory
void eventbatch_finish(ThreadStreamPack *batch, uint64_t count, const ViewSizes *sizes); // the header, once the events are in
int eventbatch_sizes(const ThreadStreamPack *batch, ViewSizes *sizes);   // the snapshot; 0 for a batch too short to hold one

SDL_Event *eventbatch_events(ThreadStreamPack *batch, uint64_t *count); // first event; count clamped to the events actually present
void eventbatch_release_event(SDL_Event *event);                        // frees what the event owns, at most once
void eventbatch_discard(ThreadStreamPack *batch);                       // releases every event, then the pack goes back to the pool
void eventbatch_discard_queue(ThreadStreamQueue *queue);                // discards every batch still queued (shutdown)
