// Colour through render targets. While a pass draws into a target, the target holds
// premultiplied colour: it is cleared to its background times its alpha, and SDL's
// blending over that gives exactly what the same drawing adds over any background, so
// a target drawn at full alpha shows what its contents would show drawn directly.
// Renderers that take custom blend modes draw a target's pixels with premultiplied
// blending. SDL's software renderer takes only its standard modes: there a target's
// pixels are turned back to straight alpha after each pass (and premultiplied again
// before a pass that keeps them), and drawn like any image.
#pragma once
#include <SDL.h>
#include <cstddef>
#include <cstdint>

#include "render/render_context.h"
#include "render/texture.h"

struct TextureModulation {
    uint8_t r, g, b, a;
    SDL_BlendMode blend;
};

enum { TARGET_ALPHA_MAX_STEPS = 2 };

// ---- Set-up --------------------------------------------------------------------------
int target_alpha_premultiplied_blending(SDL_Renderer *renderer); // 1 when the renderer takes the custom blend modes premultiplied targets need

// ---- Passes into a target -----------------------------------------------------------
void target_alpha_clear_colour(const int32_t background[4], uint8_t rgba[4]); // the background as premultiplied colour
void target_alpha_begin_pass(RenderContext *context, TextureEntry *entry, int keeps_pixels); // the bound target's kept pixels premultiplied again, where needed
void target_alpha_end_pass(RenderContext *context, TextureEntry *entry); // the bound target's pixels back to straight alpha, where needed

// ---- Drawing (into_target: the pass draws into a render target) ---------------------
void target_alpha_draw_colour(int into_target, SDL_BlendMode mode, uint8_t rgba[4]); // a solid's or line's colour as drawn
// The draws (1 or 2) that put a texture of this TextureKind on the current target with a
// record's colour, alpha and blend mode; returns how many.
int target_alpha_texture_steps(const RenderContext *context, int32_t kind, int into_target, const uint8_t rgba[4],
                               SDL_BlendMode mode, TextureModulation steps[TARGET_ALPHA_MAX_STEPS]);
void target_alpha_apply(SDL_Texture *texture, const TextureModulation *step); // colour, alpha and blend mode of one draw

// ---- Pixels (either 32-bit layout with alpha in the top byte) -----------------------
int target_alpha_premultiply(uint32_t *pixels, size_t count);   // 1 when any pixel changed
int target_alpha_unpremultiply(uint32_t *pixels, size_t count); // clear pixels become transparent white; 1 when any changed
