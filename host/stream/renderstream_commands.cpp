/*
 * Writes top-level scene commands. Each function asks renderstream_command_pack for the pack that
 * suits where the writer stands, then writes the command's tag and its fields in a fixed order
 * that the renderer reads back. Texts go through pack_text, which turns a pointer and a length
 * into a buffer field. The pixel array command instead reserves its buffer and lets the caller's
 * fill callback write the pixels in place.
 */
#include "stream/renderstream_commands.h"

#include "stream/renderstream.h"

static int pack_text(ThreadStreamPack *pack, const char *text, size_t len);

void renderstream_screenshot(const char *path, size_t path_len, float x, float y, float w, float h, int32_t tolerance,
                             int32_t r, int32_t g, int32_t b, int32_t a)
{
    ThreadStreamPack *pack = renderstream_command_pack();
    // With no current scene, or one that has already failed, the screenshot is not recorded.
    if (!pack) {
        return;
    }
    threadstream_pack_int(pack, SCENE_TAG_SCREENSHOT);
    pack_text(pack, path, path_len);
    threadstream_pack_float(pack, x);
    threadstream_pack_float(pack, y);
    threadstream_pack_float(pack, w);
    threadstream_pack_float(pack, h);
    threadstream_pack_int(pack, tolerance);
    threadstream_pack_int(pack, r);
    threadstream_pack_int(pack, g);
    threadstream_pack_int(pack, b);
    threadstream_pack_int(pack, a);
}

void renderstream_set_grid(float origin_x, float origin_y, int32_t y_direction)
{
    ThreadStreamPack *pack = renderstream_command_pack();
    threadstream_pack_int(pack, SCENE_TAG_SET_GRID);
    threadstream_pack_float(pack, origin_x);
    threadstream_pack_float(pack, origin_y);
    threadstream_pack_int(pack, y_direction);
}

void renderstream_unload_sprite(const char *path, size_t len)
{
    ThreadStreamPack *pack = renderstream_command_pack();
    threadstream_pack_int(pack, SCENE_TAG_UNLOAD_SPRITE);
    pack_text(pack, path, len);
}

void renderstream_show_cursor(int show)
{
    ThreadStreamPack *pack = renderstream_command_pack();
    threadstream_pack_int(pack, SCENE_TAG_SHOW_CURSOR);
    threadstream_pack_int(pack, show ? 1 : 0);
}

void renderstream_fullscreen(int enable)
{
    ThreadStreamPack *pack = renderstream_command_pack();
    threadstream_pack_int(pack, SCENE_TAG_FULLSCREEN);
    threadstream_pack_int(pack, enable ? 1 : 0);
}

void renderstream_window_scale(float scale)
{
    ThreadStreamPack *pack = renderstream_command_pack();
    threadstream_pack_int(pack, SCENE_TAG_WINDOW_SCALE);
    threadstream_pack_float(pack, scale);
}

void renderstream_open_url(const char *url, size_t len)
{
    ThreadStreamPack *pack = renderstream_command_pack();
    threadstream_pack_int(pack, SCENE_TAG_OPEN_URL);
    pack_text(pack, url, len);
}

void renderstream_set_cursor(const char *path, size_t len, int32_t hot_x, int32_t hot_y)
{
    ThreadStreamPack *pack = renderstream_command_pack();
    threadstream_pack_int(pack, SCENE_TAG_SET_CURSOR);
    pack_text(pack, path, len);
    threadstream_pack_int(pack, hot_x);
    threadstream_pack_int(pack, hot_y);
}

void renderstream_system_cursor(const char *name, size_t len)
{
    ThreadStreamPack *pack = renderstream_command_pack();
    threadstream_pack_int(pack, SCENE_TAG_SYSTEM_CURSOR);
    pack_text(pack, name, len);
}

void renderstream_mouse_grab(int32_t mode)
{
    ThreadStreamPack *pack = renderstream_command_pack();
    threadstream_pack_int(pack, SCENE_TAG_MOUSE_GRAB);
    threadstream_pack_int(pack, mode);
}

int renderstream_pixel_array_size(int32_t width, int32_t height, uint64_t *bytes)
{
    if (width < 0 || height < 0) {
        return 0;
    }
    *bytes = (uint64_t)width * (uint64_t)height * 4; // at most 2^64 / 4: no overflow in 64 bits
    // The limit matches the one pack_text puts on text lengths, so the byte count fits the int32
    // length field: 2000 by 2000 pixels gives 16000000 bytes, which is accepted.
    return *bytes <= (uint64_t)INT32_MAX - 8;
}

int renderstream_pixel_array(const char *name, size_t name_len, int32_t width, int32_t height, PixelFill fill, void *data)
{
    uint64_t bytes = 0;
    if (!renderstream_pixel_array_size(width, height, &bytes)) {
        return 0;
    }
    ThreadStreamPack *pack = renderstream_command_pack();
    if (!pack) {
        // The sizes were valid, so 1 is returned even though no scene took the pixels.
        return 1;
    }
    threadstream_pack_int(pack, SCENE_TAG_PIXEL_ARRAY);
    pack_text(pack, name, name_len);
    threadstream_pack_int(pack, width);
    threadstream_pack_int(pack, height);
    // The pixel buffer is laid out as threadstream_pack_buffer would write it.
    if (!threadstream_claim_space(pack, bytes + 5)) {
        return 1;
    }
    uint8_t *dst = pack->data + pack->len;
    const int32_t n = (int32_t)bytes;
    SDL_memcpy(dst, &n, sizeof n);
    // The callback receives a pixel count, not a byte count: 3 by 1 pixels gives 12 bytes and a
    // count of 3.
    fill((uint32_t *)(void *)(dst + 4), bytes / 4, data);
    dst[4 + bytes] = 0;
    // Rounds up to the next multiple of 4 so the following record stays word-aligned: from len 16
    // with 12 pixel bytes, 16 + 12 + 5 = 33 becomes 36.
    pack->len = (pack->len + bytes + 5 + 3) & ~(uint64_t)3;
    return 1;
}

static int pack_text(ThreadStreamPack *pack, const char *text, size_t len)
{
    // A null text is written as a null buffer, which has length -1 in the scene format.
    if (!text) {
        return threadstream_pack_buffer(pack, nullptr, 0);
    }
    if (len > (size_t)INT32_MAX - 8) {
        if (pack) {
            pack->error = 1; // a field left out would misalign the rest of the scene
        }
        return 0;
    }
    return threadstream_pack_buffer(pack, text, (int32_t)len);
}
