/*
 * Builds and tears down the render context (window, renderer, queues, fallback textures, font and
 * text caches) and derives the geometry that maps the fixed canvas onto the window.
 * render_context_new runs in a fixed order: queues, orientation (which sets the base size), hints,
 * a window sized to fit the display, a renderer chosen through the driver plan, a first black
 * present, device limits, then the fallback resources and finally render_context_update_sizes. Any
 * failure hands the partly built context to render_context_delete. render_context_update_sizes
 * recomputes scale, letterbox and texture scale and bumps sizes_version so the next event batch
 * carries a new snapshot; the recover functions rebuild device textures after a reset.
 */
#include "render/render_context.h"

#include "core/canvas.h"
#include "core/cvar.h"
#include "core/log.h"
#include "core/metadata.h"
#include "core/startuptiming.h"
#include "render/fontatlas.h"
#include "render/render_driver.h"
#include "media/image.h"
#include "render/target_alpha.h"
#include "render/text_cache.h"
#include "render/texture.h"

// Static defaults, matching the defaults passed at registration below.
int32_t cvar_renderer_fullscreen = 0;
int32_t cvar_renderer_borderless = 0;
int32_t cvar_renderer_start_headless = 0;
int32_t cvar_renderer_vsync = 1;
uint32_t cvar_renderer_background_sleep = 50;
char *cvar_renderer_driver = nullptr;

static void choose_orientation(RenderContext *context);
static Uint32 window_flags(void);
static void request_window_size(const RenderContext *context, int *w, int *h);
static void log_render_setup(const RenderContext *context, int requested_w, int requested_h);
static void update_hd_sizes(RenderContext *context);
static float snap_scale(float m, int *scale_number);
static int texture_scale_for(int scale_number, float density);
static void set_window_icon(SDL_Window *window);
static int create_render_resources(RenderContext *context);

int register_renderer_cvars(void)
{
    // Chained with &&, so registration stops at the first failure and returns 0; the variables not
    // reached keep these static values.
    return cvar_register_bool("renderer.fullscreen", "True if we should use the whole display", &cvar_renderer_fullscreen, 0)
        && cvar_register_bool("renderer.borderless", "True if non-fullscreen windows should be borderless", &cvar_renderer_borderless, 0)
        && cvar_register_bool("renderer.start_headless", "True if we shouldn't show a window at startup", &cvar_renderer_start_headless, 0)
        && cvar_register_bool("renderer.vsync", "True if we should sync-to-vblank when presenting", &cvar_renderer_vsync, 1)
        && cvar_register_uint("renderer.background_sleep", "Milliseconds to sleep per frame when in the background (zero to disable, at most 1000)", &cvar_renderer_background_sleep, 50)
        && cvar_register_string("renderer.driver", "SDL render driver to use, e.g. software or opengl (empty: SDL's choice)", &cvar_renderer_driver, "");
}

// Any value can be set (-1 reads as 4294967295), and a sleep of days would stop the
// window from drawing for as long; a second is as long as one background frame waits.
uint32_t render_context_background_sleep_ms(void)
{
    // For example 50 stays 50, while 5000 or 4294967295 becomes 1000.
    return SDL_min(cvar_renderer_background_sleep, (uint32_t)RENDER_BACKGROUND_SLEEP_MAX_MS);
}

