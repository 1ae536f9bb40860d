// Alpha-blended 32x32 sprites onto a 1280x720 ARGB8888 surface, on one core, three ways
// measured interleaved in one run:
//   limit - a plain blend loop, (x * a + y * (255 - a)) / 255 per channel, no branches,
//           that the compiler vectorizes (-O3 -march=native): what the machine can do;
//           limit>>8 the same with two channels per multiply and >> 8 for / 255;
//   sdl   - SDL's software renderer, SDL_RenderCopy of the same sprites;
//   ours  - the same copies through render/soft_blit (what the engine's software
//           renderer now does for unturned alpha-blended sprites).
// Each for plain sprites and for sprites with colour and alpha modulation. Prints sprites
// drawn per 16.7 ms of the thread's CPU time (the median frame of each) and the ratios.
//
//   cmake --build build --target bench_blit && build/bench/bench_blit [sprites] [rounds]
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "render/soft_blit.h"
#include "render/texture.h"

namespace {

const int SCREEN_W = 1280, SCREEN_H = 720, SPRITE = 32;
const double FRAME_MS = 1000.0 / 60.0;

struct Bench {
    SDL_Surface *screen;
    SDL_Renderer *renderer;
    SDL_Texture *sdl_texture;  // static, as SDL draws it
    SDL_Texture *our_texture;  // the engine's kind: pixels lent to our blitter
    std::vector<uint32_t> sprite; // the same texels, for the plain loop
    std::vector<SDL_Point> places;
};

// A round sprite: clear corners, an opaque middle, a soft rim.
std::vector<uint32_t> round_sprite(void)
{
    std::vector<uint32_t> pixels(SPRITE * SPRITE);
    for (int y = 0; y < SPRITE; y++) {
        for (int x = 0; x < SPRITE; x++) {
            const double r = std::hypot(x - 15.5, y - 15.5);
            const int a = r < 12 ? 255 : r > 16 ? 0 : (int)((16 - r) / 4 * 255);
            pixels[y * SPRITE + x] = (uint32_t)a << 24 | (uint32_t)(x * 8) << 16 | (uint32_t)(y * 8) << 8 | 0x40;
        }
    }
    return pixels;
}

void plain_blend(uint32_t *__restrict dst, const uint32_t *__restrict src, int n)
{
    for (int i = 0; i < n; i++) {
        const uint32_t s = src[i], d = dst[i], a = s >> 24, ia = 255 - a;
        const uint32_t rb = ((s & 0xFF00FFu) * a + (d & 0xFF00FFu) * ia) >> 8 & 0xFF00FFu;
        const uint32_t g = ((s & 0xFF00u) * a + (d & 0xFF00u) * ia) >> 8 & 0xFF00u;
        dst[i] = 0xFF000000u | rb | g;
    }
}

// The same, each channel on its own, divided by 255.
void exact_blend(uint32_t *__restrict dst, const uint32_t *__restrict src, int n)
{
    for (int i = 0; i < n; i++) {
        const uint32_t s = src[i], d = dst[i], a = s >> 24, ia = 255 - a;
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
            out |= ((s >> shift & 0xFF) * a + (d >> shift & 0xFF) * ia) / 255 << shift;
        }
        dst[i] = out;
    }
}

template <void (*blend)(uint32_t *__restrict, const uint32_t *__restrict, int)> void draw_loop(Bench *b)
{
    uint32_t *pixels = (uint32_t *)b->screen->pixels;
    const int pitch = b->screen->pitch / 4;
    for (const SDL_Point &p : b->places) {
        for (int y = 0; y < SPRITE; y++) {
            blend(pixels + (p.y + y) * pitch + p.x, &b->sprite[y * SPRITE], SPRITE);
        }
    }
}

void draw_sdl(Bench *b)
{
    for (const SDL_Point &p : b->places) {
        const SDL_Rect dst = {p.x, p.y, SPRITE, SPRITE};
        SDL_RenderCopy(b->renderer, b->sdl_texture, nullptr, &dst);
    }
    SDL_RenderFlush(b->renderer);
}

