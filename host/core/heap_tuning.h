// How the C library's allocator is set up for a frame loop. Call once, first thing in
// main, before any thread starts.
#pragma once

// Left to itself glibc hands free memory at the top of its heaps back to the system as
// soon as it passes a small, self-adjusting threshold, so a driver that frees and
// allocates the same multi-megabyte buffers every frame lands on fresh pages each time
// (page faults on every frame: an OpenGL frame of text took twice as long). A fixed
// threshold keeps up to that much free memory for the next frame. Elsewhere a no-op.
void heap_tuning_apply(void);