RenderContext *render_context_new(EngineSignals *signals)
{
    // calloc zeroes every field, so each early exit can pass the context to render_context_delete
    // with the members not yet made still null.
    RenderContext *context = (RenderContext *)SDL_calloc(1, sizeof(RenderContext));
    if (!context) {
        SDL_OutOfMemory();
        return nullptr;
    }
    context->signals = signals;
    context->scene_queue = threadstreamqueue_create();
    context->event_queue = threadstreamqueue_create();
    if (!context->scene_queue || !context->event_queue) {
        render_context_delete(context);
        return nullptr;
    }
    // Must run before request_window_size, which reads base_width and base_height set here.
    choose_orientation(context);

    const int quality = cvar_game_metadata_scale_quality;
    // A quality outside 0 to 2 falls back to 0: 1 gives "1", 7 gives "0".
    const char quality_hint[2] = {(char)('0' + ((quality >= 0 && quality <= 2) ? quality : 0)), '\0'};
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, quality_hint);

    int requested_w = 0, requested_h = 0;
    request_window_size(context, &requested_w, &requested_h);
    SDL_SetHint(SDL_HINT_RENDER_LINE_METHOD, "3");
    // Prepared before the window exists, because the plan's flags (OpenGL when probed) are part of
    // the window's creation.
    const RenderDriverPlan plan = render_driver_prepare(cvar_renderer_driver);
    context->window = SDL_CreateWindow(cvar_game_metadata_gametitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       requested_w, requested_h, window_flags() | plan.window_flags);
    // The window starts hidden (window_flags always adds SDL_WINDOW_HIDDEN) and is shown only once
    // a renderer exists.
    if (!context->window) {
        render_context_delete(context);
        return nullptr;
    }
    context->window_id = SDL_GetWindowID(context->window);
    // The size actually granted, which may differ from the request; it is only logged.
    SDL_GetWindowSize(context->window, &context->initial_window_width, &context->initial_window_height);
    set_window_icon(context->window);
    startuptiming_mark("window");

    context->renderer = render_driver_create(context->window, cvar_renderer_driver, cvar_renderer_vsync, &plan);
    if (!context->renderer) {
        render_context_delete(context);
        return nullptr;
    }
    if (!cvar_renderer_start_headless) {
        SDL_ShowWindow(context->window);
    }
    // Clears to black and presents once before resources load, so a shown window starts with
    // defined content.
    SDL_SetRenderDrawColor(context->renderer, 0, 0, 0, 255);
    SDL_RenderClear(context->renderer);
    SDL_RenderPresent(context->renderer);
    startuptiming_mark("renderer, first present");

    SDL_RendererInfo info;
    SDL_GetRendererInfo(context->renderer, &info);
    // The software renderer reports 0: it takes any size that fits in memory.
    context->max_texture_width = info.max_texture_width ? info.max_texture_width : TEXTURE_SIZE_LIMIT_UNREPORTED;
    context->max_texture_height = info.max_texture_height ? info.max_texture_height : TEXTURE_SIZE_LIMIT_UNREPORTED;
    // Only a renderer named exactly "software" sets this flag.
    context->truncates_rects = SDL_strcmp(info.name, "software") == 0;
    context->premultiplied_targets = target_alpha_premultiplied_blending(context->renderer);
    // A provisional logical size for the log; render_context_update_sizes replaces it with the
    // base or output size.
    SDL_GetWindowSize(context->window, &context->logical_width, &context->logical_height);
    log_render_setup(context, requested_w, requested_h);
    if (!create_render_resources(context)) {
        render_context_delete(context);
        return nullptr;
    }
    startuptiming_mark("checkerboard, first font");

    // Replaced again by render_context_update_sizes below, which sets the logical size for the
    // chosen mode.
    SDL_RenderSetLogicalSize(context->renderer, context->logical_width, context->logical_height);
    SDL_SetRenderDrawBlendMode(context->renderer, SDL_BLENDMODE_BLEND);
    render_context_update_sizes(context);
    return context;
}

void render_context_update_sizes(RenderContext *context)
{
    // The canvas is sized to the output, so any size change discards it.
    if (context->screenshot_canvas) { // made again at the new output size when next needed
        SDL_DestroyTexture(context->screenshot_canvas);
        context->screenshot_canvas = nullptr;
    }
    // Without HD every size equals the base size, the letterbox is zero and SDL's logical-size
    // scaling fits the canvas to the window.
    if (cvar_game_metadata_hd) {
        update_hd_sizes(context);
    } else {
        context->logical_width = context->output_width = context->window_width = context->base_width;
        context->logical_height = context->output_height = context->window_height = context->base_height;
        context->scale = 1.0f;
        context->texture_scale = 100;
        context->letterbox_x = context->letterbox_y = 0;
        SDL_RenderSetLogicalSize(context->renderer, context->base_width, context->base_height);
    }
    // Bumped on every call, whether or not any size changed; as an unsigned counter it wraps
    // rather than overflows.
    context->sizes_version++;
}

