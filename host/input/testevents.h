// Window-system events made up for end-to-end tests: touches, synthetic mouse events,
// foreign windows, dropped files and other kinds the test X server cannot produce. They
// go into SDL's own queue, so they reach the game by the same road as real input.
#pragma once
#include <SDL.h>

// Fills *event for one named kind; values are in the order listed with each kind in
// testevents.cpp, text is the text or file name for the kinds that carry one. 0 for an
// unknown kind or too few values. A dropped-file event owns a copy of the name.
int testevents_build(const char *kind, const double *values, int count, const char *text, SDL_Event *event);
int testevents_push(SDL_Event *events, int count); // all at once, so one render frame polls them together; 0 (and released) on failure
