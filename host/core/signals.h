// The flags the render thread and the simulation thread signal each other with. Every
// other piece of data crosses between them in a thread stream queue (scenes one way,
// event batches with a snapshot of the window's sizes the other).
#pragma once
#include <SDL.h>

struct EngineSignals {
    SDL_atomic_t first_simulation_iteration; // 1 until the simulation has run its first tick
    SDL_atomic_t draw_occurred;              // a render frame reached drawing since last cleared
    SDL_atomic_t sleep_occurred;             // the app went to the background: ticks are skipped
    SDL_atomic_t wake_occurred;              // back in the foreground: the tick schedule re-bases
    SDL_atomic_t quit_occurred;              // the simulation has ended
    SDL_atomic_t keyboard_focus;             // set by the simulation thread from window events, read for the background sleep
    SDL_atomic_t mouse_focus;
    SDL_atomic_t render_fps;                 // published by the render thread after every frame
    SDL_atomic_t unpaced;                    // ticks run back to back without waiting for the clock (replay verification)
};

void signals_reset(EngineSignals *signals); // the state before either loop runs: first iteration pending, focused
