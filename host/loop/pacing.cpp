#include "loop/pacing.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

static const int64_t NS_PER_S = 1000 * 1000 * 1000;

int64_t pacing_now_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * NS_PER_S + now.tv_nsec;
}

void pacing_init(void)
{
    // The kernel may otherwise end this thread's sleeps up to 50 us late to batch wake-ups.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

int64_t pacing_wait_until(int64_t target)
{
    struct timespec at;
    at.tv_sec = (time_t)(target / NS_PER_S);
    at.tv_nsec = (long)(target % NS_PER_S);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    return pacing_now_ns();
}
