#include "render/render_driver.h"

#include <X11/Xlib.h>

#include "core/log.h"

static const int GL_RENDERER_NAME = 0x1F01; // GL_RENDERER, for glGetString

static int probes_gl(const char *driver);
static int gl_known_software(char *reason, size_t size);
static int x_server_renders_directly(void);
static void prefer_framebuffer_presents(void);
static void probe_gl_renderer(SDL_Window *window, char *name, size_t size);
static SDL_Renderer *create_with_fallbacks(SDL_Window *window, int vsync);
static SDL_Renderer *create_software(SDL_Window *window, int vsync);

RenderDriverPlan render_driver_prepare(const char *driver)
{
    RenderDriverPlan plan = {};
    if (driver && SDL_strcmp(driver, "software") == 0) {
        prefer_framebuffer_presents();
    }
    if (driver && *driver) {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, driver);
    }
    // Batching stays on even when a driver is named through the hint.
    SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
    if (probes_gl(driver) && gl_known_software(plan.reason, sizeof(plan.reason))) {
        plan.software_known = 1;
        prefer_framebuffer_presents();
        return plan;
    }
    // Video drivers without OpenGL (the headless one) refuse OpenGL windows.
    if (!probes_gl(driver) || SDL_GL_LoadLibrary(nullptr) != 0) {
        return plan;
    }
    SDL_GL_UnloadLibrary();
    plan.window_flags = SDL_WINDOW_OPENGL;
    return plan;
}

SDL_Renderer *render_driver_create(SDL_Window *window, const char *driver, int vsync, const RenderDriverPlan *plan)
{
    if (plan->software_known) {
        SDL_Renderer *renderer = create_software(window, vsync);
        if (renderer) {
            log_info("Render", "Using the software renderer: %s, so OpenGL could only draw on the CPU, slower than "
                     "SDL's own (set renderer.driver to opengl to use it anyway).", plan->reason);
            return renderer;
        }
        log_warn("Render", "The software renderer failed (%s); trying SDL's choice.", SDL_GetError());
    }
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

// Told without loading any OpenGL driver, which costs more than the rest of start-up
// together: Mesa is told to rasterize in software, or the X server offers no direct
// rendering (a virtual or remote display), which leaves only CPU or indirect GLX.
static int gl_known_software(char *reason, size_t size)
{
    const char *forced = SDL_getenv("LIBGL_ALWAYS_SOFTWARE");
    if (forced && *forced && SDL_strcmp(forced, "0") != 0 && SDL_strcasecmp(forced, "false") != 0) {
        SDL_strlcpy(reason, "LIBGL_ALWAYS_SOFTWARE is set", size);
        return 1;
    }
    const char *video = SDL_GetCurrentVideoDriver();
    if (video && SDL_strcmp(video, "x11") == 0 && !x_server_renders_directly()) {
        SDL_strlcpy(reason, "the X server offers no direct rendering (no DRI2, DRI3 or NV-GLX)", size);
        return 1;
    }
    return 0;
}

// Unknown (no connection) counts as direct: the GL probe decides then.
static int x_server_renders_directly(void)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        return 1;
    }
    static const char *const extensions[] = {"DRI3", "DRI2", "NV-GLX"};
    int direct = 0;
    for (const char *name : extensions) {
        int opcode = 0, first_event = 0, first_error = 0;
        direct = direct || XQueryExtension(display, name, &opcode, &first_event, &first_error);
    }
    XCloseDisplay(display);
    return direct;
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
