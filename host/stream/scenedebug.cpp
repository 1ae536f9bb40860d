/*
 * Holds the renderer.* debug switches and the helpers that act on them. scenedebug_register_cvars
 * binds the three console variables to the settings fields, and after that the dump and timing
 * functions read those fields on each call. Times come back in milliseconds as doubles, taken from
 * the calling thread's CPU clock or from the monotonic clock.
 */
#include "stream/scenedebug.h"

#include <time.h>

#include "core/cvar.h"
#include "core/fileutil.h"
#include "core/log.h"

// The renderer.* console variables that switch the instruments on.
struct SceneDebugSettings {
    char *scene_dump = nullptr;
    int32_t log_pack_time = 0;
    int32_t log_frame_time = 0;
};

static SceneDebugSettings settings;

int scenedebug_register_cvars(void)
{
    // The && chain stops at the first registration that fails and returns 0, leaving the later
    // variables unregistered.
    return cvar_register_string("renderer.scene_dump",
                                "Write every finished scene to this file in the write directory (for debugging)",
                                &settings.scene_dump, "")
        && cvar_register_bool("renderer.log_pack_time",
                              "Log the simulation thread's CPU time for the game's tick and for packing, every tick (for benchmarks)",
                              &settings.log_pack_time, 0)
        && cvar_register_bool("renderer.log_frame_time",
                              "Log the wall time of every render frame that draws a new scene and of every simulation tick (for benchmarks)",
                              &settings.log_frame_time, 0);
}

void scenedebug_dump(const ThreadStreamPack *pack)
{
    static uint32_t failures = 0;
    // An empty path, the default, turns dumping off.
    if (!settings.scene_dump || !*settings.scene_dump || !pack) {
        return;
    }
    if (!storefile(settings.scene_dump, pack->data, (size_t)pack->len)) {
        log_limited(&failures, "Render", LOG_WARN, "Couldn't write the scene to '%s'", settings.scene_dump);
    }
}

int scenedebug_timing(void)
{
    return settings.log_pack_time != 0;
}

double scenedebug_thread_cpu_ms(void)
{
    struct timespec now;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) {
        // When the clock can't be read, 0 ms is returned.
        return 0.0;
    }
    // Seconds and nanoseconds are combined: 2 s and 500000 ns give 2000.5 ms.
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}

void scenedebug_log_tick_costs(double game_ms, double pack_ms)
{
    log_info("Render", "Tick costs: game %.3f ms, packing %.3f ms", game_ms, pack_ms);
}

int scenedebug_frame_timing(void)
{
    return settings.log_frame_time != 0;
}

double scenedebug_wall_ms(void)
{
    struct timespec now;
    // The monotonic clock is not affected by changes to the system time, so the end times of
    // frames and ticks can be compared.
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1e6;
}

void scenedebug_log_render_frame(double busy_ms, double end_ms)
{
    log_info("Render", "Render frame: %.3f ms busy, ended at %.3f ms", busy_ms, end_ms);
}

void scenedebug_log_simulation_tick(double busy_ms, double end_ms, double late_ms)
{
    log_info("Engine", "Simulation tick: %.3f ms busy, ended at %.3f ms, started %.3f ms late", busy_ms, end_ms, late_ms);
}
