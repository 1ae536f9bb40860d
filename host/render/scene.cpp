#include "render/scene.h"

#include "core/canvas.h"
#include "core/log.h"
#include "render/event_pump.h"
#include "render/scene_exec.h"
#include "render/texture.h"
#include "stream/scenedebug.h"

// Without a new scene the render thread waits up to one frame for one, then polls
// events and waits again: the window keeps showing the last frame.
static const Uint32 IDLE_WAIT_MS = 16;

// The background sleep ends early once this many scenes wait: they are applied in
// one go when it ends, so the queue never holds more than about this many.
static const int BACKGROUND_BACKLOG_SCENES = 8;

static int take_next_scenes(RenderContext *context, int waiting, int *repeated);
static int scene_repeats(const ThreadStreamPack *kept, const ThreadStreamPack *scene);
static void present_kept_scene(RenderContext *context, SceneMode mode);
static void count_frame(RenderContext *context);
static int frame_must_be_drawn(RenderContext *context);
static void wait_for_scene(RenderContext *context);
static void execute_command(RenderContext *context, ThreadStreamPack *scene, int32_t tag, SceneMode mode, int *stop);
static void apply_grid(RenderContext *context, ThreadStreamPack *scene);
static void apply_fullscreen(RenderContext *context, int32_t enable);
static void apply_window_scale(RenderContext *context, float scale);
static void apply_pixel_array(RenderContext *context, ThreadStreamPack *scene, SceneMode mode);
static void apply_mouse_grab(RenderContext *context, int32_t mode);
static void clear_screen(RenderContext *context, uint8_t r, uint8_t g, uint8_t b);
static void background_sleep(RenderContext *context);

void draw_init(RenderContext *context, const char *screenshot_dir)
{
    SDL_free(context->screenshot_dir);
    context->screenshot_dir = screenshot_dir ? SDL_strdup(screenshot_dir) : nullptr;
    context->grid_set = 0;
}

int draw_iteration(RenderContext *context)
{
    if (!context) {
        return 0;
    }
    wait_for_scene(context);
    const int waiting = threadstreamqueue_getcount(context->scene_queue);
    const int timed = scenedebug_frame_timing() && waiting > 0;
    const double started = timed ? scenedebug_wall_ms() : 0.0;
    event_pump(context);
    SDL_AtomicSet(&context->signals->draw_occurred, 1);
    const int must_draw = frame_must_be_drawn(context);
    if (waiting == 0 && !must_draw) {
        return 0;
    }
    int repeated = 0;
    const int caught_up = take_next_scenes(context, waiting, &repeated);
    if (repeated && !must_draw) {
        // The window already shows this frame: it counts as shown, nothing is drawn.
        count_frame(context);
        return caught_up;
    }
    context->redraw_needed = 0;
    scene_select_screen(context);
    present_kept_scene(context, waiting >= 1 && !repeated ? SCENE_MODE_FULL : SCENE_MODE_REDRAW);
    SDL_RenderPresent(context->renderer);
    if (timed) {
        const double ended = scenedebug_wall_ms();
        scenedebug_log_render_frame(ended - started, ended);
    }
    background_sleep(context);
    count_frame(context);
    return caught_up;
}

void scene_execute(RenderContext *context, ThreadStreamPack *scene, SceneMode mode)
{
    scene->readpos = 8; // past the header
    int stop = 0;
    while (!stop && !threadstream_eos(scene)) {
        execute_command(context, scene, threadstream_unpack_int(scene), mode, &stop);
    }
}

void scene_select_screen(RenderContext *context)
{
    SDL_SetRenderTarget(context->renderer, nullptr);
}

// The oldest waiting scene becomes the kept one, except that scenes beyond the few left
// waiting for the next frames are applied before it in catch-up mode (all of them once
// the simulation has ended). Answers how many were caught up, and sets whether the new
// scene only repeats the kept one: the same bytes past the header, which did nothing
// beyond drawing the screen, with nothing applied between them.
static int take_next_scenes(RenderContext *context, int waiting, int *repeated)
{
    *repeated = 0;
    if (waiting < 1) {
        return 0;
    }
    const int left_waiting = SDL_AtomicGet(&context->signals->quit_occurred) ? 0 : SCENES_LEFT_WAITING;
    int caught_up = 0;
    for (; caught_up < waiting - 1 - left_waiting; caught_up++) {
        ThreadStreamPack *scene = threadstreamqueue_getitem(context->scene_queue);
        scene_execute(context, scene, SCENE_MODE_CATCH_UP);
        threadstream_free(scene);
    }
    ThreadStreamPack *scene = threadstreamqueue_getitem(context->scene_queue);
    *repeated = caught_up == 0 && !context->kept_scene_effects && scene_repeats(context->kept_scene, scene);
    threadstream_free(context->kept_scene);
    context->kept_scene = scene;
    return caught_up;
}