void draw_ours(Bench *b)
{
    for (const SDL_Point &p : b->places) {
        const SDL_FRect dst = {(float)p.x, (float)p.y, SPRITE, SPRITE};
        if (!soft_blit_render_copy(b->renderer, b->screen, b->our_texture, nullptr, &dst)) {
            std::fprintf(stderr, "our blitter declined a plain copy\n");
            std::exit(1);
        }
    }
}

// The thread's own CPU time: on a shared machine, time spent descheduled is not the blitter's.
double thread_ms(void)
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double frame_ms(void (*draw)(Bench *), Bench *b)
{
    const double start = thread_ms();
    draw(b);
    return thread_ms() - start;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void set_modulation(Bench *b, uint8_t r, uint8_t g, uint8_t bl, uint8_t a)
{
    for (SDL_Texture *t : {b->sdl_texture, b->our_texture}) {
        SDL_SetTextureColorMod(t, r, g, bl);
        SDL_SetTextureAlphaMod(t, a);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    SDL_Init(0);
    Bench b;
    b.screen = SDL_CreateRGBSurfaceWithFormat(0, SCREEN_W, SCREEN_H, 32, SDL_PIXELFORMAT_ARGB8888);
    b.renderer = SDL_CreateSoftwareRenderer(b.screen);
    b.sprite = round_sprite();
    b.sdl_texture = SDL_CreateTexture(b.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, SPRITE, SPRITE);
    SDL_UpdateTexture(b.sdl_texture, nullptr, b.sprite.data(), SPRITE * 4);
    SDL_SetTextureBlendMode(b.sdl_texture, SDL_BLENDMODE_BLEND);
    b.our_texture = texture_create(b.renderer, SDL_TEXTUREACCESS_STATIC, SPRITE, SPRITE);
    SDL_UpdateTexture(b.our_texture, nullptr, b.sprite.data(), SPRITE * 4);
    srand(1);
    for (int i = 0; i < count; i++) {
        b.places.push_back({rand() % (SCREEN_W - SPRITE), rand() % (SCREEN_H - SPRITE)});
    }
    std::printf("%d sprites of %dx%d on %dx%d, median of %d interleaved frames each, one core\n", count, SPRITE,
                SPRITE, SCREEN_W, SCREEN_H, rounds);
    std::printf("%-18s %11s %11s %9s %9s %10s %9s %11s\n", "form", "limit", "limit>>8", "sdl", "ours", "sdl:limit",
                "ours:limit", "ours:lim>>8");
    struct Form {
        const char *name;
        uint8_t r, g, b, a;
    };
    for (const Form &form : {Form{"plain", 255, 255, 255, 255}, Form{"colour and alpha", 255, 160, 80, 200}}) {
        set_modulation(&b, form.r, form.g, form.b, form.a);
        std::vector<double> limit, packed, sdl, ours;
        for (int round = 0; round < rounds; round++) {
            limit.push_back(frame_ms(draw_loop<exact_blend>, &b));
            packed.push_back(frame_ms(draw_loop<plain_blend>, &b));
            sdl.push_back(frame_ms(draw_sdl, &b));
            ours.push_back(frame_ms(draw_ours, &b));
        }
        const double per_frame = count * FRAME_MS;
        const double l = per_frame / median(limit), p = per_frame / median(packed);
        const double s = per_frame / median(sdl), o = per_frame / median(ours);
        std::printf("%-18s %11.0f %11.0f %9.0f %9.0f %10.2f %9.2f %11.2f\n", form.name, l, p, s, o, s / l, o / l, o / p);
    }
    SDL_DestroyTexture(b.our_texture);
    SDL_DestroyTexture(b.sdl_texture);
    SDL_DestroyRenderer(b.renderer);
    SDL_FreeSurface(b.screen);
    SDL_Quit();
    return 0;
}
