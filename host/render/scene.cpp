#include "render/scene.h"

#include "core/log.h"
#include "loop/frameloop.h"
#include "render/event_pump.h"

static char *screenshot_directory = nullptr;

// The frame budget: without a new scene the render thread waits up to this long for
// one before redrawing, so an idle game never spins the CPU on identical frames.
static const Uint32 IDLE_WAIT_MS = 16;

static int present_newest_scene(RenderContext *context);
static void wait_for_scene(RenderContext *context);
static void execute_command(RenderContext *context, ThreadStreamPack *scene, int32_t tag, SceneMode mode, int *stop);
static void execute_passes(RenderContext *context, ThreadStreamPack *scene, SceneMode mode);
static void execute_pass(RenderContext *context, ThreadStreamPack *scene, SceneMode mode, int take_screenshot);
static void skip_primitive(ThreadStreamPack *scene, int32_t tag);
static void skip_words(ThreadStreamPack *scene, int count);
static void apply_grid(RenderContext *context, ThreadStreamPack *scene);
static void clear_screen(RenderContext *context, uint8_t r, uint8_t g, uint8_t b);
static void background_sleep(RenderContext *context);
static void measure_frame_rate(RenderContext *context);

void draw_init(RenderContext *context, const char *screenshot_dir)
{
    SDL_free(screenshot_directory);
    screenshot_directory = screenshot_dir ? SDL_strdup(screenshot_dir) : nullptr;
    SDL_AtomicSet(&context->grid_set, 0);
}

