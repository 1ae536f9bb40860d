// The least a 60 Hz SDL game does: a 1280x720 window with an SDL renderer, cleared and
// presented 60 times a second, asleep in between. It is the peer of the engine in
// bench_startup_idle and prints the same stdout lines as the empty game: "first frame"
// once its first frame is presented, then "tick <n>" every 60 frames. With --log-lateness
// it also prints how late each frame started against its deadline. --driver names the
// SDL render driver (bench_startup_idle passes the one the engine chose); the software
// one presents through the window's framebuffer, as the engine's does.
//
// Usage: bench_bare_sdl_window [--log-lateness] [--driver name]
//   (needs a display; ends on SIGTERM or window close)
#include <SDL.h>

#include <cstdio>
#include <cstring>

static const int WINDOW_WIDTH = 1280;
static const int WINDOW_HEIGHT = 720;
static const Uint64 FRAMES_PER_SECOND = 60;
// A stall longer than this re-bases the schedule instead of replaying every missed frame.
static const Uint64 MAX_CATCH_UP_MS = 1000;

static void choose_driver(const char *name);
static SDL_Renderer *create_renderer(SDL_Window *window);
static bool pump_events(void);
static Uint64 next_deadline(Uint64 deadline, Uint64 period, Uint64 frequency);
static void sleep_until(Uint64 deadline, Uint64 frequency);

int main(int argc, char **argv)
{
    setvbuf(stdout, nullptr, _IOLBF, 0); // a pipe would otherwise hold the lines back
    bool log_lateness = false;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--log-lateness") == 0) {
            log_lateness = true;
        } else if (strcmp(argv[i], "--driver") == 0 && i + 1 < argc) {
            choose_driver(argv[++i]);
        } else {
            fprintf(stderr, "usage: %s [--log-lateness] [--driver name]\n", argv[0]);
            return 2;
        }
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window *window = SDL_CreateWindow("bare SDL window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          WINDOW_WIDTH, WINDOW_HEIGHT, SDL_WINDOW_SHOWN);
    SDL_Renderer *renderer = window ? create_renderer(window) : nullptr;
    if (!renderer) {
        fprintf(stderr, "Couldn't open a window with a renderer: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    SDL_RendererInfo info;
    SDL_GetRendererInfo(renderer, &info);
    printf("SDL renderer backend: %s\n", info.name);

    const Uint64 frequency = SDL_GetPerformanceFrequency();
    const Uint64 period = frequency / FRAMES_PER_SECOND;
    Uint64 deadline = SDL_GetPerformanceCounter();
    for (Uint64 frame = 0; pump_events(); frame++) {
        if (log_lateness && frame > 0) {
            const double late_ms = (double)(SDL_GetPerformanceCounter() - deadline) * 1000.0 / (double)frequency;
            printf("Frame: started %.3f ms late\n", late_ms);
        }
        SDL_SetRenderDrawColor(renderer, 20, 30, 60, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        if (frame == 0) {
            puts("first frame");
        }
        if (frame % FRAMES_PER_SECOND == 0) {
            printf("tick %llu\n", (unsigned long long)frame);
        }
        deadline = next_deadline(deadline, period, frequency);
        sleep_until(deadline, frequency);
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

static void choose_driver(const char *name)
{
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, name);
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    if (strcmp(name, "software") == 0) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
}

// Same request as the engine minus vsync, which would pace presents by something other
// than the sleep being compared.
static SDL_Renderer *create_renderer(SDL_Window *window)
{
    SDL_Renderer *renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    return renderer ? renderer : SDL_CreateRenderer(window, -1, 0);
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
