#include "loop/pacing.h"

#include <sys/prctl.h>
#include <time.h>

#include <cerrno>

// The margin starts at what a sleep usually overshoots by here (with no timer slack) and
// never grows past this: a longer spin only burns CPU when the lateness comes from a
// busy machine, and a tick a fraction of a millisecond late is never seen.
static const int64_t START_SPIN_NS = 50 * 1000;
static const int64_t MAX_SPIN_NS = 200 * 1000;
static const int64_t NS_PER_S = 1000 * 1000 * 1000;

static void sleep_until(int64_t target);
static void learn_overshoot(Pacer *pacer, int64_t overshoot);

int64_t pacing_now_ns(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * NS_PER_S + now.tv_nsec;
}

void pacing_init(Pacer *pacer)
{
    pacer->spin_ns = START_SPIN_NS;
    // The kernel may otherwise end this thread's sleeps up to 50 us late to batch wake-ups.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
}

int64_t pacing_wait_until(Pacer *pacer, int64_t target)
{
    const int64_t wake = target - pacer->spin_ns;
    if (pacing_now_ns() < wake) {
        sleep_until(wake);
        learn_overshoot(pacer, pacing_now_ns() - wake);
    }
    int64_t now = pacing_now_ns();
    while (now < target) {
        now = pacing_now_ns();
    }
    return now;
}

static void sleep_until(int64_t target)
{
    struct timespec at;
    at.tv_sec = (time_t)(target / NS_PER_S);
    at.tv_nsec = (long)(target % NS_PER_S);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

// Rises quickly towards a late wake-up and sinks slowly, so the margin settles near
// the usual worst overshoot rather than the average.
static void learn_overshoot(Pacer *pacer, int64_t overshoot)
{
    if (overshoot > pacer->spin_ns) {
        pacer->spin_ns += (overshoot - pacer->spin_ns) / 4;
    } else {
        pacer->spin_ns -= (pacer->spin_ns - overshoot) / 64;
    }
    if (pacer->spin_ns > MAX_SPIN_NS) {
        pacer->spin_ns = MAX_SPIN_NS;
    }
}
