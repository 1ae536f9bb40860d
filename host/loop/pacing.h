// Tick pacing on the monotonic clock: sleeps to absolute deadlines with no timer slack.
// Sleeping to absolute times keeps the average rate exact however late a single wake-up
// is; a wake-up is typically a few tens of microseconds late, which no game sees, so
// nothing spins on the clock to shave that off.
#pragma once
#include <cstdint>

int64_t pacing_now_ns(void);                 // the monotonic clock, in nanoseconds
void pacing_init(void);                      // the calling thread's sleeps get no timer slack
int64_t pacing_wait_until(int64_t target);   // returns at or just after target (monotonic ns), with the time it returned