ViewSizes render_context_view_sizes(const RenderContext *context)
{
    // Returned by value, so each event batch holds a copy that later changes to the context cannot
    // alter.
    ViewSizes sizes{};
    sizes.version = context->sizes_version;
    sizes.resizes = context->resize_count;
    sizes.grid_set = context->grid_set;
    sizes.grid_origin_x = context->grid_origin_x;
    sizes.grid_origin_y = context->grid_origin_y;
    sizes.logical_width = context->logical_width;
    sizes.logical_height = context->logical_height;
    sizes.output_width = context->output_width;
    sizes.output_height = context->output_height;
    sizes.window_width = context->window_width;
    sizes.window_height = context->window_height;
    sizes.letterbox_x = context->letterbox_x;
    sizes.letterbox_y = context->letterbox_y;
    sizes.texture_scale = context->texture_scale;
    sizes.scale = context->scale;
    return sizes;
}

void render_context_recover_textures(RenderContext *context)
{
    if (context->checkerboard) {
        SDL_DestroyTexture(context->checkerboard);
    }
    // A failure is logged and recovery carries on, leaving checkerboard null.
    context->checkerboard = texture_create_checkerboard(context->renderer);
    if (!context->checkerboard) {
        log_error("Render", "Failed to recreate the checkerboard fallback texture!");
    }
    // The atlas holds page textures made on the renderer, so it is rebuilt whole rather than kept.
    fontatlas_delete(context->default_font);
    context->default_font = fontatlas_new(context->renderer, "font.ttf");
    if (!context->default_font) {
        log_error("Render", "Failed to recreate the fallback font!");
    }
    // The whole map is dropped; atlases for other font paths are built again as lookup_font asks
    // for them.
    font_map_delete(context->font_map);
    context->font_map = font_map_allocate();
    if (!context->font_map) {
        log_error("Render", "Failed to recreate the font cache!");
    }
    // Cleared along with the fonts its text was laid out with.
    text_cache_clear(context->text_cache);
    texture_map_drop_images(context);
    // Render targets come last, through the same path a targets-only reset takes.
    render_context_recover_render_targets(context);
}

void render_context_recover_render_targets(RenderContext *context)
{
    if (context->screenshot_canvas) {
        SDL_DestroyTexture(context->screenshot_canvas);
        context->screenshot_canvas = nullptr;
    }
    texture_map_drop_render_targets(context);
}

void render_context_delete(RenderContext *context)
{
    if (!context) {
        return;
    }
    // Everything holding textures is released before SDL_DestroyRenderer, and the renderer before
    // its window.
    text_cache_delete(context->text_cache);
    font_map_delete(context->font_map);
    texture_map_delete(context->texture_map);
    cursor_map_delete(context->cursor_map);
    fontatlas_delete(context->default_font);
    if (context->checkerboard) {
        SDL_DestroyTexture(context->checkerboard);
    }
    if (context->screenshot_canvas) {
        SDL_DestroyTexture(context->screenshot_canvas);
    }
    if (context->renderer) {
        SDL_DestroyRenderer(context->renderer);
    }
    if (context->window) {
        SDL_DestroyWindow(context->window);
    }
    // The kept scene goes back to its pool, and the queues are unreferenced rather than freed.
    threadstream_free(context->kept_scene);
    SDL_free(context->screenshot_dir);
    threadstreamqueue_unref(context->scene_queue);
    threadstreamqueue_unref(context->event_queue);
    SDL_free(context);
}

