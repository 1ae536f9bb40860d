/*
 * Wraps a FreeType face loaded from a game file to give text layout its numbers. font_load keeps
 * the file bytes, the library and the face alive together, along with the hhea ascender, descender
 * and line gap, plus a copy of the GPOS table when that table has pair adjustments. A size maps to
 * a scale in pixels per font unit, and the measuring, metrics and kerning functions multiply that
 * scale into unscaled font-unit values. font_glyph_metrics derives a glyph's pixel box from its
 * outline, and font_rasterise fills a buffer of that box's size. Glyph calls load into the face's
 * single glyph slot, so calls on one font must not overlap.
 */
#include "media/font.h"

#include <SDL.h>
#include <physfs.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <cmath>

#include "core/fileutil.h"
#include "media/fontkerning.h"

static Font *refuse(Font *font, const char *path);
static unsigned char *load_gpos(FT_Face face, size_t *len);
static int load_outline(const Font *font, int glyph_index);

// FreeType parses everything the game's font file holds, checking every offset it
// follows; a font it cannot open, or one without horizontal metrics, is refused here.
Font *font_load(const char *path)
{
    size_t len = 0;
    // The Font owns data. FreeType reads the face from this memory for its whole life, so it is
    // freed only in font_delete, after the face.
    unsigned char *data = (unsigned char *)loadfile(path, &len);
    if (!data) {
        SDL_SetError("Couldn't load '%s': %s", path, PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
        return nullptr;
    }
    // calloc zeroes every pointer, so font_delete can clean up a partly built font at any failure
    // below.
    Font *font = (Font *)SDL_calloc(1, sizeof(Font));
    if (!font) {
        SDL_free(data);
        SDL_OutOfMemory();
        return nullptr;
    }
    font->data = data;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        font_delete(font);
        SDL_SetError("Couldn't start the font rasteriser for '%s'", path);
        return nullptr;
    }
    font->library = library;
    // Files over INT32_MAX bytes are refused before the length is cast to FT_Long.
    if (len > (size_t)INT32_MAX || FT_New_Memory_Face(library, data, (FT_Long)len, 0, &face) != 0) {
        return refuse(font, path);
    }
    font->face = face;
    const TT_HoriHeader *hhea = (const TT_HoriHeader *)FT_Get_Sfnt_Table(face, FT_SFNT_HHEA);
    // A font whose ascender minus descender is not positive is refused, because font_scale divides
    // by that value.
    if (!FT_IS_SCALABLE(face) || !hhea || hhea->Ascender - hhea->Descender <= 0) {
        return refuse(font, path);
    }
    font->ascender = hhea->Ascender;
    font->descender = hhea->Descender;
    font->line_gap = hhea->Line_Gap;
    // A missing GPOS, or one without pairs, is not an error: gpos stays null and kerning falls
    // back to the kern table.
    font->gpos = load_gpos(face, &font->gpos_len);
    return font;
}

void font_delete(Font *font)
{
    if (!font) {
        return;
    }
    // The face is released before the library that created it.
    if (font->face) {
        FT_Done_Face(font->face);
    }
    if (font->library) {
        FT_Done_FreeType(font->library);
    }
    SDL_free(font->gpos);
    SDL_free(font->data);
    SDL_free(font);
}

float font_scale(const Font *font, float size)
{
    // Example: size 32 with ascender 800 and descender -200 gives 32 / 1000 = 0.032 pixels per
    // unit.
    return size / (font->ascender - font->descender);
}

float font_ascent(const Font *font, float scale)
{
    return font->ascender * scale;
}

float font_line_height(const Font *font, float scale)
{
    // With those numbers and a line gap of 90, the line height is (800 + 200 + 90) * 0.032 =
    // 34.88.
    return (font->ascender - font->descender + font->line_gap) * scale;
}

