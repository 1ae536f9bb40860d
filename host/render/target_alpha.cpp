#include "render/target_alpha.h"

#include "core/log.h"

static SDL_BlendMode premultiplied_mode(SDL_BlendMode mode);
static TextureModulation premultiplied_step(const uint8_t rgba[4], SDL_BlendMode mode);
static uint8_t times_alpha(uint8_t channel, uint8_t alpha);
static void convert_bound_target(RenderContext *context, TextureEntry *entry, int (*convert)(uint32_t *, size_t));

// Each channel of each alpha back in straight colour, rounded to the nearest so that
// premultiplying again gives back the same channel.
struct StraightChannels {
    uint8_t of[256][256] = {}; // [alpha][premultiplied channel]
    StraightChannels()
    {
        for (int alpha = 1; alpha < 256; alpha++) {
            for (int channel = 0; channel < 256; channel++) {
                of[alpha][channel] = (uint8_t)SDL_min(255, (channel * 255 + alpha / 2) / alpha);
            }
        }
    }
};

static const uint32_t ALPHA_MASK = 0xFF000000u;
static const uint32_t TRANSPARENT_WHITE = 0x00FFFFFFu;

int target_alpha_premultiplied_blending(SDL_Renderer *renderer)
{
    const int takes = SDL_SetRenderDrawBlendMode(renderer, premultiplied_mode(SDL_BLENDMODE_BLEND)) == 0 &&
                      SDL_SetRenderDrawBlendMode(renderer, premultiplied_mode(SDL_BLENDMODE_ADD)) == 0;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    return takes;
}

void target_alpha_clear_colour(const int32_t background[4], uint8_t rgba[4])
{
    const uint8_t alpha = (uint8_t)background[3];
    for (int i = 0; i < 3; i++) {
        rgba[i] = times_alpha((uint8_t)background[i], alpha);
    }
    rgba[3] = alpha;
}

void target_alpha_begin_pass(RenderContext *context, TextureEntry *entry, int keeps_pixels)
{
    if (keeps_pixels && !context->premultiplied_targets) {
        convert_bound_target(context, entry, target_alpha_premultiply);
    }
}

void target_alpha_end_pass(RenderContext *context, TextureEntry *entry)
{
    if (!context->premultiplied_targets) {
        convert_bound_target(context, entry, target_alpha_unpremultiply);
    }
}

// Blended or added, a colour lands premultiplied by itself; copied, it must be
// premultiplied first.
void target_alpha_draw_colour(int into_target, SDL_BlendMode mode, uint8_t rgba[4])
{
    if (into_target && mode == SDL_BLENDMODE_NONE) {
        for (int i = 0; i < 3; i++) {
            rgba[i] = times_alpha(rgba[i], rgba[3]);
        }
    }
}

int target_alpha_texture_steps(const RenderContext *context, int32_t kind, int into_target, const uint8_t rgba[4],
                               SDL_BlendMode mode, TextureModulation steps[TARGET_ALPHA_MAX_STEPS])
{
    const uint8_t r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
    if (kind == TEXTURE_KIND_RENDER_TARGET && context->premultiplied_targets) {
        steps[0] = premultiplied_step(rgba, mode);
        return 1;
    }
    if (into_target && mode == SDL_BLENDMODE_NONE) {
        // A copy of straight colour: its alpha with black colour first, then its colour
        // added at that alpha, which the standard blend modes of every renderer can do.
        steps[0] = {0, 0, 0, a, SDL_BLENDMODE_NONE};
        steps[1] = {r, g, b, a, SDL_BLENDMODE_ADD};
        return 2;
    }
    steps[0] = {r, g, b, a, mode};
    return 1;
}

void target_alpha_apply(SDL_Texture *texture, const TextureModulation *step)
{
    SDL_SetTextureColorMod(texture, step->r, step->g, step->b);
    SDL_SetTextureAlphaMod(texture, step->a);
    SDL_SetTextureBlendMode(texture, step->blend);
}