// Step 12 of creation: the fallbacks and maps that drawing relies on. The texture map
// record exists from here on (its buckets come with the first lookup), so size queries
// from the simulation thread always find its lock.
static int create_render_resources(RenderContext *context)
{
    // All four are made before one check; on failure the ones that did succeed are left for
    // render_context_delete to free.
    context->checkerboard = texture_create_checkerboard(context->renderer);
    context->texture_map = texture_map_allocate();
    context->font_map = font_map_allocate();
    context->text_cache = text_cache_new(TEXT_CACHE_MAX_BYTES, TEXT_CACHE_MAX_ENTRIES);
    if (!context->checkerboard || !context->texture_map || !context->font_map || !context->text_cache) {
        return 0;
    }
    // Made after the font map; without a default font creation fails, since lookup_font falls back
    // to it.
    context->default_font = fontatlas_new(context->renderer, "font.ttf");
    return context->default_font != nullptr;
}

// A missing or broken icon is no reason to stop.
static void set_window_icon(SDL_Window *window)
{
    if (!cvar_game_metadata_icon || !*cvar_game_metadata_icon) {
        return;
    }
    int w = 0, h = 0;
    // An empty or null icon name was already skipped above; an unreadable image is skipped here
    // too.
    void *pixels = load_image(cvar_game_metadata_icon, &w, &h);
    if (!pixels) {
        return;
    }
    // The surface borrows the pixels without copying, with a pitch of 4 bytes per pixel, so it is
    // freed before free_image releases them.
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_ABGR8888);
    if (surface) {
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }
    free_image(pixels);
}

static void choose_orientation(RenderContext *context)
{
    // Anything but exactly "portrait", null included, counts as landscape; portrait swaps the
    // canvas width and height.
    const int portrait = cvar_game_metadata_orientation && SDL_strcmp(cvar_game_metadata_orientation, "portrait") == 0;
    SDL_SetHint("SDL_IOS_ORIENTATIONS", portrait ? "Portrait" : "LandscapeRight");
    context->landscape = !portrait;
    context->base_width = portrait ? CANVAS_HEIGHT : CANVAS_WIDTH;
    context->base_height = portrait ? CANVAS_WIDTH : CANVAS_HEIGHT;
    context->logical_width = context->base_width;
    context->logical_height = context->base_height;
    context->scale = 1.0f;
    context->texture_scale = 100;
}

static Uint32 window_flags(void)
{
    // HighDPI is asked for only when both the HD and highdpi settings are on; otherwise the window
    // is fullscreen-desktop or resizable.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (cvar_game_metadata_hd && cvar_game_metadata_highdpi) {
        flags |= SDL_WINDOW_ALLOW_HIGHDPI;
    }
    flags |= cvar_renderer_fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : SDL_WINDOW_RESIZABLE;
    if (cvar_renderer_borderless) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    return flags;
}

// The base size, shrunk to fit display 0 while keeping the canvas's aspect.
static void request_window_size(const RenderContext *context, int *w, int *h)
{
    *w = context->base_width;
    *h = context->base_height;
    SDL_Rect bounds;
    // When the display bounds are unknown the base size is requested unchanged.
    if (SDL_GetDisplayBounds(0, &bounds) != 0) {
        return;
    }
    if (bounds.w <= *w) {
        *w = bounds.w;
        *h = (int)(bounds.w / ((float)context->base_width / (float)context->base_height));
    }
    // For a 1280x720 base on a 1024x768 display: the width step gives 1024x576, and 576 fits in
    // 768, so this step is skipped.
    if (bounds.h <= *h) {
        // The aspect comes from the already shrunk size, so both steps keep the canvas's shape.
        const float aspect = (float)*h / (float)*w;
        *h = bounds.h;
        *w = (int)(bounds.h / aspect);
    }
}

