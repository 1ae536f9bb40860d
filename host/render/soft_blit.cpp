// Blending with GCC vector types: eight pixels per step, seen as sixteen 16-bit lanes
// (low half of a pixel: blue, green; high half: red, alpha), built for AVX2. Split into
// SSE2 halves the same code blends slower than SDL does, so without AVX2 SDL draws.
#include "render/soft_blit.h"

#include <immintrin.h>

#include <cstring>

typedef uint32_t Pixels8 __attribute__((vector_size(32)));
typedef uint16_t Lanes16 __attribute__((vector_size(32)));

enum { BLEND_STEP = 8, SCALED_ROW_CHUNK = 256 };

// How SDL blends a copy: its per-pixel-alpha blitter (x * a >> 8 per term, clear pixels
// skipped, opaque ones copied) for plain copies, its generated blitters (exact division
// by 255, colour and alpha modulated, then premultiplied) for the rest.
enum BlendRule { BLEND_RULE_PIXEL_ALPHA = 0, BLEND_RULE_MODULATED = 1 };

struct BlendParams {
    int rule;       // BlendRule
    Lanes16 mod_lo; // blue, red modulation per lane
    Lanes16 mod_hi; // green, alpha modulation per lane
};

#pragma GCC push_options
#pragma GCC target("avx2")

static inline __attribute__((always_inline)) Lanes16 div255(Lanes16 x)
{
    return (x + 1 + (x >> 8)) >> 8; // floor(x / 255) for every x up to 255 * 255
}

static inline __attribute__((always_inline)) Lanes16 both_halves(Pixels8 per_pixel)
{
    return (Lanes16)(per_pixel | per_pixel << 16);
}

static inline __attribute__((always_inline)) Pixels8 blend_pixel_alpha(Pixels8 s, Pixels8 d)
{
    const Pixels8 a = s >> 24;
    const Lanes16 s16 = (Lanes16)s, d16 = (Lanes16)d;
    const Lanes16 inv = both_halves(255 - a);
    const Lanes16 lo = (((s16 & 0xFF) * both_halves(a)) >> 8) + (((d16 & 0xFF) * inv) >> 8);
    const Lanes16 hi = (((s16 >> 8) * (Lanes16)(a | 0xFF0000u)) >> 8) + (((d16 >> 8) * inv) >> 8);
    const Pixels8 blended = (Pixels8)(lo | hi << 8);
    return a == 0 ? d : a == 255 ? s : blended;
}

static inline __attribute__((always_inline)) Pixels8 blend_modulated(Pixels8 s, Pixels8 d, const BlendParams *params)
{
    const Lanes16 s16 = (Lanes16)s, d16 = (Lanes16)d;
    Lanes16 lo = div255((s16 & 0xFF) * params->mod_lo), hi = div255((s16 >> 8) * params->mod_hi);
    const Pixels8 alpha = (Pixels8)hi >> 16;
    lo = div255(lo * both_halves(alpha));
    hi = div255(hi * (Lanes16)(alpha | 0xFF0000u));
    const Lanes16 inv = both_halves(255 - alpha);
    lo += div255((d16 & 0xFF) * inv);
    hi += div255((d16 >> 8) * inv);
    return (Pixels8)(lo | hi << 8);
}

// Whether no bit of a vector is set.
static inline __attribute__((always_inline)) int all_clear(Pixels8 v)
{
    __m256i bits;
    memcpy(&bits, &v, sizeof bits);
    return _mm256_testz_si256(bits, bits);
}

// Sprites are mostly clear or opaque texels: eight at a time of either cost nothing.
template <int rule>
static inline __attribute__((always_inline)) Pixels8 blend_step(Pixels8 s, Pixels8 d, const BlendParams *params)
{
    if (all_clear(s & 0xFF000000u)) {
        return d;
    }
    if (rule == BLEND_RULE_PIXEL_ALPHA) {
        return all_clear(~s & 0xFF000000u) ? s : blend_pixel_alpha(s, d);
    }
    return blend_modulated(s, d, params);
}

// Rows of n pixels of src blended over dst; a short tail goes through a padded step.
template <int rule>
static inline __attribute__((always_inline)) void blend_rows_by(uint32_t *dst, int dst_pitch, const uint32_t *src,
                                                                int src_pitch, int n, int rows,
                                                                const BlendParams *params)
{
    for (int row = 0; row < rows; row++, dst += dst_pitch, src += src_pitch) {
        int i = 0;
        for (; i + BLEND_STEP <= n; i += BLEND_STEP) {
            Pixels8 s, d;
            memcpy(&s, src + i, sizeof s);
            memcpy(&d, dst + i, sizeof d);
            d = blend_step<rule>(s, d, params);
            memcpy(dst + i, &d, sizeof d);
        }
        if (i < n) {
            Pixels8 s = {}, d = {};
            memcpy(&s, src + i, (size_t)(n - i) * 4);
            memcpy(&d, dst + i, (size_t)(n - i) * 4);
            d = blend_step<rule>(s, d, params);
            memcpy(dst + i, &d, (size_t)(n - i) * 4);
        }
    }
}

