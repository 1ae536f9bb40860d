// Our blitter against SDL's software renderer: the same texture copied onto the same
// surface by each, pixel by pixel, for every form of sprite the engine draws.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "render/soft_blit.h"
#include "render/texture.h"

namespace {

// The surface is larger than the texture, so copies can lie inside it, cross its edges or miss it
// entirely.
enum { SURFACE_W = 80, SURFACE_H = 60, TEXTURE_W = 24, TEXTURE_H = 20 };

// One copy to try, fed the same way to SDL's renderer and to ours.
struct Form {
    const char *name;
    SDL_Rect src;                 // w 0: the whole texture
    SDL_FRect dst;
    uint8_t r, g, b, a;
    int logical_w, logical_h;     // 0: none
    Uint32 surface_format;
    SDL_BlendMode blend;
    int ours;                     // 1 when our blitter takes the copy
    SDL_Rect clip;                // w 0: none
};

uint32_t next_random(uint32_t *state)
{
    *state = *state * 1664525u + 1013904223u;
    // A linear congruential step; dropping the low 8 bits discards the bits with the shortest
    // periods. The same seed always gives the same sequence, so both sides get identical pixels.
    return *state >> 8;
}

// Rows of clear texels, rows of opaque ones, and every alpha between; white, as on a glyph
// page, or of every colour.
void texture_rgba(uint8_t *bytes, int white)
{
    uint32_t state = 7;
    for (int y = 0; y < TEXTURE_H; y++) {
        for (int x = 0; x < TEXTURE_W; x++) {
            uint8_t *p = bytes + (y * TEXTURE_W + x) * 4;
            for (int c = 0; c < 3; c++) {
                p[c] = white ? 255 : (uint8_t)next_random(&state);
            }
            // Rows with y % 5 == 0 are clear, rows with y % 5 == 1 are opaque, and the other rows
            // take random alpha.
            p[3] = y % 5 == 0 ? 0 : y % 5 == 1 ? 255 : (uint8_t)next_random(&state);
        }
    }
}

// A Side is a surface, a software renderer drawing into it, and a texture. Two Sides built from
// the same form start with identical pixels.
struct Side {
    SDL_Surface *surface = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;

