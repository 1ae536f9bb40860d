#include "media/image.h"

#include <SDL.h>
#include <lodepng.h>
#include <physfs.h>

#include <cstdlib>

// The decoder is compiled here, file-local and on SDL's allocator, so that pixels it
// returns are released like every other engine buffer.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ASSERT(x) SDL_assert(x)
#define STBI_MALLOC(sz) SDL_malloc(sz)
#define STBI_REALLOC(p, newsz) SDL_realloc(p, newsz)
#define STBI_FREE(p) SDL_free(p)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

static int image_read(void *user, char *data, int size);
static void image_skip(void *user, int n);
static int image_eof(void *user);
static int png_header_dimensions(PHYSFS_File *file, int *w, int *h);
static int jpeg_huffman_tables_fit(PHYSFS_File *file);
static int huffman_counts_fit(const unsigned char *data, size_t len);
static int jpeg_byte(const unsigned char *data, size_t len, size_t at);

static const stbi_io_callbacks image_callbacks = {image_read, image_skip, image_eof};

void *load_image(const char *path, int *w, int *h)
{
    if (!path) {
        return nullptr;
    }
    PHYSFS_File *file = PHYSFS_openRead(path);
    if (!file) {
        return nullptr;
    }
    int width = 0, height = 0, channels = 0;
    stbi_uc *pixels = jpeg_huffman_tables_fit(file)
                          ? stbi_load_from_callbacks(&image_callbacks, file, &width, &height, &channels, 4)
                          : nullptr;
    PHYSFS_close(file);
    // The decoder answers a BMP of height 0 with an empty buffer: nothing was decoded.
    if (!pixels || width <= 0 || height <= 0) {
        SDL_free(pixels);
        return nullptr;
    }
    if (w) {
        *w = width;
    }
    if (h) {
        *h = height;
    }
    return pixels;
}

int load_image_only_dimensions(const char *path, int *w, int *h)
{
    if (!path) {
        return 0;
    }
    PHYSFS_File *file = PHYSFS_openRead(path);
    if (!file) {
        return 0;
    }
    int width = 0, height = 0, channels = 0;
    int ok = png_header_dimensions(file, &width, &height);
    if (!ok && PHYSFS_seek(file, 0) && jpeg_huffman_tables_fit(file)) {
        ok = stbi_info_from_callbacks(&image_callbacks, file, &width, &height, &channels);
    }
    PHYSFS_close(file);
    if (!ok || width <= 0 || height <= 0) {
        return 0;
    }
    if (w) {
        *w = width;
    }
    if (h) {
        *h = height;
    }
    return 1;
}

int image_file_version(const char *path, int64_t *modtime, int64_t *size)
{
    PHYSFS_Stat stat;
    const int found = path && PHYSFS_stat(path, &stat) != 0;
    *modtime = found ? (int64_t)stat.modtime : -1;
    *size = found ? (int64_t)stat.filesize : -1;
    return found;
}

void free_image(void *pixels)
{
    SDL_free(pixels);
}

void *encode_png(const void *pixels, int w, int h, int out_w, int out_h, size_t *len)
{
    if (len) {
        *len = 0;
    }
    if (!pixels || w <= 0 || h <= 0) {
        return nullptr;
    }
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormatFrom((void *)pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_ABGR8888);
    if (!surface) {
        return nullptr;
    }
    if (out_w > 0 && out_h > 0 && out_w != w && out_h != h) {
        SDL_Surface *scaled = SDL_CreateRGBSurfaceWithFormat(0, out_w, out_h, 32, SDL_PIXELFORMAT_ABGR8888);
        // A plain copy: blending onto the empty surface would change the alpha.
        if (!scaled || SDL_SetSurfaceBlendMode(surface, SDL_BLENDMODE_NONE) != 0 ||
            SDL_UpperBlitScaled(surface, nullptr, scaled, nullptr) != 0) {
            SDL_FreeSurface(scaled);
            SDL_FreeSurface(surface);
            return nullptr;
        }
        SDL_FreeSurface(surface);
        surface = scaled;
    }
    unsigned char *png = nullptr;
    size_t png_len = 0;
    // Always an 8-bit RGBA file: lodepng would otherwise pick a palette or grey form.
    LodePNGState state;
    lodepng_state_init(&state);
    state.encoder.auto_convert = 0;
    state.info_raw.colortype = LCT_RGBA;
    state.info_raw.bitdepth = 8;
    state.info_png.color.colortype = LCT_RGBA;
    state.info_png.color.bitdepth = 8;
    const unsigned error = lodepng_encode(&png, &png_len, (const unsigned char *)surface->pixels, (unsigned)surface->w,
                                          (unsigned)surface->h, &state);
    lodepng_state_cleanup(&state);
    SDL_FreeSurface(surface);
    if (error) {
        free(png);
        SDL_SetError("PNG encoding failed: %s", lodepng_error_text(error));
        return nullptr;
    }
    // lodepng allocates with the C library; callers release engine buffers with SDL_free.
    void *result = SDL_malloc(png_len);
    if (!result) {
        free(png);
        SDL_OutOfMemory();
        return nullptr;
    }
    SDL_memcpy(result, png, png_len);
    free(png);
    if (len) {
        *len = png_len;
    }
    return result;
}

