// Which SDL renderer draws. A driver named by the caller is used as it is; otherwise
// SDL's first choice, unless that is OpenGL on a software rasterizer, which SDL's own
// software renderer outdraws several times over.
#pragma once
#include <SDL.h>

Uint32 render_driver_prepare(const char *driver);                       // before the window exists: sets the hints; returns window flags to add
SDL_Renderer *render_driver_create(SDL_Window *window, const char *driver, int vsync); // null with SDL's error set; logs the choice
int render_driver_is_software_rasterizer(const char *gl_renderer);      // true for the GL_RENDERER names of CPU rasterizers