int font_glyph_index(const Font *font, uint32_t codepoint)
{
    // NUL and values past U+10FFFF map to glyph 0, the missing glyph.
    if (codepoint == 0 || codepoint > 0x10FFFF) {
        return 0;
    }
    return (int)FT_Get_Char_Index(font->face, codepoint);
}

int font_advance_units(const Font *font, int glyph_index)
{
    FT_Fixed advance = 0;
    // FT_LOAD_NO_SCALE gives the advance in font units, and a failed lookup counts as 0.
    if (FT_Get_Advance(font->face, (FT_UInt)glyph_index, FT_LOAD_NO_SCALE, &advance) != 0) {
        return 0;
    }
    return (int)advance;
}

int font_has_kerning(const Font *font)
{
    return font->gpos != nullptr || FT_HAS_KERNING(font->face);
}

// Pair adjustments in GPOS win over the older kern table, as in most shaping.
int font_kerning(const Font *font, uint32_t a, uint32_t b)
{
    if (a == 0 || b == 0 || !font_has_kerning(font)) {
        return 0;
    }
    const int first = font_glyph_index(font, a);
    const int second = font_glyph_index(font, b);
    // If either character has no glyph, there is no adjustment.
    if (first == 0 || second == 0) {
        return 0;
    }
    if (font->gpos) {
        // When a GPOS copy exists it alone answers, even for pairs it holds no entry for.
        return fontkerning_gpos_pair(font->gpos, font->gpos_len, first, second);
    }
    FT_Vector kerning{};
    // FT_KERNING_UNSCALED keeps the kern table's answer in font units, matching the GPOS path.
    if (FT_Get_Kerning(font->face, (FT_UInt)first, (FT_UInt)second, FT_KERNING_UNSCALED, &kerning) != 0) {
        return 0;
    }
    return (int)kerning.x;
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
        // The next code point is read ahead so kerning can pair each glyph with the one after it.
        const uint32_t next = utf8codepoint(&cursor);
        const int index = font_glyph_index(font, cp);
        if (index != 0) {
            // Each advance is cut to whole hundredths of a pixel before it is added, while kerning
            // is added unrounded. For example, 0.032 * 100 * 557 = 1782.4 adds 1782.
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
    // Height is always one line's height, even for empty text.
    if (h) {
        *h = (font_line_height(font, k) * 100) / 100;
    }
}

GlyphMetrics font_glyph_metrics(const Font *font, int glyph_index, float scale)
{
    GlyphMetrics m{};
    // A glyph without an outline gets only its scaled advance, and its box stays zero.
    if (!load_outline(font, glyph_index)) {
        m.advance = (float)font_advance_units(font, glyph_index) * scale;
        return m;
    }
    const FT_GlyphSlot slot = font->face->glyph;
    FT_BBox box{};
    FT_Outline_Get_CBox(&slot->outline, &box);
    // An outline with no points gets a zero box, whatever the CBox call reported.
    if (slot->outline.n_points == 0) {
        box = FT_BBox{};
    }
    // Font y grows upward, so -yMax is the top edge in downward pixel rows. Edges round outward to
    // whole pixels and are clamped to ±2^30. For example, xMin 40 and xMax 520 at scale 0.032 give
    // left 1, right 17 and width 16.
    const double limit = 1 << 30;
    const double left = SDL_clamp(std::floor(box.xMin * (double)scale), -limit, limit);
    const double top = SDL_clamp(std::floor(-box.yMax * (double)scale), -limit, limit);
    const double right = SDL_clamp(std::ceil(box.xMax * (double)scale), -limit, limit);
    const double bottom = SDL_clamp(std::ceil(-box.yMin * (double)scale), -limit, limit);
    m.advance = (float)slot->metrics.horiAdvance * scale;
    m.left_side_bearing = (float)slot->metrics.horiBearingX * scale;
    m.x0 = (float)left;
    m.y0 = (float)top;
    m.x1 = (float)right;
    m.y1 = (float)bottom;
    // Width and height are never negative and never exceed 2^30.
    m.w = (int32_t)SDL_min(SDL_max(right - left, 0.0), limit);
    m.h = (int32_t)SDL_min(SDL_max(bottom - top, 0.0), limit);
    return m;
}

// The outline in font units is scaled to 26.6 pixels and moved so the metrics' box
// lands exactly on the bitmap: FreeType's bitmap origin is its bottom-left corner.
int font_rasterise(const Font *font, int glyph_index, float scale, const GlyphMetrics *metrics, uint32_t *pixels)
{
    // pixels must hold w * h entries. A zero-size glyph allocates one byte, so the request is
    // never for zero bytes.
    const size_t count = (size_t)metrics->w * (size_t)metrics->h;
    unsigned char *coverage = (unsigned char *)SDL_calloc(count ? count : 1, 1);
    if (!coverage) {
        SDL_OutOfMemory();
        return 0;
    }
    // FT_Matrix entries are 16.16 fixed point and the outline must come out in 26.6 pixels, hence
    // 64 * 65536 (0.032 gives 134217.728). A scale that is not positive or does not fit in 32 bits
    // skips drawing.
    const double fixed_scale = (double)scale * 64 * 65536;
    if (count > 0 && fixed_scale > 0 && fixed_scale < (double)INT32_MAX && load_outline(font, glyph_index)) {
        FT_Outline *outline = &font->face->glyph->outline;
        const FT_Matrix matrix = {(FT_Fixed)fixed_scale, 0, 0, (FT_Fixed)fixed_scale};
        FT_Outline_Transform(outline, &matrix);
        // Shifting by -x0 and +y1, in 26.6 units, moves the box's left edge to x 0 and its bottom
        // edge to y 0.
        FT_Outline_Translate(outline, (FT_Pos)(-metrics->x0 * 64), (FT_Pos)(metrics->y1 * 64));
        FT_Bitmap bitmap{};
        bitmap.rows = (unsigned)metrics->h;
        bitmap.width = (unsigned)metrics->w;
        bitmap.pitch = metrics->w;
        bitmap.buffer = coverage;
        bitmap.num_grays = 256;
        bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        FT_Outline_Get_Bitmap(font->library, outline, &bitmap);
    }
    for (size_t i = 0; i < count; i++) {
        // Each pixel is white, with coverage as alpha in the top byte; when nothing is drawn,
        // every pixel is transparent white.
        pixels[i] = ((uint32_t)coverage[i] << 24) | 0xFFFFFFu;
    }
    SDL_free(coverage);
    // Returns 0 only when the coverage buffer cannot be allocated; a glyph that cannot be drawn
    // still returns 1 with a transparent bitmap.
    return 1;
}

static Font *refuse(Font *font, const char *path)
{
    font_delete(font);
    SDL_SetError("Font '%s' is bogus or corrupt", path);
    return nullptr;
}

static unsigned char *load_gpos(FT_Face face, size_t *len)
{
    FT_ULong size = 0;
    *len = 0;
    // The first call passes a null buffer to learn the table's size, and the table is then loaded
    // into a buffer of that size.
    if (FT_Load_Sfnt_Table(face, TTAG_GPOS, 0, nullptr, &size) != 0 || size == 0) {
        return nullptr;
    }
    unsigned char *table = (unsigned char *)SDL_malloc(size);
    // The copy is kept only if fontkerning_gpos_has_pairs accepts it; otherwise it is freed and
    // len stays 0.
    if (!table || FT_Load_Sfnt_Table(face, TTAG_GPOS, 0, table, &size) != 0 || !fontkerning_gpos_has_pairs(table, size)) {
        SDL_free(table);
        return nullptr;
    }
    *len = size;
    return table;
}

// The unscaled, unhinted outline in the face's glyph slot; 0 when the glyph's data is
// corrupt or it is not an outline (a bitmap-only font draws nothing for it).
static int load_outline(const Font *font, int glyph_index)
{
    return FT_Load_Glyph(font->face, (FT_UInt)glyph_index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) == 0 &&
           font->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
}
