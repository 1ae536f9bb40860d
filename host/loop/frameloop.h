// The two loops: the render thread (the main thread after start-up) and the 60 Hz
// simulation thread, meeting only through queues and these atomic flags.
#pragma once
#include <SDL.h>

#include "render/render_context.h"

extern SDL_atomic_t atomic_is_first_simulation_iteration; // the simulation has not run its first tick
extern SDL_atomic_t atomic_draw_occurred;                 // a render frame ran since last cleared
extern SDL_atomic_t sleep_occurred_flag;                  // in the background: ticks are skipped
extern SDL_atomic_t wake_occurred_flag;                   // back in the foreground: re-base pacing
extern SDL_atomic_t atomic_resize_occurred;               // the window changed size since the last tick
extern SDL_atomic_t atomic_quit_occurred;                 // the simulation has ended

enum { SIMULATION_STACK_SIZE = 8 * 1024 * 1024 };

void frameloop_run(RenderContext *context); // runs both loops until the simulation stops; returns when it has ended
