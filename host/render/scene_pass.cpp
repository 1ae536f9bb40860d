// Render passes: each draws into the screen, the screenshot canvas or a named render
// target, then its records run; non-transient targets keep a copy of their pixels.
#include "core/log.h"
#include "core/metadata.h"
#include "render/scene_exec.h"
#include "render/target_alpha.h"
#include "render/texture.h"

// Fields are filled in stream order by read_pass_header. A null target means the pass draws to the
// screen, or to the screenshot canvas if it is the last pass of a screenshot scene. The background
// ints are cast straight to bytes for the screen, and go through target_alpha_clear_colour for a
// named target.
struct PassHeader {
    int32_t background[4];
    const char *target;
    int32_t width, height;
    int32_t transient;
    int32_t clear_before_render;
};

static PassHeader read_pass_header(ThreadStreamPack *scene);
static int render_target_side(float pixels, int device_limit);
static SDL_Texture *choose_target(RenderContext *context, const PassHeader *header, int screenshot_pass, TextureEntry **entry);
static SDL_Texture *screenshot_canvas(RenderContext *context);
static SDL_Texture *render_target_texture(RenderContext *context, const PassHeader *header, TextureEntry **entry_out);
static int pass_is_drawn(SceneMode mode, const PassHeader *header, int take_screenshot);
static void clear_target(RenderContext *context, const uint8_t rgba[4]);
static void run_records(PassState *pass, ThreadStreamPack *scene);
static void fill_letterbox(RenderContext *context);
static void save_render_targets(RenderContext *context, TextureEntry **targets, int count);
static void save_render_target(RenderContext *context, TextureEntry *entry);
static void remember_target(TextureEntry **targets, int *count, TextureEntry *entry);

// Each pass reads its header, picks a texture, decides whether it draws, then consumes its records
// up to the end-of-pass tag. Non-transient targets drawn this scene are remembered and read back
// only after the last pass, once the screen is selected again.
void scene_execute_passes(RenderContext *context, ThreadStreamPack *scene, SceneMode mode)
{
    const int32_t count = threadstream_unpack_int(scene);
    const int32_t take_screenshot = threadstream_unpack_int(scene);
    // One slot per pass is enough, because each pass remembers at most one entry and duplicates
    // are skipped.
    TextureEntry **to_save = count > 0 ? (TextureEntry **)SDL_calloc((size_t)count, sizeof(TextureEntry *)) : nullptr;
    if (count > 0 && !to_save) {
        log_error("Render", "Out of memory for render_targets_to_save in render_passes!");
        // Moving the read position to the end discards the rest of the scene, so no later reader
        // starts in the middle of a pass.
        scene->readpos = scene->len;
        return;
    }
    int saved_count = 0;
    SDL_Texture *current = nullptr;
    if (take_screenshot) {
        context->kept_scene_effects = 1;
        screenshot_canvas(context); // made while the screen is selected: a texture created with a
                                    // render target bound comes out unusable on some drivers
    }
    // The loop also stops early if the stream runs out before the announced count.
    for (int32_t i = 0; i < count && !threadstream_eos(scene); i++) {
        const PassHeader header = read_pass_header(scene);
        if (header.target) {
            context->kept_scene_effects = 1; // a target may draw on what it held
        }
        // into_target is 1 for any named pass, and label_run starts zeroed by aggregate
        // initialisation.
        PassState pass = {context, 0, 0, context->grid_origin_x, context->grid_origin_y, header.target != nullptr};
        // The last pass goes to the screenshot canvas even if it names a target. In that case
        // entry stays null, so it is neither saved nor treated as a render target by target_alpha.
        const int screenshot_pass = take_screenshot && i == count - 1;
        TextureEntry *entry = nullptr;
        SDL_Texture *target = choose_target(context, &header, screenshot_pass, &entry);
        // A screen pass draws with a null target, meaning the screen itself. A named pass draws
        // only if its texture exists; a missing entry or a zero size skips it.
        pass.draws = pass_is_drawn(mode, &header, take_screenshot) && (header.target == nullptr || target);
        pass.letterboxed = header.target == nullptr;
        if (pass.draws) {
            // current starts null, which assumes the screen is selected on entry. A first pass to
            // the screen therefore makes no switch.
            if (target != current) {
                SDL_SetRenderTarget(context->renderer, target);
                current = target;
            }
            pass.origin_x = context->grid_origin_x;
            // For a target, y counts up from the bottom row, or from its middle when the grid is
            // centred. For example, with height 720 and no centring, origin_y is 720: y=0 lands on
            // device row 720*scale and y=720 on row 0.
            pass.origin_y = header.target ? (context->grid_centred ? header.height / 2 : header.height)
                                          : context->grid_origin_y;
            // Transient targets are only used within the frame, so they are not read back.
            if (entry && !header.transient) {
                remember_target(to_save, &saved_count, entry);
            }
            if (!header.target) {
                context->needs_clear = 0;
                // The cast keeps the low 8 bits, so a channel of 300 becomes 44; fill_letterbox
                // later reuses the stored colour.
                const uint8_t rgba[4] = {(uint8_t)header.background[0], (uint8_t)header.background[1],
                                         (uint8_t)header.background[2], (uint8_t)header.background[3]};
                SDL_memcpy(context->background, rgba, sizeof context->background);
                clear_target(context, rgba);
            } else if (header.clear_before_render) {
                uint8_t rgba[4];
                target_alpha_clear_colour(header.background, rgba);
                clear_target(context, rgba);
            }
            // The last argument tells target_alpha whether the target's old contents are being
            // drawn on rather than cleared.
            target_alpha_begin_pass(context, entry, header.target && !header.clear_before_render);
        }
        // Records are consumed even when the pass does not draw, so the stream reaches the next
        // pass header.
        run_records(&pass, scene);
        if (pass.draws && header.target) {
            target_alpha_end_pass(context, entry);
        }
        // Bars are drawn after the pass's records with no blending, so they overwrite anything
        // drawn outside the canvas area.
        if (pass.draws && !header.target && !cvar_game_metadata_allscreen) {
            fill_letterbox(context);
        }
    }
    // Screen selection is restored before saving; save_render_target switches targets itself and
    // selects the screen again afterwards.
    scene_select_screen(context);
    save_render_targets(context, to_save, saved_count);
    SDL_free(to_save);
}