// What the helpers above are built into, for AVX2.
static void blend_rows(uint32_t *dst, int dst_pitch, const uint32_t *src, int src_pitch, int n, int rows,
                       const BlendParams *params)
{
    if (params->rule == BLEND_RULE_PIXEL_ALPHA) {
        blend_rows_by<BLEND_RULE_PIXEL_ALPHA>(dst, dst_pitch, src, src_pitch, n, rows, params);
    } else {
        blend_rows_by<BLEND_RULE_MODULATED>(dst, dst_pitch, src, src_pitch, n, rows, params);
    }
}

#pragma GCC pop_options

static BlendParams blend_params(const SoftBlitCopy *copy, int rule)
{
    BlendParams params;
    params.rule = rule;
    params.mod_lo = (Lanes16)(Pixels8{} + (copy->b | (uint32_t)copy->r << 16));
    params.mod_hi = (Lanes16)(Pixels8{} + (copy->g | (uint32_t)copy->a << 16));
    return params;
}

static int rect_within(const SDL_Rect *inner, const SDL_Rect *outer)
{
    return inner->x >= outer->x && inner->y >= outer->y && inner->x + inner->w <= outer->x + outer->w &&
           inner->y + inner->h <= outer->y + outer->h;
}

// The texel under destination pixel i of a stretch of step texels per pixel (16.16
// fixed point), as SDL steps through it: starting half a step in.
static inline int stretched_texel(uint32_t step, int i)
{
    return (int)((step / 2 + (uint32_t)i * step) >> 16);
}

