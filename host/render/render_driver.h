// Which SDL renderer draws. A driver named by the caller is used as it is; otherwise
// SDL's first choice, unless that is OpenGL on a software rasterizer, which SDL's own
// software renderer outdraws several times over.
#pragma once
#include <SDL.h>

// What was decided before the window existed, for render_driver_create.
struct RenderDriverPlan {
    Uint32 window_flags;    // to add to the window's own
    int software_known;     // OpenGL here can only be a CPU rasterizer: the software renderer, no GL loaded
    char reason[96];        // why, for the log, when software_known
};

RenderDriverPlan render_driver_prepare(const char *driver);             // before the window exists: sets the hints, decides what it can
SDL_Renderer *render_driver_create(SDL_Window *window, const char *driver, int vsync, const RenderDriverPlan *plan); // null with SDL's error set; logs the choice
int render_driver_is_software_rasterizer(const char *gl_renderer);      // true for the GL_RENDERER names of CPU rasterizers
