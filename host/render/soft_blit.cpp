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
// by 255, colour and alpha modulated, then premultiplied) for the rest. A factor of 255
// changes nothing there, so the modulated rule has a form for each of colour and alpha
// left alone, which skips those products.
enum BlendRule {
    BLEND_RULE_PIXEL_ALPHA = 0,
    BLEND_RULE_UNMODULATED = 1, // generated blitters, nothing modulated (stretched copies)
    BLEND_RULE_COLOUR = 2,      // colour modulated, alpha not
    BLEND_RULE_ALPHA = 3,       // alpha modulated, colour not
    BLEND_RULE_BOTH = 4,
};

struct BlendParams {
    int rule;       // BlendRule
    Lanes16 mod_lo; // blue, red modulation per lane
    Lanes16 mod_hi; // green, alpha modulation per lane
};

// Everything from here to the matching pop is compiled for AVX2; callers check for it first.
#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// floor(x / 255) for every 16-bit x: the high half of x * 0x8081, shifted by 7.
static inline __attribute__((always_inline)) Lanes16 div255(Lanes16 x)
{
    return (Lanes16)_mm256_mulhi_epu16((__m256i)x, _mm256_set1_epi16((short)0x8081)) >> 7;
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

// Whether no bit of a vector is set.
static inline __attribute__((always_inline)) int all_clear(Pixels8 v)
{
    __m256i bits;
    memcpy(&bits, &v, sizeof bits);
    return _mm256_testz_si256(bits, bits);
}

// Where every alpha is 255 after modulation, premultiplying changes nothing and nothing
// of the destination shows: the modulated source is the result.
template <int rule>
static inline __attribute__((always_inline)) Pixels8 blend_modulated(Pixels8 s, Pixels8 d, const BlendParams *params)
{
    const Lanes16 s16 = (Lanes16)s, d16 = (Lanes16)d;
    Lanes16 lo = s16 & 0xFF, hi = s16 >> 8;
    if (rule == BLEND_RULE_COLOUR || rule == BLEND_RULE_BOTH) {
        lo = div255(lo * params->mod_lo);
    }
    if (rule != BLEND_RULE_UNMODULATED) {
        hi = div255(hi * params->mod_hi);
    }
    if (rule != BLEND_RULE_ALPHA && rule != BLEND_RULE_BOTH && all_clear(~s & 0xFF000000u)) {
        return (Pixels8)(lo | hi << 8);
    }
    // Each pixel's alpha into both of its lanes, and with 255 in the alpha lane.
    const __m256i alpha_bytes = _mm256_setr_epi8(2, -1, 2, -1, 6, -1, 6, -1, 10, -1, 10, -1, 14, -1, 14, -1, 2, -1,
                                                 2, -1, 6, -1, 6, -1, 10, -1, 10, -1, 14, -1, 14, -1);
    const Lanes16 alpha = (Lanes16)_mm256_shuffle_epi8((__m256i)hi, alpha_bytes);
    const Lanes16 alpha_kept = (Lanes16)((Pixels8)alpha | 0x00FF0000u);
    const Lanes16 inv = 255 - alpha;
    lo = div255(lo * alpha) + div255((d16 & 0xFF) * inv);
    hi = div255(hi * alpha_kept) + div255((d16 >> 8) * inv);
    return (Pixels8)(lo | hi << 8);
}

// Sprites are mostly clear or opaque texels: eight at a time of either cost little.
template <int rule>
static inline __attribute__((always_inline)) Pixels8 blend_step(Pixels8 s, Pixels8 d, const BlendParams *params)
{
    if (all_clear(s & 0xFF000000u)) {
        return d;
    }
    if (rule == BLEND_RULE_PIXEL_ALPHA) {
        return all_clear(~s & 0xFF000000u) ? s : blend_pixel_alpha(s, d);
    }
    return blend_modulated<rule>(s, d, params);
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
    switch (params->rule) {
    case BLEND_RULE_PIXEL_ALPHA:
        blend_rows_by<BLEND_RULE_PIXEL_ALPHA>(dst, dst_pitch, src, src_pitch, n, rows, params);
        break;
    case BLEND_RULE_UNMODULATED:
        blend_rows_by<BLEND_RULE_UNMODULATED>(dst, dst_pitch, src, src_pitch, n, rows, params);
        break;
    case BLEND_RULE_COLOUR:
        blend_rows_by<BLEND_RULE_COLOUR>(dst, dst_pitch, src, src_pitch, n, rows, params);
        break;
    case BLEND_RULE_ALPHA:
        blend_rows_by<BLEND_RULE_ALPHA>(dst, dst_pitch, src, src_pitch, n, rows, params);
        break;
    default:
        blend_rows_by<BLEND_RULE_BOTH>(dst, dst_pitch, src, src_pitch, n, rows, params);
        break;
    }
}

#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// The rule for a copy: SDL's per-pixel-alpha blitter takes plain copies at their size,
// its generated blitters the rest.
static BlendParams blend_params(const SoftBlitCopy *copy, int generated)
{
    const int colour = copy->r != 255 || copy->g != 255 || copy->b != 255, alpha = copy->a != 255;
    BlendParams params;
    params.rule = colour && alpha ? BLEND_RULE_BOTH
                  : colour       ? BLEND_RULE_COLOUR
                  : alpha        ? BLEND_RULE_ALPHA
                  : generated    ? BLEND_RULE_UNMODULATED
                                 : BLEND_RULE_PIXEL_ALPHA;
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
    const BlendParams params = blend_params(copy, stretched_in_place);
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

// The renderer's state for copies of texture onto output, read once, its queue flushed and
// the texels borrowed; 0 when SDL must draw them (nothing borrowed then).
static int begin_run(SoftBlitRun *run, SDL_Renderer *renderer, SDL_Surface *output, SDL_Texture *texture)
{
    Uint32 format = 0;
    int access = 0, tw = 0, th = 0;
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_ScaleMode scale_mode = SDL_ScaleModeLinear;
    if (!drawable_pixels(output) || SDL_GetRenderTarget(renderer) ||
        SDL_QueryTexture(texture, &format, &access, &tw, &th) != 0 || format != SDL_PIXELFORMAT_ARGB8888 ||
        access != SDL_TEXTUREACCESS_STREAMING || SDL_GetTextureBlendMode(texture, &blend) != 0 ||
        blend != SDL_BLENDMODE_BLEND || SDL_GetTextureScaleMode(texture, &scale_mode) != 0 ||
        scale_mode != SDL_ScaleModeNearest) {
        return 0;
    }
    run->sx = run->sy = 1.0f;
    SDL_RenderGetScale(renderer, &run->sx, &run->sy);
    const int clipped = SDL_RenderIsClipEnabled(renderer);
    if (clipped && (run->sx != 1.0f || run->sy != 1.0f)) {
        return 0; // SDL keeps a scaled clip rectangle in fractions it does not report
    }
    run->viewport = device_viewport(renderer, run->sx, run->sy);
    // The surface's clip as SDL sets it: the clip rectangle within the viewport, or the viewport.
    SDL_Rect clip = run->viewport;
    if (clipped) {
        SDL_Rect set;
        SDL_RenderGetClipRect(renderer, &set);
        set.x += run->viewport.x;
        set.y += run->viewport.y;
        if (!SDL_IntersectRect(&run->viewport, &set, &clip)) {
            clip = {0, 0, 0, 0};
        }
    }
    const SDL_Rect bounds = {0, 0, output->w, output->h};
    if (!SDL_IntersectRect(&clip, &bounds, &run->clip)) {
        run->clip = {0, 0, 0, 0};
    }
    SDL_GetTextureColorMod(texture, &run->r, &run->g, &run->b);
    SDL_GetTextureAlphaMod(texture, &run->a);
    void *texels = nullptr;
    int pitch = 0;
    if (SDL_RenderFlush(renderer) != 0 || SDL_LockTexture(texture, nullptr, &texels, &pitch) != 0) {
        return 0;
    }
    run->surface = {(uint32_t *)output->pixels, output->pitch / 4, output->w, output->h};
    run->texels = {(uint32_t *)texels, pitch / 4, tw, th};
    return 1;
}

// One copy of the run's texture, as SDL_RenderCopyF takes it; 0 when SDL must draw it.
static int copy_in_run(const SoftBlitRun *run, const SDL_Rect *src, const SDL_FRect *dst)
{
    SoftBlitCopy copy;
    const SDL_Rect whole = {0, 0, run->texels.w, run->texels.h};
    if (!SDL_IntersectRect(src ? src : &whole, &whole, &copy.src)) {
        return 1;
    }
    const SDL_FRect reach = {0.0f, 0.0f, (float)(run->viewport.w / (double)run->sx),
                             (float)(run->viewport.h / (double)run->sy)};
    if (!overlaps(dst, &reach)) {
        return 1;
    }
    copy.dst = {run->viewport.x + (int)(dst->x * run->sx), run->viewport.y + (int)(dst->y * run->sy),
                (int)(dst->w * run->sx), (int)(dst->h * run->sy)};
    copy.clip = run->clip;
    copy.r = run->r;
    copy.g = run->g;
    copy.b = run->b;
    copy.a = run->a;
    return soft_blit_copy(&run->surface, &run->texels, &copy);
}

int soft_blit_render_copy(SDL_Renderer *renderer, SDL_Surface *output, SDL_Texture *texture, const SDL_Rect *src,
                          const SDL_FRect *dst)
{
    SoftBlitRun run;
    if (!begin_run(&run, renderer, output, texture)) {
        return 0;
    }
    const int drawn = copy_in_run(&run, src, dst);
    SDL_UnlockTexture(texture);
    return drawn;
}

// The window's surface where the renderer is SDL's software one drawing there; null otherwise.
static SDL_Surface *window_output(SDL_Renderer *renderer)
{
    SDL_RendererInfo info;
    SDL_Window *window = SDL_RenderGetWindow(renderer);
    if (!window || SDL_GetRendererInfo(renderer, &info) != 0 || SDL_strcmp(info.name, "software") != 0) {
        return nullptr;
    }
    return SDL_GetWindowSurface(window);
}

int soft_blit_window_copy(SDL_Renderer *renderer, SDL_Texture *texture, const SDL_Rect *src, const SDL_FRect *dst)
{
    SDL_Surface *output = window_output(renderer);
    return output && soft_blit_render_copy(renderer, output, texture, src, dst);
}

void soft_blit_run_init(SoftBlitRun *run, SDL_Renderer *renderer, SDL_Surface *output)
{
    memset(run, 0, sizeof *run);
    run->renderer = renderer;
    run->output = output ? output : window_output(renderer);
}

void soft_blit_run_copy(SoftBlitRun *run, SDL_Texture *texture, const SDL_Rect *src, const SDL_FRect *dst)
{
    if (run->texture != texture) {
        soft_blit_run_end(run);
        run->texture = texture;
        run->ours = run->output && begin_run(run, run->renderer, run->output, texture);
    }
    if (run->ours) {
        if (copy_in_run(run, src, dst)) {
            return;
        }
        soft_blit_run_end(run); // SDL queues this copy: the next one of ours flushes it first
    }
    SDL_RenderCopyF(run->renderer, texture, src, dst);
}

void soft_blit_run_end(SoftBlitRun *run)
{
    if (run->ours) {
        SDL_UnlockTexture(run->texture);
    }
    run->ours = 0;
    run->texture = nullptr;
}