void scene_place_point(const PassState *pass, float x, float y, float *dx, float *dy)
{
    // Grid y grows upward, so it is subtracted from the origin. For example, with origin (0,720),
    // scale 1.5 and point (100,20): dx=150 and dy=1050, plus the letterbox offsets on the screen.
    const RenderContext *context = pass->context;
    *dx = (pass->origin_x + x) * context->scale;
    *dy = (pass->origin_y - y) * context->scale;
    if (pass->letterboxed) {
        *dx += (float)context->letterbox_x;
        *dy += (float)context->letterbox_y;
    }
}

PlacedRect scene_place_rect(const PassState *pass, float x, float y, float w, float h)
{
    // With no grid set, every rectangle collapses to an empty one at 0,0.
    if (!pass->context->grid_set) {
        return {0, 0, 0, 0};
    }
    // A negative width moves the left edge to x+w, for example x=10, w=-4 gives left 6. A positive
    // height puts the top edge at y+h, because y grows upward.
    const float left = w < 0 ? x + w : x;
    const float top = h > 0 ? y + h : y;
    PlacedRect rect;
    scene_place_point(pass, left, top, &rect.x, &rect.y);
    rect.w = SDL_fabsf(w) * pass->context->scale;
    rect.h = SDL_fabsf(h) * pass->context->scale;
    return rect;
}

// The read order must match the order in which the scene writer packed these fields.
static PassHeader read_pass_header(ThreadStreamPack *scene)
{
    PassHeader header;
    for (int32_t &channel : header.background) {
        channel = threadstream_unpack_int(scene);
    }
    header.target = threadstream_unpack_string(scene, nullptr);
    header.width = threadstream_unpack_int(scene);
    header.height = threadstream_unpack_int(scene);
    header.transient = threadstream_unpack_int(scene);
    header.clear_before_render = threadstream_unpack_int(scene);
    return header;
}

static SDL_Texture *choose_target(RenderContext *context, const PassHeader *header, int screenshot_pass, TextureEntry **entry)
{
    // The screenshot pass ignores any name and leaves *entry as the caller set it.
    if (screenshot_pass) {
        return screenshot_canvas(context);
    }
    if (!header->target) {
        return nullptr;
    }
    return render_target_texture(context, header, entry);
}

