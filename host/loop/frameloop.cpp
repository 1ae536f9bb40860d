#include "loop/frameloop.h"

#include "core/janitor.h"
#include "core/log.h"
#include "core/startup.h"
#include "loop/simulation.h"
#include "render/scene.h"
#include "stream/scenedebug.h"

// A stall longer than this re-bases the schedule instead of replaying every missed tick.
static const Uint64 MAX_CATCH_UP_MS = 1000;

static int simulation_thread(void *data);
static void wait_for_first_render_frame(EngineSignals *signals);
static void wait_until(Uint64 target, Sint64 one_ms);

void frameloop_run(RenderContext *context, ScriptHost *host)
{
    EngineSignals *signals = context->signals;
    SDL_AtomicSet(&signals->wake_occurred, 0);
    SDL_AtomicSet(&signals->sleep_occurred, 0);
    SDL_AtomicSet(&signals->quit_occurred, 0);
    draw_iteration(context);

    SimulationState sim = {};
    sim.host = host;
    sim.render = context;
    sim.next_fps_report = 1000;
    SDL_Thread *simulation = SDL_CreateThreadWithStackSize(simulation_thread, "simulation", SIMULATION_STACK_SIZE, &sim);
    if (!simulation) {
        startup_fail("Couldn't create simulation thread: %s", SDL_GetError());
    }
    while (SDL_AtomicGet(&signals->quit_occurred) == 0) {
        draw_iteration(context);
        janitor_tick();
    }
    SDL_WaitThread(simulation, nullptr);

    draw_iteration(context);
    threadstream_free(context->kept_scene);
    context->kept_scene = nullptr;
}

static int simulation_thread(void *data)
{
    SimulationState *sim = (SimulationState *)data;
    EngineSignals *signals = sim->render->signals;
    // High rather than time-critical: on a machine with few cores a time-critical
    // simulation starves the render thread and the driver's own threads.
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_HIGH);
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    const Uint64 period = frequency / 60;
    const Sint64 one_ms = (Sint64)(frequency / 1000);
    Uint64 deadline = SDL_GetPerformanceCounter();

    while (SDL_AtomicGet(&signals->quit_occurred) == 0) {
        if (SDL_AtomicGet(&signals->first_simulation_iteration) == 1) {
            wait_for_first_render_frame(signals);
        }
        const double started = scenedebug_frame_timing() ? scenedebug_wall_ms() : 0.0;
        if (simulation_tick(sim) == SIMULATION_STOP) {
            break;
        }
        if (scenedebug_frame_timing()) {
            const double ended = scenedebug_wall_ms();
            scenedebug_log_simulation_tick(ended - started, ended);
        }
        const Uint64 now = SDL_GetPerformanceCounter();
        if (SDL_AtomicGet(&signals->unpaced)) {
            deadline = now;
            continue;
        }
        Uint64 target = deadline + period;
        if (SDL_AtomicGet(&signals->wake_occurred)) {
            target = now - one_ms;
            SDL_AtomicSet(&signals->wake_occurred, 0);
        } else if (now > target && now - target > MAX_CATCH_UP_MS * (Uint64)one_ms) {
            log_warn("Engine", "Simulation stalled for %u ms; resuming from now instead of catching up.",
                     (unsigned)((now - target) / (Uint64)one_ms));
            target = now;
        }
        wait_until(target, one_ms);
        deadline = target;
    }
    SDL_AtomicSet(&signals->quit_occurred, 1);
    return 0;
}

// The first tick runs only once the render thread has reached the drawing stage of a
// frame that began after this thread started.
static void wait_for_first_render_frame(EngineSignals *signals)
{
    SDL_AtomicSet(&signals->draw_occurred, 0);
    while (SDL_AtomicGet(&signals->draw_occurred) == 0) {
        SDL_Delay(1);
    }
    SDL_AtomicSet(&signals->first_simulation_iteration, 0);
    SDL_Delay(1);
}

// Coarse 1 ms sleeps, then a spin for precision. A 1 ms sleep overshoots by a tenth
// of a millisecond or so here, so sleeping stops 1.25 ms before the deadline: the
// spin stays short and an idle game costs little CPU.
static void wait_until(Uint64 target, Sint64 one_ms)
{
    const Sint64 spin_window = one_ms + one_ms / 4;
    while ((Sint64)(target - SDL_GetPerformanceCounter()) >= spin_window) {
        SDL_Delay(1);
    }
    while ((Sint64)(target - SDL_GetPerformanceCounter()) > 0) {
    }
}
