// The peer of the engine in bench_sprites: a plain SDL program that moves N sprites of
// one 32x32 alpha-blended image by the rule of bench/fixtures/sprites_game and draws
// them with the SDL renderer (batching on, no vsync; the software one presenting through
// the window's framebuffer, as the engine's does), paced at 60 frames a second like
// the engine's simulation. Every frame it prints "frame <busy ms> <end ms>": the time
// from the end of its pacing sleep to the end of presenting, and when that was on a
// monotonic millisecond clock.
//
// Usage: bench_sprites_bare_sdl <image.png> <N> [render driver]
//   (needs a display; ends on SIGTERM or window close)
#include <SDL.h>
#include <lodepng.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

static const int WINDOW_WIDTH = 1280;
static const int WINDOW_HEIGHT = 720;
static const int SIZE = 32;
static const int MAX_X = WINDOW_WIDTH - SIZE;
static const int MAX_Y = WINDOW_HEIGHT - SIZE;
static const Uint64 FRAMES_PER_SECOND = 60;
// A stall longer than this re-bases the schedule instead of replaying every missed frame.
static const Uint64 MAX_CATCH_UP_MS = 1000;

struct Sprite {
    int x, y, dx, dy;
};

static SDL_Texture *load_texture(SDL_Renderer *renderer, const char *path);
static std::vector<Sprite> make_sprites(int count);
static void move(Sprite *s);
static bool pump_events(void);
static Uint64 next_deadline(Uint64 deadline, Uint64 period, Uint64 frequency);
static void sleep_until(Uint64 deadline, Uint64 frequency);
static double now_ms(Uint64 frequency);

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: %s <image.png> <N> [render driver]\n", argv[0]);
        return 2;
    }
    setvbuf(stdout, nullptr, _IOLBF, 0); // a pipe would otherwise hold the lines back
    const int count = atoi(argv[2]);
    if (argc == 4) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, argv[3]);
    }
    if (argc == 4 && SDL_strcmp(argv[3], "software") == 0) {
        // As the engine does: present through the window's framebuffer, not a GL texture.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window *window = SDL_CreateWindow("bare SDL sprites", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          WINDOW_WIDTH, WINDOW_HEIGHT, SDL_WINDOW_SHOWN);
    SDL_Renderer *renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (window && !renderer) {
        renderer = SDL_CreateRenderer(window, -1, 0);
    }
    SDL_Texture *texture = renderer ? load_texture(renderer, argv[1]) : nullptr;
    if (!texture) {
        fprintf(stderr, "Couldn't set up the window, renderer and image: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_RendererInfo info;
    SDL_GetRendererInfo(renderer, &info);
    printf("SDL renderer backend: %s\n", info.name);

    std::vector<Sprite> sprites = make_sprites(count);
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    const Uint64 period = frequency / FRAMES_PER_SECOND;
    Uint64 deadline = SDL_GetPerformanceCounter();
    for (;;) {
        const double started = now_ms(frequency);
        if (!pump_events()) {
            break;
        }
        for (Sprite &s : sprites) {
            move(&s);
        }
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        for (const Sprite &s : sprites) {
            const SDL_Rect dst = {s.x, s.y, SIZE, SIZE};
            SDL_RenderCopy(renderer, texture, nullptr, &dst);
        }
        SDL_RenderPresent(renderer);
        const double ended = now_ms(frequency);
        printf("frame %.3f %.3f\n", ended - started, ended);
        deadline = next_deadline(deadline, period, frequency);
        sleep_until(deadline, frequency);
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

// The usual route: decode, wrap in a surface, let SDL pick the texture format.
static SDL_Texture *load_texture(SDL_Renderer *renderer, const char *path)
{
    unsigned char *pixels = nullptr;
    unsigned w = 0, h = 0;
    if (lodepng_decode32_file(&pixels, &w, &h, path) != 0) {
        SDL_SetError("can't decode %s", path);
        return nullptr;
    }
    SDL_Surface *surface =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels, (int)w, (int)h, 32, (int)w * 4, SDL_PIXELFORMAT_ABGR8888);
    SDL_Texture *texture = surface ? SDL_CreateTextureFromSurface(renderer, surface) : nullptr;
    if (texture) {
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    }
    SDL_FreeSurface(surface);
    free(pixels);
    return texture;
}

static std::vector<Sprite> make_sprites(int count)
{
    std::vector<Sprite> sprites((size_t)(count > 0 ? count : 0));
    for (int i = 0; i < count; i++) {
        sprites[(size_t)i] = {(i * 97) % MAX_X, (i * 53) % MAX_Y, (i % 2 == 0 ? 1 : -1) * (1 + i % 3),
                              ((i / 2) % 2 == 0 ? 1 : -1) * (1 + (i / 3) % 3)};
    }
    return sprites;
}

// A step that would leave the screen turns back instead.
static void move(Sprite *s)
{
    int x = s->x + s->dx;
    if (x < 0 || x > MAX_X) {
        s->dx = -s->dx;
        x = s->x + s->dx;
    }
    int y = s->y + s->dy;
    if (y < 0 || y > MAX_Y) {
        s->dy = -s->dy;
        y = s->y + s->dy;
    }
    s->x = x;
    s->y = y;
}

// False once SDL reports a quit (SIGTERM arrives as one).
static bool pump_events(void)
{
    SDL_Event event;
    bool running = true;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            running = false;
        }
    }
    return running;
}

static Uint64 next_deadline(Uint64 deadline, Uint64 period, Uint64 frequency)
{
    const Uint64 target = deadline + period;
    const Uint64 now = SDL_GetPerformanceCounter();
    if (now > target && now - target > MAX_CATCH_UP_MS * frequency / 1000) {
        return now;
    }
    return target;
}

// Absolute deadlines keep the average rate exact even though each sleep may overshoot.
static void sleep_until(Uint64 deadline, Uint64 frequency)
{
    for (;;) {
        const Uint64 now = SDL_GetPerformanceCounter();
        if (now >= deadline) {
            return;
        }
        const Uint64 ms = (deadline - now) * 1000 / frequency;
        SDL_Delay(ms > 0 ? (Uint32)ms : 1);
    }
}

static double now_ms(Uint64 frequency)
{
    return (double)SDL_GetPerformanceCounter() * 1000.0 / (double)frequency;
}
