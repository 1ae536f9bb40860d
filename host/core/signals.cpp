/*
 * Sets each flag with an atomic store, so either thread can read them at once; only the
 * first-iteration and both focus flags start at 1, and the rest start at 0.
 */
#include "core/signals.h"

void signals_reset(EngineSignals *signals)
{
    SDL_AtomicSet(&signals->first_simulation_iteration, 1);
    SDL_AtomicSet(&signals->draw_occurred, 0);
    SDL_AtomicSet(&signals->sleep_occurred, 0);
    SDL_AtomicSet(&signals->wake_occurred, 0);
    SDL_AtomicSet(&signals->quit_occurred, 0);
    SDL_AtomicSet(&signals->keyboard_focus, 1);
    SDL_AtomicSet(&signals->mouse_focus, 1);
    SDL_AtomicSet(&signals->render_fps, 0);
    SDL_AtomicSet(&signals->unpaced, 0);
}