    explicit Side(const Form &form, int white = 0)
    {
        // The background is seeded noise. Multiplying the 24-bit value by 257 wraps around and
        // fills every byte, alpha included, so any blending error shows.
        surface = SDL_CreateRGBSurfaceWithFormat(0, SURFACE_W, SURFACE_H, 32, form.surface_format);
        uint32_t state = 11;
        for (int y = 0; y < SURFACE_H; y++) {
            for (int x = 0; x < SURFACE_W; x++) {
                ((uint32_t *)((uint8_t *)surface->pixels + y * surface->pitch))[x] = next_random(&state) * 257u;
            }
        }
        renderer = SDL_CreateSoftwareRenderer(surface);
        if (form.logical_w) {
            // With a logical size of 40x40 on the 80x60 surface, SDL scales by 1.5 into a centred
            // 60x60 viewport, leaving bars 10 pixels wide on the left and right.
            SDL_RenderSetLogicalSize(renderer, form.logical_w, form.logical_h);
        }
        texture = texture_create(renderer, SDL_TEXTUREACCESS_STATIC, TEXTURE_W, TEXTURE_H);
        uint8_t rgba[TEXTURE_W * TEXTURE_H * 4];
        texture_rgba(rgba, white);
        texture_update(texture, nullptr, rgba, TEXTURE_W * 4);
        SDL_SetTextureColorMod(texture, form.r, form.g, form.b);
        SDL_SetTextureAlphaMod(texture, form.a);
        SDL_SetTextureBlendMode(texture, form.blend);
        // A clip with zero width means no clip is set.
        if (form.clip.w) {
            SDL_RenderSetClipRect(renderer, &form.clip);
        }
    }
    // The texture and renderer go before the surface they draw into.
    ~Side()
    {
        SDL_DestroyTexture(texture);
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }
};

uint32_t pixel_at(const SDL_Surface *surface, int x, int y)
{
    // The pitch is in bytes, so the row offset is taken on a byte pointer before indexing 32-bit
    // pixels.
    return ((const uint32_t *)((const uint8_t *)surface->pixels + y * surface->pitch))[x];
}

// Ours against SDL's within one per channel; answers how many pixels SDL changed.
int expect_same_pixels(const Form &form, const SDL_Surface *sdl, const SDL_Surface *ours)
{
    // RGB888 leaves its top byte unused, so it is masked out of the comparison.
    const uint32_t channels = form.surface_format == SDL_PIXELFORMAT_RGB888 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    // Built from the same form, untouched still holds the starting background, so a pixel counts
    // as drawn wherever SDL's result differs from it.
    const Side untouched(form);
    int differing = 0, drawn = 0;
    for (int y = 0; y < SURFACE_H; y++) {
        for (int x = 0; x < SURFACE_W; x++) {
            const uint32_t want = pixel_at(sdl, x, y) & channels, got = pixel_at(ours, x, y) & channels;
            drawn += want != (pixel_at(untouched.surface, x, y) & channels);
            for (int shift = 0; shift < 32; shift += 8) {
                // Channels may differ by at most 1. Every larger difference is counted, but only
                // the first five are reported in detail.
                if (std::abs((int)((want >> shift) & 0xFF) - (int)((got >> shift) & 0xFF)) > 1 && differing++ < 5) {
                    ADD_FAILURE() << "at " << x << "," << y << std::hex << " SDL 0x" << want << ", ours 0x" << got;
                }
            }
        }
    }
    EXPECT_EQ(differing, 0);
    // Returns the number of pixels SDL drew, so the caller can check that a copy drew something,
    // or nothing.
    return drawn;
}

TEST(SoftBlit, DrawsEverySpriteFormAsSdlsSoftwareRendererDoes)
{
    if (!soft_blit_available()) {
        GTEST_SKIP() << "no AVX2 here: SDL draws every sprite";
    }
    const Uint32 ARGB = SDL_PIXELFORMAT_ARGB8888, XRGB = SDL_PIXELFORMAT_RGB888;
    const SDL_BlendMode BLEND = SDL_BLENDMODE_BLEND;
    // The field ours is 1 where soft_blit_render_copy is expected to take the copy. It is 0 for
    // the copy reaching into the logical-size bars, for a clip combined with a logical size, and
    // for additive blending, which SDL draws.
    const Form forms[] = {
        {"plain", {}, {10, 8, 24, 20}, 255, 255, 255, 255, 0, 0, ARGB, BLEND, 1},
        {"plain onto a window without alpha", {}, {10, 8, 24, 20}, 255, 255, 255, 255, 0, 0, XRGB, BLEND, 1},
        {"source rect", {3, 2, 10, 9}, {30, 20, 10, 9}, 255, 255, 255, 255, 0, 0, ARGB, BLEND, 1},
        {"source rect past the texture", {16, 12, 20, 20}, {30, 20, 8, 8}, 255, 255, 255, 255, 0, 0, ARGB, BLEND, 1},
        {"half alpha", {}, {10, 8, 24, 20}, 255, 255, 255, 128, 0, 0, ARGB, BLEND, 1},
        {"low alpha", {}, {10, 8, 24, 20}, 255, 255, 255, 3, 0, 0, ARGB, BLEND, 1},
        {"colour", {}, {10, 8, 24, 20}, 200, 100, 50, 255, 0, 0, ARGB, BLEND, 1},
        {"colour and alpha", {}, {10, 8, 24, 20}, 255, 0, 128, 77, 0, 0, ARGB, BLEND, 1},
        {"colour and alpha without alpha", {}, {10, 8, 24, 20}, 9, 250, 128, 200, 0, 0, XRGB, BLEND, 1},
        {"cut at the top left", {}, {-7, -5, 24, 20}, 255, 255, 255, 255, 0, 0, ARGB, BLEND, 1},
        {"cut at the bottom right", {}, {70, 50, 24, 20}, 255, 255, 255, 255, 0, 0, ARGB, BLEND, 1},
        {"cut with colour", {}, {70, -3, 24, 20}, 40, 255, 90, 255, 0, 0, ARGB, BLEND, 1},
        {"fractional place", {}, {10.6f, 3.3f, 24.4f, 20.2f}, 255, 255, 255, 255, 0, 0, ARGB, BLEND, 1},
        {"scaled up", {}, {5, 5, 60, 50}, 255, 255, 255, 255, 0, 0, ARGB, BLEND, 1},
        {"scaled down", {}, {10, 10, 13, 7}, 255, 255, 255, 255, 0, 0, ARGB, BLEND, 1},
        {"scaled with colour and alpha", {2, 1, 17, 13}, {1, 2, 77, 31}, 180, 255, 60, 140, 0, 0, ARGB, BLEND, 1},
        {"scaled past the edges", {}, {-10, 30, 48, 40}, 255, 255, 255, 255, 0, 0, ARGB, BLEND, 1},
        {"scaled past the edges with colour", {}, {50, -9, 37, 29}, 128, 64, 255, 200, 0, 0, ARGB, BLEND, 1},
        {"logical size", {}, {5, 5, 24, 20}, 255, 255, 255, 255, 40, 40, ARGB, BLEND, 1},
        {"logical size with alpha", {}, {5, 5, 24, 20}, 255, 255, 255, 99, 40, 40, ARGB, BLEND, 1},
        {"logical size past the surface", {}, {5, 30, 24, 20}, 255, 255, 255, 255, 40, 40, ARGB, BLEND, 1},
        {"logical size across the bars", {}, {22, 10, 24, 20}, 255, 255, 255, 255, 40, 40, ARGB, BLEND, 0},
        {"alpha only, scaled", {}, {3, 4, 50, 41}, 255, 255, 255, 90, 0, 0, ARGB, BLEND, 1},
        {"colour only, scaled", {}, {3, 4, 50, 41}, 30, 200, 255, 255, 0, 0, ARGB, BLEND, 1},
        {"clip rectangle", {}, {10, 8, 24, 20}, 255, 255, 255, 255, 0, 0, ARGB, BLEND, 1, {14, 11, 9, 30}},
        {"clip rectangle with colour", {}, {-4, 30, 24, 20}, 0, 90, 200, 255, 0, 0, ARGB, BLEND, 1, {0, 33, 80, 5}},
        {"clip rectangle missing the copy", {}, {10, 8, 24, 20}, 255, 255, 255, 255, 0, 0, ARGB, BLEND, 1, {50, 40, 9, 9}},
        {"clip rectangle with a logical size", {}, {5, 5, 24, 20}, 255, 255, 255, 255, 40, 40, ARGB, BLEND, 0, {6, 6, 9, 9}},
        {"off the surface", {}, {90, 10, 24, 20}, 255, 255, 255, 255, 0, 0, ARGB, BLEND, 1},
        {"added", {}, {10, 8, 24, 20}, 255, 255, 255, 255, 0, 0, ARGB, SDL_BLENDMODE_ADD, 0},
    };
    for (const Form &form : forms) {
        SCOPED_TRACE(form.name);
        Side sdl(form), ours(form);
        const SDL_Rect *src = form.src.w ? &form.src : nullptr;
        SDL_RenderCopyF(sdl.renderer, sdl.texture, src, &form.dst);
        // SDL's renderer may queue draws, so it is flushed before its pixels are read.
        SDL_RenderFlush(sdl.renderer);
        const int taken = soft_blit_render_copy(ours.renderer, ours.surface, ours.texture, src, &form.dst);
        EXPECT_EQ(taken, form.ours);
        // When ours declines a copy, SDL draws it on our side too, so the comparison still checks
        // that declining changed nothing.
        if (!taken) {
            SDL_RenderCopyF(ours.renderer, ours.texture, src, &form.dst);
            SDL_RenderFlush(ours.renderer);
        }
        const int drawn = expect_same_pixels(form, sdl.surface, ours.surface);
        const SDL_Rect reach = form.clip.w ? form.clip : SDL_Rect{0, 0, SURFACE_W, SURFACE_H};
        const SDL_Rect placed = {(int)form.dst.x, (int)form.dst.y, (int)form.dst.w, (int)form.dst.h};
        // Something must be drawn exactly when the truncated destination meets the clip, or the
        // whole surface if no clip is set. For example, "off the surface" starts at x 90, past the
        // width of 80, so it must draw nothing.
        EXPECT_EQ(drawn > 0, (bool)SDL_HasIntersection(&placed, &reach)) << drawn << " pixels drawn";
    }
}

// A label's glyphs: parts of a white page with coverage in alpha, colour and alpha
// modulated, clipped, one copy after another in one run (overlapping ones blend over
// what the run drew before), and a stretched copy reaching past the clip amid them,
// which SDL draws in its turn.
TEST(SoftBlit, DrawsARunOfGlyphCopiesAsSdlsSoftwareRendererDoes)
{
    if (!soft_blit_available()) {
        GTEST_SKIP() << "no AVX2 here: SDL draws every glyph";
    }
    struct Label {
        const char *name;
        uint8_t r, g, b, a;
        SDL_Rect clip;
    };
    const Label labels[] = {
        {"black", 0, 0, 0, 255, {4, 3, 70, 50}},
        {"coloured", 250, 120, 7, 255, {0, 0, 80, 50}},
        {"coloured, translucent", 40, 200, 255, 130, {10, 12, 33, 21}},
        {"white, translucent", 255, 255, 255, 60, {2, 2, 60, 40}},
    };
    const SDL_Rect sources[] = {{0, 0, 7, 11}, {5, 2, 9, 13}, {12, 6, 11, 14}, {1, 8, 4, 5}};
    for (const Label &label : labels) {
        SCOPED_TRACE(label.name);
        const Form form = {label.name, {}, {}, label.r, label.g, label.b, label.a, 0, 0,
                           SDL_PIXELFORMAT_ARGB8888, SDL_BLENDMODE_BLEND, 1, label.clip};
        // White texels with coverage in alpha, as on a glyph page.
        Side sdl(form, 1), ours(form, 1);
        SoftBlitRun run;
        soft_blit_run_init(&run, ours.renderer, ours.surface);
        float pen = 1.5f;
        // The pen moves 4.75 per copy while sources are 4 to 11 wide, so copies overlap and land
        // at fractional positions.
        for (int i = 0; i < 16; i++, pen += 4.75f) {
            const SDL_Rect *src = &sources[i % 4];
            // Copy 9 is stretched to 30x35 from y 20, reaching y 55, which is below the bottom of
            // every label's clip. It is the only copy with run.ours expected to be 0.
            const SDL_FRect dst = i == 9 ? SDL_FRect{pen, 20.0f, 30.0f, 35.0f}
                                         : SDL_FRect{pen, 6.25f + 3 * (i % 5), (float)src->w, (float)src->h};
            SDL_RenderCopyF(sdl.renderer, sdl.texture, src, &dst);
            soft_blit_run_copy(&run, ours.texture, src, &dst);
            EXPECT_EQ(run.ours, i != 9) << "copy " << i;
        }
        // The run is ended and both renderers are flushed before the surfaces are compared, so
        // every copy has reached its surface.
        soft_blit_run_end(&run);
        SDL_RenderFlush(sdl.renderer);
        SDL_RenderFlush(ours.renderer);
        // The glyphs must draw something, and both sides must agree pixel for pixel.
        EXPECT_GT(expect_same_pixels(form, sdl.surface, ours.surface), 0);
    }
}

} // namespace