static SDL_Texture *screenshot_canvas(RenderContext *context)
{
    // Created once and kept in the context; later calls return the same texture.
    if (!context->screenshot_canvas) {
        // The canvas's output size (the 1280x720 canvas itself unless the engine scales
        // it), not the window's: passes draw in those coordinates.
        context->screenshot_canvas = SDL_CreateTexture(context->renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET,
                                                       context->output_width, context->output_height);
    }
    return context->screenshot_canvas;
}

// A named pass draws into a render target of its size in device pixels; a target that
// lost its texture (reset, unload) comes back with its saved pixels.
static SDL_Texture *render_target_texture(RenderContext *context, const PassHeader *header, TextureEntry **entry_out)
{
    // An unknown name yields no texture, so the pass does not draw.
    TextureEntry *entry = lookup_texture_no_fallback(context, header->target);
    *entry_out = entry;
    if (!entry) {
        return nullptr;
    }
    int max_w = 0, max_h = 0;
    texture_size_limit(context, &max_w, &max_h);
    // Logical size times scale: a 320-wide target at scale 2 becomes 640 device pixels.
    const int w = render_target_side(header->width * context->scale, max_w);
    const int h = render_target_side(header->height * context->scale, max_h);
    // A texture of another kind or size is dropped together with its saved copy, since those
    // pixels belong to the old size.
    const int reusable = entry->kind == TEXTURE_KIND_RENDER_TARGET && entry->width == w && entry->height == h;
    if (entry->texture && !reusable) {
        texture_entry_drop(context, entry);
        texture_entry_free_saved(context, entry);
    }
    // A zero side creates nothing and returns null, so the pass is skipped.
    if (!entry->texture && w > 0 && h > 0) {
        SDL_Texture *texture = texture_create(context->renderer, SDL_TEXTUREACCESS_TARGET, w, h);
        if (texture) {
            texture_entry_set(context, entry, texture, TEXTURE_KIND_RENDER_TARGET, w, h);
            // Saved pixels are uploaded only when they cover w*h*4 bytes. That holds when the
            // texture was lost but its size is unchanged.
            if (entry->saved && entry->saved_capacity >= (uint32_t)(w * h * 4)) {
                texture_update(texture, nullptr, entry->saved, w * 4);
                log_spam("Render", "Reuploaded render target '%s' after device reset", header->target);
            }
        }
    }
    return entry->texture;
}

// Catch-up scenes skip what only the screen would show; a scene that takes a
// screenshot is drawn whole, transient targets included, so the picture is complete.
static int pass_is_drawn(SceneMode mode, const PassHeader *header, int take_screenshot)
{
    // In catch-up mode without a screenshot, screen passes and transient targets that clear first
    // are skipped. Every other named target still draws, so kept target contents stay current.
    if (mode != SCENE_MODE_CATCH_UP || take_screenshot) {
        return 1;
    }
    const int to_screen = header->target == nullptr;
    if ((to_screen || header->clear_before_render) && header->transient) {
        return 0;
    }
    if (to_screen && !take_screenshot) {
        return 0;
    }
    return 1;
}

