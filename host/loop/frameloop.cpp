#include "loop/frameloop.h"

#include "core/janitor.h"
#include "core/log.h"
#include "core/startup.h"
#include "core/startuptiming.h"
#include "loop/pacing.h"
#include "loop/simulation.h"
#include "render/scene.h"
#include "stream/scenedebug.h"

// A stall longer than this re-bases the schedule instead of replaying every missed tick.
static const int64_t MAX_CATCH_UP_MS = 1000;
static const int64_t NS_PER_MS = 1000 * 1000;
static const int64_t TICK_NS = 1000 * NS_PER_MS / 60;
// The longest the simulation waits for a render thread that is behind: one that has
// stopped altogether must not stop the game.
static const int64_t MAX_HOLD_BACK_NS = 100 * NS_PER_MS;
static const int64_t FIRST_FRAME_POLL_NS = NS_PER_MS / 10;

static int simulation_thread(void *data);
static void wait_for_first_render_frame(EngineSignals *signals);
static int hold_back_for_render_thread(RenderContext *render);

void frameloop_run(RenderContext *context, ScriptHost *host)
{
    EngineSignals *signals = context->signals;
    SDL_AtomicSet(&signals->wake_occurred, 0);
    SDL_AtomicSet(&signals->sleep_occurred, 0);
    SDL_AtomicSet(&signals->quit_occurred, 0);
    draw_iteration(context);
    startuptiming_mark("first frame");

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
    // The simulation keeps the normal priority: the kernel shares the process's part of a
    // busy machine between its threads by priority, and a raised simulation takes most of
    // it, leaving the render thread too little to show the scenes it makes.
    pacing_init();
    int64_t deadline = pacing_now_ns(); // when the coming tick was due to start

    while (SDL_AtomicGet(&signals->quit_occurred) == 0) {
        if (SDL_AtomicGet(&signals->first_simulation_iteration) == 1) {
            wait_for_first_render_frame(signals);
            deadline = pacing_now_ns();
        }
        const int64_t started = pacing_now_ns();
        if (simulation_tick(sim) == SIMULATION_STOP) {
            break;
        }
        startuptiming_mark("first tick");
        startuptiming_report();
        if (scenedebug_frame_timing()) {
            const int64_t ended = pacing_now_ns();
            scenedebug_log_simulation_tick((double)(ended - started) / NS_PER_MS, (double)ended / NS_PER_MS,
                                           (double)(started - deadline) / NS_PER_MS);
        }
        if (SDL_AtomicGet(&signals->unpaced)) {
            deadline = pacing_now_ns();
            continue;
        }
        const int held_back = hold_back_for_render_thread(sim->render);
        const int64_t now = pacing_now_ns();
        int64_t target = deadline + TICK_NS;
        if (SDL_AtomicGet(&signals->wake_occurred)) {
            target = now - NS_PER_MS;
            SDL_AtomicSet(&signals->wake_occurred, 0);
        } else if (now - target > MAX_CATCH_UP_MS * NS_PER_MS) {
            if (!held_back) { // a render thread slower than the ticks sets their pace: no stall
                log_warn("Engine", "Simulation stalled for %u ms; resuming from now instead of catching up.",
                         (unsigned)((now - target) / NS_PER_MS));
            }
            target = now;
        }
        pacing_wait_until(target);
        deadline = target;
    }
    SDL_AtomicSet(&signals->quit_occurred, 1);
    return 0;
}

// The first tick runs only once the render thread has reached the drawing stage of a
// frame that began after this thread started. Polled in short sleeps without timer slack:
// a frame reaches that stage within a millisecond or two, and start-up waits on this.
static void wait_for_first_render_frame(EngineSignals *signals)
{
    SDL_AtomicSet(&signals->draw_occurred, 0);
    while (SDL_AtomicGet(&signals->draw_occurred) == 0) {
        pacing_wait_until(pacing_now_ns() + FIRST_FRAME_POLL_NS);
    }
    SDL_AtomicSet(&signals->first_simulation_iteration, 0);
}

// The simulation stays at most the waiting scenes ahead of the render thread: one that
// falls behind (a busy machine, a heavy scene) sets the pace, as drawing does in a
// single-threaded program, instead of the scenes made meanwhile being skipped unseen.
// The ticks held back are made up afterwards on the usual schedule, each one shown.
// Not while the render thread sleeps in the background or the engine quits. Answers
// whether it waited.
static int hold_back_for_render_thread(RenderContext *render)
{
    EngineSignals *signals = render->signals;
    const int64_t started = pacing_now_ns();
    int held = 0;
    while (threadstreamqueue_getcount(render->scene_queue) > SCENES_LEFT_WAITING &&
           SDL_AtomicGet(&signals->keyboard_focus) && SDL_AtomicGet(&signals->quit_occurred) == 0 &&
           pacing_now_ns() - started < MAX_HOLD_BACK_NS) {
        SDL_Delay(1);
        held = 1;
    }
    return held;
}
