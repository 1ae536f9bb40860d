/*
 * Counts frames in an open bucket; once it has lasted FPS_BUCKET_MS it takes the place of the
 * oldest bucket in the ring, and the running totals swap that bucket's time and frames out in one
 * step.
 */
#include "core/fps.h"

#include <SDL.h>

uint32_t fps_iteration(FpsCounter *counter)
{
    return fps_iteration_at(counter, SDL_GetTicks());
}

uint32_t fps_iteration_at(FpsCounter *c, uint32_t now)
{
    c->bucket_frames += 1;
    // Unsigned subtraction keeps elapsed right when the tick count wraps.
    uint32_t elapsed = now - c->bucket_start;
    uint32_t open_frames = c->bucket_frames;
    if (elapsed >= FPS_BUCKET_MS) {
        const uint32_t i = c->ring_index;
        c->total_ms += elapsed - c->ring_ms[i];
        c->total_frames += c->bucket_frames - c->ring_frames[i];
        c->ring_ms[i] = elapsed;
        c->ring_frames[i] = c->bucket_frames;
        c->bucket_start = now;
        c->bucket_frames = 0;
        c->ring_index = (i + 1) % FPS_BUCKETS;
        elapsed = 0;
        open_frames = 0;
    }
    const uint32_t ms = elapsed + c->total_ms;
    if (ms == 0) {
        return 0;
    }
    // Rounded to nearest, e.g. 119 frames over 1000 ms gives 119.
    return (uint32_t)((open_frames + c->total_frames) / (ms / 1000.0) + 0.5);
}
