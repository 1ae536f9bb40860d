// Our own drawing of the software renderer's commonest copy: an unturned, unflipped
// texture, at its size or stretched (nearest texel), alpha-blended with colour and alpha
// modulation, onto the window surface. SDL's blitters test every pixel for clear and
// opaque; these blend eight pixels at a time without branches, with SDL's own integer
// arithmetic (SDL 2's per-pixel-alpha blitter where nothing is modulated or stretched,
// its generated blitters elsewhere), so the pixels are the ones SDL would make. Every
// other copy (turned, flipped, other blend modes, render targets, a clip rectangle on a
// scaled renderer) is left to SDL, and so is everything on a processor without AVX2.
// Render thread only.
#pragma once
#include <SDL.h>
#include <cstdint>

// 32-bit pixels with alpha (or nothing) in the top byte, red, green, blue below it.
struct SoftBlitPixels {
    uint32_t *pixels;
    int pitch; // pixels from one row to the next
    int w, h;
};

// One copy as SDL's software renderer runs it: rectangles in device pixels, the source
// within the texture, the destination with the viewport's offset added, clip within the
// surface.
struct SoftBlitCopy {
    SDL_Rect src, dst, clip;
    uint8_t r, g, b, a; // colour and alpha modulation
};

int soft_blit_available(void); // 1 when the processor has AVX2, which the blending is built for

// Draws the copy; 0 (nothing drawn) where SDL must: without AVX2, and for a stretched copy
// inside the surface reaching past the clip rectangle, which SDL re-rounds.
int soft_blit_copy(const SoftBlitPixels *surface, const SoftBlitPixels *texture, const SoftBlitCopy *copy);

// SDL_RenderCopyF of a texture of the software renderer drawing on output, done here when
// the copy is one of ours (flushing what SDL has queued first); 0 when SDL must draw it.
int soft_blit_render_copy(SDL_Renderer *renderer, SDL_Surface *output, SDL_Texture *texture, const SDL_Rect *src,
                          const SDL_FRect *dst);

// A run of copies one after another, such as a label's glyphs: while the texture stays the
// same, the renderer's state is read, its queue flushed and the texels borrowed once for
// all of them. The texture's modulation and the renderer's state must not change within
// it: end the run first.
struct SoftBlitRun {
    SDL_Renderer *renderer;
    SDL_Surface *output;        // drawn on by us; null where SDL draws every copy
    SDL_Texture *texture;       // the run's texture; null before its first copy
    int ours;                   // 1 while its copies are ours (its texels borrowed)
    SoftBlitPixels surface, texels;
    SDL_Rect viewport, clip;    // device pixels
    float sx, sy;
    uint8_t r, g, b, a;
};

// A run onto output, or onto the window where output is null and the renderer is SDL's
// software one drawing there.
void soft_blit_run_init(SoftBlitRun *run, SDL_Renderer *renderer, SDL_Surface *output);
// SDL_RenderCopyF within the run: drawn by us where we can, else queued with SDL.
void soft_blit_run_copy(SoftBlitRun *run, SDL_Texture *texture, const SDL_Rect *src, const SDL_FRect *dst);
void soft_blit_run_end(SoftBlitRun *run); // gives the texels back; the next copy starts a run

// The same onto the window, where the renderer is SDL's software one drawing there (not
// into a target); 0 when SDL must draw it.
int soft_blit_window_copy(SDL_Renderer *renderer, SDL_Texture *texture, const SDL_Rect *src, const SDL_FRect *dst);