static int scene_repeats(const ThreadStreamPack *kept, const ThreadStreamPack *scene)
{
    return kept && scene && !kept->error && !scene->error && kept->len == scene->len && scene->len >= SCENE_HEADER_BYTES &&
           SDL_memcmp(kept->data + SCENE_HEADER_BYTES, scene->data + SCENE_HEADER_BYTES,
                      (size_t)(scene->len - SCENE_HEADER_BYTES)) == 0;
}

// A new scene runs in full, its effects noted afresh; otherwise the kept one is drawn again.
static void present_kept_scene(RenderContext *context, SceneMode mode)
{
    if (!context->kept_scene) {
        clear_screen(context, 0, 0, 0);
        return;
    }
    if (mode == SCENE_MODE_FULL) {
        context->kept_scene_effects = 0;
    }
    context->needs_clear = 1;
    scene_execute(context, context->kept_scene, mode);
    if (context->needs_clear) {
        clear_screen(context, context->background[0], context->background[1], context->background[2]);
    }
    context->kept_scene->readpos = 0;
}

static void count_frame(RenderContext *context)
{
    context->frame_counter++;
    SDL_AtomicSet(&context->signals->render_fps, (int)fps_iteration(&context->fps));
}

// With no new scene the window keeps what it shows, unless it lost it; start-up frames
// (before the first tick) and the last frame at quitting are drawn all the same.
static int frame_must_be_drawn(RenderContext *context)
{
    EngineSignals *signals = context->signals;
    return context->redraw_needed || SDL_AtomicGet(&signals->first_simulation_iteration) ||
           SDL_AtomicGet(&signals->quit_occurred);
}

// Presentation is not always paced by the display (virtual X servers, drivers that
// report vsync and don't wait), so wait for the simulation's next scene instead.
// Before the first tick there is nothing to wait for: that tick waits for a render frame.
static void wait_for_scene(RenderContext *context)
{
    EngineSignals *signals = context->signals;
    if (SDL_AtomicGet(&signals->quit_occurred) == 0 && SDL_AtomicGet(&signals->first_simulation_iteration) == 0) {
        threadstreamqueue_wait(context->scene_queue, IDLE_WAIT_MS);
    }
}

static void execute_command(RenderContext *context, ThreadStreamPack *scene, int32_t tag, SceneMode mode, int *stop)
{
    const int one_shot = mode != SCENE_MODE_REDRAW;
    if (tag != SCENE_TAG_NOTHING && tag != SCENE_TAG_SET_GRID && tag != SCENE_TAG_RENDER_PASSES) {
        context->kept_scene_effects = 1; // done once per scene, however alike the scenes
    }
    switch (tag) {
    case SCENE_TAG_NOTHING:
        break;
    case SCENE_TAG_SET_GRID:
        apply_grid(context, scene);
        break;
    case SCENE_TAG_RENDER_PASSES:
        scene_execute_passes(context, scene, mode);
        break;
    case SCENE_TAG_SCREENSHOT:
        scene_execute_screenshot(context, scene, mode);
        break;
    case SCENE_TAG_UNLOAD_SPRITE: {
        const char *path = threadstream_unpack_string(scene, nullptr);
        if (one_shot && path && *path) {
            texture_unload(context, path);
        }
        break;
    }
    case SCENE_TAG_SHOW_CURSOR: {
        const int32_t show = threadstream_unpack_int(scene);
        if (one_shot) {
            SDL_ShowCursor(show != 0 ? SDL_ENABLE : SDL_DISABLE);
        }
        break;
    }
    case SCENE_TAG_FULLSCREEN: {
        const int32_t enable = threadstream_unpack_int(scene);
        if (one_shot) {
            apply_fullscreen(context, enable);
        }
        break;
    }
    case SCENE_TAG_WINDOW_SCALE: {
        const float scale = threadstream_unpack_float(scene);
        if (one_shot) {
            apply_window_scale(context, scale);
        }
        break;
    }
    case SCENE_TAG_PIXEL_ARRAY:
        apply_pixel_array(context, scene, mode);
        break;
    case SCENE_TAG_OPEN_URL: {
        const char *url = threadstream_unpack_string(scene, nullptr);
        if (one_shot && url && *url) {
            SDL_OpenURL(url);
        }
        break;
    }
    case SCENE_TAG_SET_CURSOR: {
        const char *path = threadstream_unpack_string(scene, nullptr);
        const int32_t hot_x = threadstream_unpack_int(scene);
        const int32_t hot_y = threadstream_unpack_int(scene);
        if (one_shot) {
            SDL_SetCursor(lookup_cursor(context, path, hot_x, hot_y));
        }
        break;
    }
    case SCENE_TAG_SYSTEM_CURSOR: {
        const char *name = threadstream_unpack_string(scene, nullptr);
        if (one_shot && name) {
            set_system_cursor(context, name);
        }
        break;
    }
    case SCENE_TAG_MOUSE_GRAB: {
        const int32_t grab = threadstream_unpack_int(scene);
        if (one_shot) {
            apply_mouse_grab(context, grab);
        }
        break;
    }
    default:
        *stop = 1; // a primitive outside a pass, or an unknown command, ends the scene
        break;
    }
}

