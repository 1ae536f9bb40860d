#include "media/font.h"

#include <SDL.h>
#include <physfs.h>

#include <cmath>

#include "core/fileutil.h"

// The rasteriser is compiled here, file-local and on SDL's allocator.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_malloc(x, u) ((void)(u), SDL_malloc(x))
#define STBTT_free(x, u) ((void)(u), SDL_free(x))
#define STBTT_assert(x) SDL_assert(x)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

static float font_units(const unsigned char *table, int offset);
static int tables_inside(const unsigned char *data, size_t len, int offset);

Font *font_load(const char *path)
{
    size_t len = 0;
    unsigned char *data = (unsigned char *)loadfile(path, &len);
    if (!data) {
        SDL_SetError("Couldn't load '%s': %s", path, PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
        return nullptr;
    }
    Font *font = (Font *)SDL_calloc(1, sizeof(Font));
    stbtt_fontinfo *info = (stbtt_fontinfo *)SDL_calloc(1, sizeof(stbtt_fontinfo));
    if (!font || !info) {
        SDL_free(font);
        SDL_free(info);
        SDL_free(data);
        SDL_OutOfMemory();
        return nullptr;
    }
    font->data = data;
    font->info = info;
    const int offset = len >= 12 ? stbtt_GetFontOffsetForIndex(data, 0) : -1;
    if (!tables_inside(data, len, offset) || !stbtt_InitFont(info, data, offset) || info->hhea <= 0 ||
        (size_t)info->hhea + 10 > len) {
        font_delete(font);
        SDL_SetError("Font '%s' is bogus or corrupt", path);
        return nullptr;
    }
    font->ascender = font_units(data, info->hhea + 4);
    font->descender = font_units(data, info->hhea + 6);
    font->line_gap = font_units(data, info->hhea + 8);
    if (font->ascender - font->descender <= 0) {
        font_delete(font);
        SDL_SetError("Font '%s' is bogus or corrupt", path);
        return nullptr;
    }
    return font;
}

void font_delete(Font *font)
{
    if (!font) {
        return;
    }
    SDL_free(font->info);
    SDL_free(font->data);
    SDL_free(font);
}

float font_scale(const Font *font, float size)
{
    return size / (font->ascender - font->descender);
}

float font_ascent(const Font *font, float scale)
{
    return font->ascender * scale;
}

float font_line_height(const Font *font, float scale)
{
    return (font->ascender - font->descender + font->line_gap) * scale;
}

int font_glyph_index(const Font *font, uint32_t codepoint)
{
    if (codepoint == 0 || codepoint > 0x10FFFF) {
        return 0;
    }
    return stbtt_FindGlyphIndex(font->info, (int)codepoint);
}

int font_advance_units(const Font *font, int glyph_index)
{
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(font->info, glyph_index, &advance, &bearing);
    return advance;
}

int font_has_kerning(const Font *font)
{
    return font->info->kern != 0 || font->info->gpos != 0;
}

int font_kerning(const Font *font, uint32_t a, uint32_t b)
{
    if (a == 0 || b == 0 || !font_has_kerning(font)) {
        return 0;
    }
    const int first = font_glyph_index(font, a);
    const int second = font_glyph_index(font, b);
    if (first == 0 || second == 0) {
        return 0;
    }
    return stbtt_GetGlyphKernAdvance(font->info, first, second);
}

float font_kerning_advance(const Font *font, uint32_t a, uint32_t b, float scale)
{
    return (float)font_kerning(font, a, b) * scale;
}

// Code points the font has no glyph for (and invalid UTF-8) add nothing.
void font_measure_text(const Font *font, const char *text, float size, float *w, float *h)
{
    const float k = font_scale(font, size);
    const int kerning = font_has_kerning(font);
    float hundredths = 0;
    const char *cursor = text ? text : "";
    uint32_t cp = utf8codepoint(&cursor);
    while (cp != 0) {
        const uint32_t next = utf8codepoint(&cursor);
        const int index = font_glyph_index(font, cp);
        if (index != 0) {
            hundredths += (float)(int)(k * 100 * (float)font_advance_units(font, index));
            if (next != 0 && kerning) {
                hundredths += k * 100 * (float)font_kerning(font, cp, next);
            }
        }
        cp = next;
    }
    if (w) {
        *w = hundredths / 100;
    }
    if (h) {
        *h = (font_line_height(font, k) * 100) / 100;
    }
}

GlyphMetrics font_glyph_metrics(const Font *font, int glyph_index, float scale)
{
    int advance = 0, bearing = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphHMetrics(font->info, glyph_index, &advance, &bearing);
    stbtt_GetGlyphBox(font->info, glyph_index, &x0, &y0, &x1, &y1);
    const double limit = 1 << 30;
    const double left = SDL_clamp(std::floor(x0 * (double)scale), -limit, limit);
    const double top = SDL_clamp(std::floor(-y1 * (double)scale), -limit, limit);
    const double right = SDL_clamp(std::ceil(x1 * (double)scale), -limit, limit);
    const double bottom = SDL_clamp(std::ceil(-y0 * (double)scale), -limit, limit);
    GlyphMetrics m{};
    m.advance = (float)advance * scale;
    m.left_side_bearing = (float)bearing * scale;
    m.x0 = (float)left;
    m.y0 = (float)top;
    m.x1 = (float)right;
    m.y1 = (float)bottom;
    m.w = (int32_t)SDL_min(SDL_max(right - left, 0.0), limit);
    m.h = (int32_t)SDL_min(SDL_max(bottom - top, 0.0), limit);
    return m;
}

int font_rasterise(const Font *font, int glyph_index, float scale, const GlyphMetrics *metrics, uint32_t *pixels)
{
    const size_t count = (size_t)metrics->w * (size_t)metrics->h;
    unsigned char *coverage = (unsigned char *)SDL_calloc(count, 1);
    if (!coverage) {
        SDL_OutOfMemory();
        return 0;
    }
    stbtt_MakeGlyphBitmap(font->info, coverage, metrics->w, metrics->h, metrics->w, scale, scale, glyph_index);
    for (size_t i = 0; i < count; i++) {
        pixels[i] = ((uint32_t)coverage[i] << 24) | 0xFFFFFFu;
    }
    SDL_free(coverage);
    return 1;
}

static float font_units(const unsigned char *table, int offset)
{
    return (float)(int16_t)(uint16_t)((table[offset] << 8) | table[offset + 1]);
}

// stb_truetype trusts the table directory: every table it may read must lie inside the file.
static int tables_inside(const unsigned char *data, size_t len, int offset)
{
    if (offset < 0 || (size_t)offset + 12 > len) {
        return 0;
    }
    const size_t count = ((size_t)data[offset + 4] << 8) | data[offset + 5];
    const size_t directory = (size_t)offset + 12;
    if (directory + count * 16 > len) {
        return 0;
    }
    for (size_t i = 0; i < count; i++) {
        const unsigned char *record = data + directory + i * 16;
        const uint64_t start = ((uint64_t)record[8] << 24) | ((uint64_t)record[9] << 16) | ((uint64_t)record[10] << 8) | record[11];
        const uint64_t length = ((uint64_t)record[12] << 24) | ((uint64_t)record[13] << 16) | ((uint64_t)record[14] << 8) | record[15];
        if (start + length > len) {
            return 0;
        }
    }
    return 1;
}