static void log_render_setup(const RenderContext *context, int requested_w, int requested_h)
{
    SDL_RendererInfo info;
    SDL_GetRendererInfo(context->renderer, &info);
    // Read after creation, so the log shows the flags the window actually has.
    const Uint32 flags = SDL_GetWindowFlags(context->window);
    log_info("Render", "SDL video backend: %s", SDL_GetCurrentVideoDriver());
    log_info("Render", "SDL renderer backend: %s", info.name);
    log_info("Render", "Window size: %dx%d (requested %dx%d)", context->initial_window_width,
             context->initial_window_height, requested_w, requested_h);
    log_info("Render", "Fullscreen Desktop mode: %s",
             (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP ? "yes" : "no");
    log_info("Render", "Allow HighDPI: %s", (flags & SDL_WINDOW_ALLOW_HIGHDPI) ? "yes" : "no");
    log_info("Render", "Max texture size: %dx%d (system reported %dx%d)", context->max_texture_width,
             context->max_texture_height, info.max_texture_width, info.max_texture_height);
    log_info("Render", "Logical render size: %dx%d", context->logical_width, context->logical_height);
}

static void update_hd_sizes(RenderContext *context)
{
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(context->window, &ww, &wh);
    SDL_GetRendererOutputSize(context->renderer, &ow, &oh);
    // Output pixels per window point; a zero window width gives 1.
    float density = ww > 0 ? (float)ow / (float)ww : 1.0f;
    // For exactly this output size, in either orientation, a density between 3.3 and 3.5 is
    // treated as 3.
    if (((ow == 1080 && oh == 2338) || (ow == 2338 && oh == 1080)) && density > 3.3f && density < 3.5f) {
        density = 3.0f;
    }
    // The fit scale in window points: a 1280x720 base on 2560x1440 output at density 2 gives
    // min(2, 2) / 2 = 1.
    const float raw = SDL_min((float)ow / context->base_width, (float)oh / context->base_height) / density;
    int scale_number = 100;
    float m = snap_scale(raw, &scale_number);
    static const int allowed[] = {100, 125, 150, 200, 250, 300, 400};
    static const float allowed_scale[] = {1, 1.25f, 1.5f, 2, 2.5f, 3, 4};
    const int cap = cvar_game_metadata_allscreen_max_scale;
    // The cap applies only when it equals one of the allowed numbers; any other cap value leaves
    // the snapped scale as it is.
    if (cvar_game_metadata_allscreen && scale_number > cap) {
        for (int i = 0; i < 7; i++) {
            if (allowed[i] == cap) {
                m = snap_scale(allowed_scale[i], &scale_number);
            }
        }
    }
    // Output pixels per canvas unit: m = 1 at density 2 gives 2.
    context->scale = m * density;
    context->texture_scale = texture_scale_for(scale_number, density);
    context->logical_width = context->base_width;
    context->logical_height = context->base_height;
    context->output_width = ow;
    context->output_height = oh;
    context->window_width = ww;
    context->window_height = wh;
    // Centres the scaled canvas: output width 2800, scale 2 and base width 1280 give (2800 - 2560)
    // / 2 = 120.
    context->letterbox_x = (int32_t)((ow - context->scale * context->base_width) * 0.5f);
    context->letterbox_y = (int32_t)((oh - context->scale * context->base_height) * 0.5f);
    // Drawing then runs in output pixels, so callers apply context->scale and the letterbox
    // themselves.
    SDL_RenderSetLogicalSize(context->renderer, ow, oh);
}

static float snap_scale(float m, int *scale_number)
{
    // Steps ascend, so the loop keeps the largest step not above m: 1.4 gives 1.25 and number 125,
    // 0.3 gives 0.25 and 100; below 0.1, m comes back unchanged with number 100.
    static const float steps[] = {0.1f, 0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 2, 2.5f, 3, 4};
    static const int numbers[] = {100, 100, 100, 100, 100, 125, 150, 200, 250, 300, 400};
    *scale_number = 100;
    if (m < steps[0]) {
        return m;
    }
    float snapped = steps[0];
    for (int i = 0; i < 11; i++) {
        if (m >= steps[i]) {
            snapped = steps[i];
            *scale_number = numbers[i];
        }
    }
    return snapped;
}

static int texture_scale_for(int scale_number, float density)
{
    // Rounds the effective scale down to a band: 125 at density 1.5 gives 187, so 150; 150 at
    // density 2 gives 300, so 300.
    const int v = (int)(scale_number * density);
    if (v < 125) return 100;
    if (v < 150) return 125;
    if (v < 200) return 150;
    if (v < 250) return 200;
    if (v < 300) return 250;
    if (v < 400) return 300;
    return 400;
}