static void clear_target(RenderContext *context, const uint8_t rgba[4])
{
    // The blend mode and draw colour stay set after return; later drawing sets its own.
    SDL_SetRenderDrawBlendMode(context->renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(context->renderer, rgba[0], rgba[1], rgba[2], rgba[3]);
    SDL_RenderClear(context->renderer);
}

static void run_records(PassState *pass, ThreadStreamPack *scene)
{
    // Any tag other than end-of-pass is one record, and scene_draw_record must consume exactly its
    // fields.
    while (!threadstream_eos(scene)) {
        const int32_t tag = threadstream_unpack_int(scene);
        if (tag == SCENE_TAG_END_OF_PASS) {
            return;
        }
        scene_draw_record(pass, scene, tag);
    }
}

static void fill_letterbox(RenderContext *context)
{
    const int lx = context->letterbox_x, ly = context->letterbox_y;
    // With neither offset positive there is no letterbox to fill.
    if (lx <= 0 && ly <= 0) {
        return;
    }
    const int ow = context->output_width, oh = context->output_height;
    // The bars are left, top, right and bottom. For example, with 1920x1080 output, lx=240 and
    // ly=0, the bars span 0..240 and 1680..1920, and the top and bottom bars have zero height.
    const SDL_FRect bars[4] = {{0, 0, (float)lx, (float)oh},
                               {0, 0, (float)ow, (float)ly},
                               {(float)(ow - lx), 0, (float)lx, (float)oh},
                               {0, (float)(oh - ly), (float)ow, (float)ly}};
    SDL_SetRenderDrawBlendMode(context->renderer, SDL_BLENDMODE_NONE);
    // Alpha is forced to 255 so the bars are opaque whatever the background alpha.
    SDL_SetRenderDrawColor(context->renderer, context->background[0], context->background[1], context->background[2], 255);
    SDL_RenderFillRectsF(context->renderer, bars, 4);
}

static void remember_target(TextureEntry **targets, int *count, TextureEntry *entry)
{
    // A target drawn by several passes is listed, and so saved, once.
    for (int i = 0; i < *count; i++) {
        if (targets[i] == entry) {
            return;
        }
    }
    targets[(*count)++] = entry;
}

static void save_render_targets(RenderContext *context, TextureEntry **targets, int count)
{
    for (int i = 0; i < count; i++) {
        save_render_target(context, targets[i]);
    }
}

// Non-transient targets are read back so they survive device resets; doing this every
// frame is costly, hence the warning.
static void save_render_target(RenderContext *context, TextureEntry *entry)
{
    // These counters persist across all calls and let log_limited throttle repeated errors.
    static uint32_t out_of_memory_counter = 0;
    static uint32_t read_failure_counter = 0;
    // The warning fires once per entry, when it was also saved in the previous frame. The "pixel"
    // entry is exempt.
    if (SDL_strcmp(entry->name, "pixel") != 0 && entry->last_drawn_frame + 1 == context->frame_counter &&
        !entry->consecutive_warning_given) {
        log_warn("Render", "* WARNING: You are rendering to a non-transient render target multiple");
        log_warn("Render", "frames in a row. This is a performance hit. If you intend to draw to a");
        log_warn("Render", "render target that is only used later in the same frame, mark it as");
        log_warn("Render", "transient ~outputs[:%s].transient! # sets render_target transient = true~ (so we know NOT to cache it).", entry->name);
        log_warn("Render", "If you have recently reset your game via $zif.reset, then ignore this warning.");
        log_warn("Render", "Render target's name: '%s'", entry->name);
        entry->consecutive_warning_given = 1;
    }
    entry->last_drawn_frame = context->frame_counter;
    // Four bytes per pixel for ABGR8888, matching the row pitch of width*4 used in the read below.
    if (!texture_entry_reserve_saved(context, entry, (uint32_t)(entry->width * entry->height * 4))) {
        log_limited(&out_of_memory_counter, "Render", LOG_ERROR, "Out of memory for render target '%s'! Can't save a managed copy!", entry->name);
        return;
    }
    SDL_SetRenderTarget(context->renderer, entry->texture);
    const int read = SDL_RenderReadPixels(context->renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, entry->saved, entry->width * 4);
    scene_select_screen(context);
    if (read != 0) {
        log_limited(&read_failure_counter, "Render", LOG_ERROR, "Failed to read pixels for render target '%s'! Can't save a managed copy! (%s)", entry->name, SDL_GetError());
        // A failed read frees the copy, so render_target_texture has nothing stale to reupload.
        texture_entry_free_saved(context, entry);
    }
}

// A side in device pixels; 0 (no texture) past the largest texture the device takes, NaN
// included. Never past 16384 either, so that width * height * 4 (the saved copy) fits
// 32 bits whatever the device reports.
static int render_target_side(float pixels, int device_limit)
{
    // For example, with a device limit of 8192, 9000 pixels gives 0 and 640.7 gives 640. NaN fails
    // both comparisons and gives 0.
    const int limit = SDL_min(device_limit, (int)TEXTURE_SIZE_LIMIT_UNREPORTED);
    return pixels > 0 && pixels <= (float)limit ? (int)pixels : 0;
}
