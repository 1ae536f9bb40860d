#include "render/render_driver.h"

#include "core/log.h"

static const int GL_RENDERER_NAME = 0x1F01; // GL_RENDERER, for glGetString

static int probes_gl(const char *driver);
static void prefer_framebuffer_presents(void);
static void probe_gl_renderer(SDL_Window *window, char *name, size_t size);
static SDL_Renderer *create_with_fallbacks(SDL_Window *window, int vsync);
static SDL_Renderer *create_software(SDL_Window *window, int vsync);

Uint32 render_driver_prepare(const char *driver)
{
    if (driver && SDL_strcmp(driver, "software") == 0) {
        prefer_framebuffer_presents();
    }
    if (driver && *driver) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
    }
    // Batching stays on even when a driver is named through the hint.
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    // Video drivers without OpenGL (the headless one) refuse OpenGL windows.
    if (!probes_gl(driver) || SDL_GL_LoadLibrary(nullptr) != 0) {
        return 0;
    }
    SDL_GL_UnloadLibrary();
    return SDL_WINDOW_OPENGL;
}

SDL_Renderer *render_driver_create(SDL_Window *window, const char *driver, int vsync)
{
    char gl_name[128] = "";
    if (probes_gl(driver) && (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) {
        probe_gl_renderer(window, gl_name, sizeof(gl_name));
    }
    if (render_driver_is_software_rasterizer(gl_name)) {
        prefer_framebuffer_presents();
        SDL_Renderer *renderer = create_software(window, vsync);
        if (renderer) {
            log_info("Render", "Using the software renderer: OpenGL here is '%s', a software rasterizer that draws "
                     "slower than SDL's own (set renderer.driver to opengl to use it anyway).", gl_name);
            return renderer;
        }
        log_warn("Render", "The software renderer failed (%s); staying with OpenGL on '%s'.", SDL_GetError(), gl_name);
    }
    SDL_Renderer *renderer = create_with_fallbacks(window, vsync);
    SDL_RendererInfo info;
    if (renderer && SDL_GetRendererInfo(renderer, &info) == 0) {
        log_info("Render", "Using the %s renderer, %s%s%s.", info.name, probes_gl(driver) ? "SDL's choice" : "as named",
                 *gl_name ? ", on " : "", gl_name);
    }
    return renderer;
}

int render_driver_is_software_rasterizer(const char *gl_renderer)
{
    static const char *const names[] = {"llvmpipe", "softpipe", "software rasterizer"};
    if (!gl_renderer) {
        return 0;
    }
    for (const char *name : names) {
        const size_t length = SDL_strlen(name);
        for (const char *at = gl_renderer; *at; at++) {
            if (SDL_strncasecmp(at, name, length) == 0) {
                return 1;
            }
        }
    }
    return 0;
}

// Only when nothing names a driver and SDL's first choice is desktop OpenGL; the window
// is then made for OpenGL from the start, as that renderer would remake it anyway.
static int probes_gl(const char *driver)
{
    SDL_RendererInfo first;
    return !(driver && *driver) && !SDL_getenv("SDL_RENDER_DRIVER") && SDL_GetNumRenderDrivers() > 0 &&
           SDL_GetRenderDriverInfo(0, &first) == 0 && SDL_strcmp(first.name, "opengl") == 0;
}

// The software renderer then presents through the window's own framebuffer; going
// through a GL texture instead costs as much as drawing the frame here.
static void prefer_framebuffer_presents(void)
{
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

// A bare context is enough to read the name, and far cheaper than a whole renderer,
// whose shaders a software rasterizer compiles on the CPU.
static void probe_gl_renderer(SDL_Window *window, char *name, size_t size)
{
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (!gl) {
        return;
    }
    typedef const unsigned char *(SDLCALL * GetString)(unsigned int);
    const GetString get_string = (GetString)SDL_GL_GetProcAddress("glGetString");
    const unsigned char *text = get_string ? get_string(GL_RENDERER_NAME) : nullptr;
    SDL_strlcpy(name, text ? (const char *)text : "", size);
    SDL_GL_DeleteContext(gl);
}

static SDL_Renderer *create_with_fallbacks(SDL_Window *window, int vsync)
{
    SDL_Renderer *renderer = nullptr;
    if (vsync) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    }
    if (!renderer) {
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    }
    if (!renderer) {
        renderer = SDL_CreateRenderer(window, -1, 0);
    }
    return renderer;
}

static SDL_Renderer *create_software(SDL_Window *window, int vsync)
{
    for (int i = 0; i < SDL_GetNumRenderDrivers(); i++) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && SDL_strcmp(info.name, "software") == 0) {
            return SDL_CreateRenderer(window, i, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
        }
    }
    SDL_SetError("SDL has no software renderer");
    return nullptr;
}