int target_alpha_premultiply(uint32_t *pixels, size_t count)
{
    int changed = 0;
    for (size_t i = 0; i < count; i++) {
        const uint32_t pixel = pixels[i];
        const uint32_t alpha = pixel >> 24;
        if (alpha == 255) {
            continue;
        }
        uint32_t result = pixel & ALPHA_MASK;
        for (int shift = 0; shift < 24; shift += 8) {
            result |= (uint32_t)times_alpha((uint8_t)(pixel >> shift), (uint8_t)alpha) << shift;
        }
        changed |= result != pixel;
        pixels[i] = result;
    }
    return changed;
}

// The software renderer runs this over every target it draws, every frame: the divisions
// come from a table.
int target_alpha_unpremultiply(uint32_t *pixels, size_t count)
{
    static const StraightChannels straight;
    int changed = 0;
    for (size_t i = 0; i < count; i++) {
        const uint32_t pixel = pixels[i];
        const uint32_t alpha = pixel >> 24;
        if (alpha == 255) {
            continue;
        }
        uint32_t result = TRANSPARENT_WHITE; // what the standard modes expect of clear pixels (multiplying by them keeps the colour)
        if (alpha > 0) {
            const uint8_t *of = straight.of[alpha];
            result = (pixel & ALPHA_MASK) | (uint32_t)of[(pixel >> 16) & 0xFFu] << 16 |
                     (uint32_t)of[(pixel >> 8) & 0xFFu] << 8 | of[pixel & 0xFFu];
        }
        changed |= result != pixel;
        pixels[i] = result;
    }
    return changed;
}

// Blended, added or copied, premultiplied pixels take the alpha through the colour as
// well. Multiplied, an opaque target shows what a straight one showed: SDL's mod blending
// takes no alpha at all, its mul blending the alpha without the colour.
static TextureModulation premultiplied_step(const uint8_t rgba[4], SDL_BlendMode mode)
{
    const uint8_t r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
    switch (mode) {
    case SDL_BLENDMODE_MOD:
        return {r, g, b, 255, premultiplied_mode(mode)};
    case SDL_BLENDMODE_MUL:
        return {r, g, b, a, premultiplied_mode(mode)};
    default:
        return {times_alpha(r, a), times_alpha(g, a), times_alpha(b, a), a, premultiplied_mode(mode)};
    }
}

static SDL_BlendMode premultiplied_mode(SDL_BlendMode mode)
{
    switch (mode) {
    case SDL_BLENDMODE_BLEND:
        return SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD,
                                          SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE_MINUS_SRC_ALPHA, SDL_BLENDOPERATION_ADD);
    case SDL_BLENDMODE_ADD:
        return SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD,
                                          SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
    case SDL_BLENDMODE_MOD:
    case SDL_BLENDMODE_MUL:
        // Source times destination plus what the source's alpha leaves of it: clear
        // pixels leave the destination as it is, as a straight clear white pixel would.
        return SDL_BLENDMODE_MUL;
    default:
        return mode; // copied as they are
    }
}

static uint8_t times_alpha(uint8_t channel, uint8_t alpha)
{
    return (uint8_t)((channel * alpha + 127) / 255);
}

// The bound target read back, converted and written again (only when a pixel changed),
// in the texture's own layout: both layouts it can have keep alpha in the top byte.
static void convert_bound_target(RenderContext *context, TextureEntry *entry, int (*convert)(uint32_t *, size_t))
{
    static uint32_t failure_counter = 0;
    Uint32 format = 0;
    int w = 0, h = 0;
    if (!entry || !entry->texture || SDL_QueryTexture(entry->texture, &format, nullptr, &w, &h) != 0 || w <= 0 || h <= 0) {
        return;
    }
    uint32_t *pixels = (uint32_t *)SDL_malloc((size_t)w * (size_t)h * 4);
    int result = pixels ? SDL_RenderReadPixels(context->renderer, nullptr, format, pixels, w * 4) : SDL_OutOfMemory();
    if (result == 0 && convert(pixels, (size_t)w * (size_t)h)) {
        result = SDL_UpdateTexture(entry->texture, nullptr, pixels, w * 4);
    }
    SDL_free(pixels);
    if (result != 0) {
        log_limited(&failure_counter, "Render", LOG_ERROR, "Could not convert the colours of render target '%s': %s",
                    entry->name, SDL_GetError());
    }
}
