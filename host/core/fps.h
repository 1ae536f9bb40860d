// Frame-rate measurement over eight 125 ms buckets (about one second) plus the open one.
#pragma once
#include <cstdint>

enum { FPS_BUCKETS = 8, FPS_BUCKET_MS = 125 };

struct FpsCounter {
    uint32_t total_ms;                  // covered by the closed buckets
    uint32_t total_frames;              // counted in the closed buckets
    uint32_t bucket_start;              // SDL ticks when the open bucket began
    uint32_t bucket_frames;             // frames in the open bucket
    uint32_t ring_ms[FPS_BUCKETS];
    uint32_t ring_frames[FPS_BUCKETS];
    uint32_t ring_index;                // bucket replaced next
};

uint32_t fps_iteration(FpsCounter *counter);               // count one frame now; returns the current rate
uint32_t fps_iteration_at(FpsCounter *counter, uint32_t now); // the same at a given SDL tick