int draw_iteration(RenderContext *context)
{
    if (!context) {
        return 0;
    }
    wait_for_scene(context);
    event_pump(context);
    SDL_AtomicSet(&atomic_draw_occurred, 1);
    SDL_SetRenderTarget(context->renderer, nullptr);
    const int caught_up = present_newest_scene(context);
    SDL_RenderPresent(context->renderer);
    background_sleep(context);
    context->frame_counter++;
    measure_frame_rate(context);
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

// Older scenes are applied in catch-up mode, the newest in full; with nothing new the
// kept scene is drawn again.
static int present_newest_scene(RenderContext *context)
{
    const int count = threadstreamqueue_getcount(context->scene_queue);
    int caught_up = 0;
    SceneMode mode = SCENE_MODE_REDRAW;
    if (count >= 1) {
        threadstream_free(context->kept_scene);
        context->kept_scene = threadstreamqueue_getitem(context->scene_queue);
        for (int i = 1; i < count; i++) {
            scene_execute(context, context->kept_scene, SCENE_MODE_CATCH_UP);
            threadstream_free(context->kept_scene);
            context->kept_scene = threadstreamqueue_getitem(context->scene_queue);
            caught_up++;
        }
        mode = SCENE_MODE_FULL;
    }
    if (!context->kept_scene) {
        clear_screen(context, 0, 0, 0);
        return caught_up;
    }
    context->needs_clear = 1;
    scene_execute(context, context->kept_scene, mode);
    if (context->needs_clear) {
        clear_screen(context, context->background[0], context->background[1], context->background[2]);
    }
    context->kept_scene->readpos = 0;
    return caught_up;
}

// Waits for the simulation's next scene instead of redrawing the same one in a busy
// loop: presentation is not always paced by the display (virtual X servers, some
// drivers report vsync and do not wait).
static void wait_for_scene(RenderContext *context)
{
    const Uint32 start = SDL_GetTicks();
    while (threadstreamqueue_getcount(context->scene_queue) == 0 && SDL_GetTicks() - start < IDLE_WAIT_MS &&
           SDL_AtomicGet(&atomic_quit_occurred) == 0) {
        SDL_Delay(1);
    }
}

static void execute_command(RenderContext *context, ThreadStreamPack *scene, int32_t tag, SceneMode mode, int *stop)
{
    switch (tag) {
    case SCENE_TAG_NOTHING:
        break;
    case SCENE_TAG_SET_GRID:
        apply_grid(context, scene);
        break;
    case SCENE_TAG_RENDER_PASSES:
        execute_passes(context, scene, mode);
        break;
    case SCENE_TAG_SCREENSHOT:
        threadstream_unpack_buffer(scene, nullptr);
        skip_words(scene, 8);
        break;
    case SCENE_TAG_UNLOAD_SPRITE:
    case SCENE_TAG_OPEN_URL:
    case SCENE_TAG_SYSTEM_CURSOR:
        threadstream_unpack_buffer(scene, nullptr);
        break;
    case SCENE_TAG_SHOW_CURSOR:
        if (mode != SCENE_MODE_REDRAW) {
            SDL_ShowCursor(threadstream_unpack_int(scene) != 0);
        } else {
            skip_words(scene, 1);
        }
        break;
    case SCENE_TAG_FULLSCREEN:
    case SCENE_TAG_WINDOW_SCALE:
    case SCENE_TAG_MOUSE_GRAB:
        skip_words(scene, 1);
        break;
    case SCENE_TAG_PIXEL_ARRAY:
        threadstream_unpack_buffer(scene, nullptr);
        skip_words(scene, 2);
        threadstream_unpack_buffer(scene, nullptr);
        break;
    case SCENE_TAG_SET_CURSOR:
        threadstream_unpack_buffer(scene, nullptr);
        skip_words(scene, 2);
        break;
    default:
        *stop = 1; // a primitive outside a pass or an unknown command ends the scene
        break;
    }
}

static void execute_passes(RenderContext *context, ThreadStreamPack *scene, SceneMode mode)
{
    const int32_t count = threadstream_unpack_int(scene);
    const int32_t take_screenshot = threadstream_unpack_int(scene);
    for (int32_t i = 0; i < count && !threadstream_eos(scene); i++) {
        execute_pass(context, scene, mode, take_screenshot);
    }
}

static void execute_pass(RenderContext *context, ThreadStreamPack *scene, SceneMode mode, int take_screenshot)
{
    int32_t background[4];
    for (int32_t &channel : background) {
        channel = threadstream_unpack_int(scene);
    }
    const char *target = threadstream_unpack_string(scene, nullptr);
    skip_words(scene, 4); // width, height, transient, clear before render
    const int draws_to_screen = target == nullptr;
    if (draws_to_screen && (mode != SCENE_MODE_CATCH_UP || take_screenshot)) {
        context->needs_clear = 0;
        context->background[0] = (uint8_t)background[0];
        context->background[1] = (uint8_t)background[1];
        context->background[2] = (uint8_t)background[2];
        clear_screen(context, context->background[0], context->background[1], context->background[2]);
    }
    while (!threadstream_eos(scene)) {
        const int32_t tag = threadstream_unpack_int(scene);
        if (tag == SCENE_TAG_END_OF_PASS) {
            return;
        }
        skip_primitive(scene, tag);
    }
}

// Field counts of the primitive records, in 4-byte words after the tag.
static void skip_primitive(ThreadStreamPack *scene, int32_t tag)
{
    switch (tag) {
    case SCENE_TAG_SOLID:
    case SCENE_TAG_BORDER:
        skip_words(scene, 12);
        break;
    case SCENE_TAG_SPRITE:
        threadstream_unpack_buffer(scene, nullptr);
        skip_words(scene, 28);
        break;
    case SCENE_TAG_LABEL:
        skip_words(scene, 3);
        threadstream_unpack_buffer(scene, nullptr);
        threadstream_unpack_buffer(scene, nullptr);
        skip_words(scene, 13);
        break;
    case SCENE_TAG_LINE:
        skip_words(scene, 10);
        break;
    default:
        break; // unknown in-pass tags are a single word
    }
}

static void skip_words(ThreadStreamPack *scene, int count)
{
    for (int i = 0; i < count; i++) {
        threadstream_unpack_int(scene);
    }
}

static void apply_grid(RenderContext *context, ThreadStreamPack *scene)
{
    context->grid_origin_x = (int32_t)threadstream_unpack_float(scene);
    context->grid_origin_y = (int32_t)threadstream_unpack_float(scene);
    threadstream_unpack_int(scene); // y direction: the origin alone decides
    context->grid_centred = context->grid_origin_y == (context->landscape ? 360 : 640);
    SDL_AtomicSet(&context->grid_set, 1);
    SDL_AtomicSet(&context->sizes_changed, 1);
}

static void clear_screen(RenderContext *context, uint8_t r, uint8_t g, uint8_t b)
{
    SDL_SetRenderDrawColor(context->renderer, r, g, b, 255);
    SDL_RenderClear(context->renderer);
}

static void background_sleep(RenderContext *context)
{
    if (!SDL_AtomicGet(&context->keyboard_focus) && cvar_renderer_background_sleep != 0) {
        SDL_Delay(cvar_renderer_background_sleep);
    }
}

static void measure_frame_rate(RenderContext *context)
{
    SDL_AtomicSet(&context->render_fps, (int)fps_iteration(&context->fps));
}
