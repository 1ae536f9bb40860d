/*
 * Keeps one static record of start-up. Begin stores a monotonic start time, and each mark appends
 * a phase name with its end time. Report logs each phase as the gap since the mark before it, then
 * the total, and does this only once. Registering the cvar binds log.startup_timing straight to
 * the record's flag, so report reads whatever the command line and cvar files set.
 */
#include "core/startuptiming.h"

#include <time.h>

#include "core/cvar.h"
#include "core/log.h"

// The marks of one start-up. Written by the main thread until the loops start, then by
// the simulation thread for the first tick (the render thread marks nothing by then).
struct StartupTiming {
    int32_t log_phases = 0;  // log.startup_timing
    double began_ms = 0;
    int count = 0;
    const char *phases[STARTUPTIMING_MAX_PHASES] = {};
    double ended_ms[STARTUPTIMING_MAX_PHASES] = {};
    int reported = 0;
};

static StartupTiming timing;

static double now_ms(void);

int startuptiming_register_cvars(void)
{
    return cvar_register_bool("log.startup_timing", "True if we should log how long each phase of start-up took, in ms",
                              &timing.log_phases, 0);
}

void startuptiming_begin(void)
{
    timing.began_ms = now_ms();
}

void startuptiming_mark(const char *phase)
{
    // Marks past the table's capacity are dropped silently, and so are marks after the report, so
    // the arrays never overrun.
    if (timing.reported || timing.count >= STARTUPTIMING_MAX_PHASES) {
        return;
    }
    timing.phases[timing.count] = phase;
    timing.ended_ms[timing.count] = now_ms();
    timing.count++;
}

void startuptiming_report(void)
{
    if (timing.reported) {
        return;
    }
    // Set before the cvar check, so a report with logging off still makes later marks no-ops.
    timing.reported = 1;
    if (!timing.log_phases) {
        return;
    }
    // Each row is the gap from the mark before: began at 100, marks at 150 and 400 print 50 and
    // 250, then a total of 300.
    double previous = timing.began_ms;
    for (int i = 0; i < timing.count; i++) {
        log_info("Engine", "Start-up: %-32s %8.1f ms", timing.phases[i], timing.ended_ms[i] - previous);
        previous = timing.ended_ms[i];
    }
    log_info("Engine", "Start-up: %-32s %8.1f ms", "total, to the end of the first tick", previous - timing.began_ms);
}

static double now_ms(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}