int soft_blit_available(void)
{
    static const int avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

int soft_blit_copy(const SoftBlitPixels *surface, const SoftBlitPixels *texture, const SoftBlitCopy *copy)
{
    if (!soft_blit_available()) {
        return 0;
    }
    const SDL_Rect src = copy->src, dst = copy->dst;
    if (dst.w <= 0 || dst.h <= 0 || src.w <= 0 || src.h <= 0) {
        return 1;
    }
    const int plain = copy->r == 255 && copy->g == 255 && copy->b == 255 && copy->a == 255;
    const int stretched = src.w != dst.w || src.h != dst.h;
    const SDL_Rect bounds = {0, 0, surface->w, surface->h};
    // A stretched copy inside the surface is blended as it is stretched (with the
    // generated blitters); one reaching out of it is stretched whole first, then clipped
    // and blended like a copy at its size.
    const int stretched_in_place = stretched && rect_within(&dst, &bounds);
    if (stretched_in_place && !rect_within(&dst, &copy->clip)) {
        return 0;
    }
    SDL_Rect area;
    if (!SDL_IntersectRect(&dst, &copy->clip, &area)) {
        return 1;
    }
    const BlendParams params =
        blend_params(copy, plain && !stretched_in_place ? BLEND_RULE_PIXEL_ALPHA : BLEND_RULE_MODULATED);
    const uint32_t step_x = ((uint32_t)src.w << 16) / (uint32_t)dst.w;
    const uint32_t step_y = ((uint32_t)src.h << 16) / (uint32_t)dst.h;
    if (!stretched) {
        blend_rows(surface->pixels + (size_t)area.y * surface->pitch + area.x, surface->pitch,
                   texture->pixels + (size_t)(src.y + area.y - dst.y) * texture->pitch + src.x + (area.x - dst.x),
                   texture->pitch, area.w, area.h, &params);
        return 1;
    }
    uint32_t row[SCALED_ROW_CHUNK];
    for (int y = area.y; y < area.y + area.h; y++) {
        const int texel_y = stretched_texel(step_y, y - dst.y);
        const uint32_t *texels = texture->pixels + (size_t)(src.y + texel_y) * texture->pitch + src.x;
        uint32_t *out = surface->pixels + (size_t)y * surface->pitch;

        for (int x = area.x; x < area.x + area.w; x += SCALED_ROW_CHUNK) {
            const int n = SDL_min(SCALED_ROW_CHUNK, area.x + area.w - x);
            for (int i = 0; i < n; i++) {
                row[i] = texels[stretched_texel(step_x, x + i - dst.x)];
            }
            blend_rows(out + x, 0, row, 0, n, 1, &params);
        }
    }
    return 1;
}

// Whether SDL_HasIntersectionF finds the two overlapping (the renderer drops a copy
// that misses its viewport).
static int overlaps(const SDL_FRect *a, const SDL_FRect *b)
{
    if (!(a->w > 0 && a->h > 0 && b->w > 0 && b->h > 0)) {
        return 0;
    }
    const float left = SDL_max(a->x, b->x), right = SDL_min(a->x + a->w, b->x + b->w);
    const float top = SDL_max(a->y, b->y), bottom = SDL_min(a->y + a->h, b->y + b->h);
    return right > left && bottom > top;
}

// The viewport in device pixels: SDL keeps it so, and reports it in logical ones.
static SDL_Rect device_viewport(SDL_Renderer *renderer, float sx, float sy)
{
    SDL_Rect viewport;
    SDL_RenderSetScale(renderer, 1.0f, 1.0f);
    SDL_RenderGetViewport(renderer, &viewport);
    SDL_RenderSetScale(renderer, sx, sy);
    return viewport;
}

static int drawable_pixels(SDL_Surface *surface)
{
    return surface && (surface->format->format == SDL_PIXELFORMAT_ARGB8888 ||
                       surface->format->format == SDL_PIXELFORMAT_RGB888) && !SDL_MUSTLOCK(surface);
}

int soft_blit_render_copy(SDL_Renderer *renderer, SDL_Surface *output, SDL_Texture *texture, const SDL_Rect *src,
                          const SDL_FRect *dst)
{
    Uint32 format = 0;
    int access = 0, tw = 0, th = 0;
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_ScaleMode scale_mode = SDL_ScaleModeLinear;
    if (!drawable_pixels(output) || SDL_RenderIsClipEnabled(renderer) || SDL_GetRenderTarget(renderer) ||
        SDL_QueryTexture(texture, &format, &access, &tw, &th) != 0 || format != SDL_PIXELFORMAT_ARGB8888 ||
        access != SDL_TEXTUREACCESS_STREAMING || SDL_GetTextureBlendMode(texture, &blend) != 0 ||
        blend != SDL_BLENDMODE_BLEND || SDL_GetTextureScaleMode(texture, &scale_mode) != 0 ||
        scale_mode != SDL_ScaleModeNearest) {
        return 0;
    }
    SoftBlitCopy copy;
    const SDL_Rect whole = {0, 0, tw, th};
    if (!SDL_IntersectRect(src ? src : &whole, &whole, &copy.src)) {
        return 1;
    }
    float sx = 1.0f, sy = 1.0f;
    SDL_RenderGetScale(renderer, &sx, &sy);
    const SDL_Rect viewport = device_viewport(renderer, sx, sy);
    const SDL_FRect reach = {0.0f, 0.0f, (float)(viewport.w / (double)sx), (float)(viewport.h / (double)sy)};
    if (!overlaps(dst, &reach)) {
        return 1;
    }
    copy.dst = {viewport.x + (int)(dst->x * sx), viewport.y + (int)(dst->y * sy), (int)(dst->w * sx),
                (int)(dst->h * sy)};
    const SDL_Rect bounds = {0, 0, output->w, output->h};
    if (!SDL_IntersectRect(&viewport, &bounds, &copy.clip)) {
        copy.clip = {0, 0, 0, 0};
    }
    SDL_GetTextureColorMod(texture, &copy.r, &copy.g, &copy.b);
    SDL_GetTextureAlphaMod(texture, &copy.a);
    void *texels = nullptr;
    int pitch = 0;
    if (SDL_RenderFlush(renderer) != 0 || SDL_LockTexture(texture, nullptr, &texels, &pitch) != 0) {
        return 0;
    }
    const SoftBlitPixels surface_pixels = {(uint32_t *)output->pixels, output->pitch / 4, output->w, output->h};
    const SoftBlitPixels texture_pixels = {(uint32_t *)texels, pitch / 4, tw, th};
    const int drawn = soft_blit_copy(&surface_pixels, &texture_pixels, &copy);
    SDL_UnlockTexture(texture);
    return drawn;
}

int soft_blit_window_copy(SDL_Renderer *renderer, SDL_Texture *texture, const SDL_Rect *src, const SDL_FRect *dst)
{
    SDL_RendererInfo info;
    SDL_Window *window = SDL_RenderGetWindow(renderer);
    if (!window || SDL_GetRendererInfo(renderer, &info) != 0 || SDL_strcmp(info.name, "software") != 0) {
        return 0;
    }
    return soft_blit_render_copy(renderer, SDL_GetWindowSurface(window), texture, src, dst);
}
