// Tick pacing on the monotonic clock: absolute-deadline sleeps that end a short,
// measured margin early, then a spin to the deadline. Sleeping to absolute times keeps
// the average rate exact however late a single wake-up is.
#pragma once
#include <cstdint>

// The state of one paced loop; owned by the thread that runs it.
struct Pacer {
    int64_t spin_ns; // how early sleeps end: tracks how late recent wake-ups were
};

int64_t pacing_now_ns(void);                          // the monotonic clock, in nanoseconds
void pacing_init(Pacer *pacer);                       // a pacer with its starting margin; the calling thread's sleeps get no timer slack
int64_t pacing_wait_until(Pacer *pacer, int64_t target); // returns at or just after target (monotonic ns), with the time it returned