static void apply_grid(RenderContext *context, ThreadStreamPack *scene)
{
    context->grid_origin_x = (int32_t)threadstream_unpack_float(scene);
    context->grid_origin_y = (int32_t)threadstream_unpack_float(scene);
    threadstream_unpack_int(scene); // y direction: the origin alone decides
    context->grid_centred = context->grid_origin_y == (context->landscape ? CANVAS_CENTRE_Y : CANVAS_CENTRE_X);
    context->grid_set = 1;
    context->sizes_version++;
}

static void apply_fullscreen(RenderContext *context, int32_t enable)
{
    if (context->window) {
        SDL_SetWindowFullscreen(context->window, enable ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
}

static void apply_window_scale(RenderContext *context, float scale)
{
    static const float steps[] = {0.25f, 0.5f, 0.75f, 1, 1.25f, 1.5f, 2, 2.5f, 3, 4};
    float snapped = 0.1f;
    for (float step : steps) {
        if (scale >= step) {
            snapped = step;
        }
    }
    if (context->window) {
        SDL_SetWindowSize(context->window, (int)(context->base_width * snapped), (int)(context->base_height * snapped));
        render_context_update_sizes(context);
    }
}

static void apply_pixel_array(RenderContext *context, ThreadStreamPack *scene, SceneMode mode)
{
    const char *name = threadstream_unpack_string(scene, nullptr);
    const int32_t width = threadstream_unpack_int(scene);
    const int32_t height = threadstream_unpack_int(scene);
    int32_t length = 0;
    const void *pixels = threadstream_unpack_buffer(scene, &length);
    if (mode == SCENE_MODE_REDRAW || !name || !*name || !pixels || !texture_pixel_array_size_ok(width, height, length)) {
        return;
    }
    texture_upload_pixels(context, name, width, height, pixels);
}

static void apply_mouse_grab(RenderContext *context, int32_t mode)
{
    static uint32_t invalid_grab_counter = 0;
    if (mode < 0 || mode > 2) {
        log_limited(&invalid_grab_counter, "Engine", LOG_ERROR, "App tried to set an invalid mouse grab value of %d, ignoring", mode);
        return;
    }
    SDL_SetRelativeMouseMode(mode == 2 ? SDL_TRUE : SDL_FALSE);
    if (context->window) {
        SDL_SetWindowGrab(context->window, mode == 1 ? SDL_TRUE : SDL_FALSE);
    }
}

static void clear_screen(RenderContext *context, uint8_t r, uint8_t g, uint8_t b)
{
    SDL_SetRenderDrawColor(context->renderer, r, g, b, 255);
    SDL_RenderClear(context->renderer);
}

// In short steps, so that quitting, regaining focus or a backlog of scenes ends it.
static void background_sleep(RenderContext *context)
{
    EngineSignals *signals = context->signals;
    const Uint32 duration = render_context_background_sleep_ms();
    const Uint32 start = SDL_GetTicks();
    for (Uint32 slept = 0; slept < duration; slept = SDL_GetTicks() - start) {
        if (SDL_AtomicGet(&signals->keyboard_focus) || SDL_AtomicGet(&signals->quit_occurred) ||
            threadstreamqueue_getcount(context->scene_queue) >= BACKGROUND_BACKLOG_SCENES) {
            return;
        }
        SDL_Delay(SDL_min(duration - slept, (Uint32)5));
    }
}
