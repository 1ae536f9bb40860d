// Screenshot records: a rectangle of the screenshot canvas written as a PNG file under
// the game directory, optionally with a colour made transparent.
#include "core/fileutil.h"
#include "media/image.h"
#include "render/scene_exec.h"

static void apply_chroma_key(uint8_t *pixels, int count, const int32_t key[3], int32_t tolerance, uint8_t alpha);
static int within(int value, int target, int tolerance);

void scene_execute_screenshot(RenderContext *context, ThreadStreamPack *scene, SceneMode mode)
{
    // Every field is read before any early return, so the stream stays aligned even when nothing
    // is written.
    const char *path = threadstream_unpack_string(scene, nullptr);
    const float x = threadstream_unpack_float(scene);
    const float y = threadstream_unpack_float(scene);
    const float w = threadstream_unpack_float(scene);
    const float h = threadstream_unpack_float(scene);
    const int32_t tolerance = threadstream_unpack_int(scene);
    const int32_t key[3] = {threadstream_unpack_int(scene), threadstream_unpack_int(scene), threadstream_unpack_int(scene)};
    const int32_t alpha = threadstream_unpack_int(scene);
    if (mode == SCENE_MODE_REDRAW || !context->screenshot_canvas || !path || !*path) {
        return;
    }
    // Placement is the same as on the screen, letterbox offsets included.
    PassState pass = {context, 1, 1, context->grid_origin_x, context->grid_origin_y, 0};
    const PlacedRect placed = scene_place_rect(&pass, x, y, w, h);
    // Only what the canvas holds can be read back, whatever rectangle was asked for.
    const SDL_Rect asked = {(int)placed.x, (int)placed.y, (int)placed.w, (int)placed.h};
    const SDL_Rect canvas = {0, 0, context->output_width, context->output_height};
    SDL_Rect rect;
    // For example, asking for {-10,0,100,50} on a 1280x720 canvas reads {0,0,90,50}; a rectangle
    // entirely outside reads nothing.
    if (!SDL_IntersectRect(&asked, &canvas, &rect) || rect.w <= 0 || rect.h <= 0) {
        return;
    }
    // Multiplied in size_t so large rectangles do not overflow int.
    uint8_t *pixels = (uint8_t *)SDL_malloc((size_t)rect.w * (size_t)rect.h * 4);
    if (!pixels) {
        return;
    }
    SDL_SetRenderTarget(context->renderer, context->screenshot_canvas);
    const int read = SDL_RenderReadPixels(context->renderer, &rect, SDL_PIXELFORMAT_ABGR8888, pixels, rect.w * 4);
    scene_select_screen(context);
    if (read == 0) {
        // An alpha of 255 means no keying; any other value is clamped to 0..255 and applied to
        // matching pixels.
        if (alpha != 255) {
            apply_chroma_key(pixels, rect.w * rect.h, key, tolerance, scene_channel(alpha));
        }
        size_t png_len = 0;
        void *png = encode_png(pixels, rect.w, rect.h, 0, 0, &png_len);
        if (png) {
            // Nothing is reported if encoding or writing fails.
            storefile_write_override(context->screenshot_dir, path, png, png_len);
            SDL_free(png);
        }
    }
    SDL_free(pixels);
}

static void apply_chroma_key(uint8_t *pixels, int count, const int32_t key[3], int32_t tolerance, uint8_t alpha)
{
    for (int i = 0; i < count; i++) {
        uint8_t *p = pixels + i * 4;
        // Bytes 0 to 2 of each pixel are compared with the key, and byte 3 receives the new alpha.
        if (within(p[0], key[0], tolerance) && within(p[1], key[1], tolerance) && within(p[2], key[2], tolerance)) {
            p[3] = alpha;
        }
    }
}

// In 64 bits: the key and the tolerance are whatever numbers the game gave.
static int within(int value, int target, int tolerance)
{
    // For example, target 250 with tolerance 10 matches 240..260. A negative tolerance gives an
    // empty range, so nothing matches.
    const int64_t low = (int64_t)target - (int64_t)tolerance;
    const int64_t high = (int64_t)target + (int64_t)tolerance;
    return value >= low && value <= high;
}