static int image_read(void *user, char *data, int size)
{
    const PHYSFS_sint64 got = PHYSFS_readBytes((PHYSFS_File *)user, data, (PHYSFS_uint64)(size > 0 ? size : 0));
    return got < 0 ? 0 : (int)got;
}

static void image_skip(void *user, int n)
{
    PHYSFS_File *file = (PHYSFS_File *)user;
    const PHYSFS_sint64 position = PHYSFS_tell(file);
    if (position >= 0 && position + n >= 0) {
        PHYSFS_seek(file, (PHYSFS_uint64)(position + n));
    }
}

static int image_eof(void *user)
{
    return PHYSFS_eof((PHYSFS_File *)user);
}

// The decoder's own header reading refuses a PNG larger than a gigabyte decoded, and
// that size is what a caller needs to hear about: a PNG's size is read here directly.
static int png_header_dimensions(PHYSFS_File *file, int *w, int *h)
{
    static const unsigned char start[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    unsigned char header[24];
    if (PHYSFS_readBytes(file, header, sizeof(header)) != (PHYSFS_sint64)sizeof(header) ||
        SDL_memcmp(header, start, sizeof(start)) != 0) {
        return 0;
    }
    const uint32_t width = SDL_SwapBE32(*(const uint32_t *)(const void *)&header[16]);
    const uint32_t height = SDL_SwapBE32(*(const uint32_t *)(const void *)&header[20]);
    if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) {
        return 0;
    }
    *w = (int)width;
    *h = (int)height;
    return 1;
}

// The decoder (stb_image 2.27) trusts the code counts of a JPEG Huffman table: it writes
// as many symbols as the sixteen counts add up to into tables that hold 256, so a table
// whose counts add up past 256 writes past them (the header query reads the tables too).
// Such a JPEG is refused before the decoder sees it. Answers 1 for a file that is not a
// JPEG; the file is left at its start.
static int jpeg_huffman_tables_fit(PHYSFS_File *file)
{
    unsigned char start[2];
    const int is_jpeg = PHYSFS_readBytes(file, start, 2) == 2 && start[0] == 0xFF && (start[1] == 0xD8 || start[1] == 0xFF);
    int fits = 1;
    if (is_jpeg) {
        const PHYSFS_sint64 length = PHYSFS_fileLength(file);
        unsigned char *data = length > 0 && PHYSFS_seek(file, 0) ? (unsigned char *)SDL_malloc((size_t)length) : nullptr;
        fits = data && PHYSFS_readBytes(file, data, (PHYSFS_uint64)length) == length &&
               huffman_counts_fit(data, (size_t)length);
        SDL_free(data);
    }
    return PHYSFS_seek(file, 0) && fits;
}

// Every "FF C4" of the data is taken for a table segment's marker wherever it stands, so
// no table the decoder could read escapes the check; bytes past the end read as zero, as
// the decoder reads them. Real files hold a handful of tables: data that makes the walk
// take more steps than that bound is refused too.
static int huffman_counts_fit(const unsigned char *data, size_t len)
{
    size_t steps_left = len + 65536;
    for (size_t at = 1; at < len; at++) {
        if (data[at] != 0xC4 || data[at - 1] != 0xFF) {
            continue;
        }
        size_t pos = at + 3;
        int64_t left = (int64_t)(jpeg_byte(data, len, at + 1) << 8 | jpeg_byte(data, len, at + 2)) - 2;
        while (left > 0 && pos < len) {
            const int table_class = data[pos];
            if ((table_class >> 4) > 1 || (table_class & 15) > 3) {
                break; // the decoder stops at a bad table class
            }
            if (steps_left == 0) {
                return 0;
            }
            steps_left--;
            int symbols = 0;
            for (size_t i = 1; i <= 16; i++) {
                symbols += jpeg_byte(data, len, pos + i);
            }
            if (symbols > 256) {
                return 0;
            }
            pos += 17 + (size_t)symbols;
            left -= 17 + symbols;
        }
    }
    return 1;
}

static int jpeg_byte(const unsigned char *data, size_t len, size_t at)
{
    return at < len ? data[at] : 0;
}
