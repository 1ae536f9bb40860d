// TrueType fonts read from the virtual file system: the font tables, metrics, kerning,
// text measurement and glyph rasterising into memory, through FreeType. Nothing here
// touches the render device. Loading a glyph uses the face's glyph slot, so one Font is
// used by one thread at a time (the render thread's atlases and the measuring cache
// each load their own).
#pragma once
#include <cstddef>
#include <cstdint>

struct FT_LibraryRec_;
struct FT_FaceRec_;

struct Font {
    FT_LibraryRec_ *library;             // one per font, so fonts on different threads share nothing
    FT_FaceRec_ *face;                   // over data
    unsigned char *data;                 // the font file, owned
    unsigned char *gpos;                 // the GPOS table when the font has one, owned (null otherwise)
    size_t gpos_len;
    float ascender, descender, line_gap; // hhea, font units
};

// A glyph's placement at one scale, in pixels; the bitmap box is clamped so absurd
// sizes give an oversized box instead of overflowing.
struct GlyphMetrics {
    float advance;
    float left_side_bearing;
    float x0, y0, x1, y1;              // bitmap box relative to the pen on the baseline, y down
    int32_t w, h;                      // x1 - x0, y1 - y0
};

Font *font_load(const char *path);                                                // null with SDL's error set (missing, bogus or corrupt)
void font_delete(Font *font);
float font_scale(const Font *font, float size);                                   // size / (ascender - descender)
float font_ascent(const Font *font, float scale);                                 // ascender * scale
float font_line_height(const Font *font, float scale);                            // (ascender - descender + line gap) * scale
int font_glyph_index(const Font *font, uint32_t codepoint);                       // 0 when the font has no glyph (or for code point 0)
int font_advance_units(const Font *font, int glyph_index);                        // advance width in font units
int font_has_kerning(const Font *font);                                           // the font carries kerning data
int font_kerning(const Font *font, uint32_t a, uint32_t b);                       // kerning between the glyphs of a and b in font units; 0 without data
float font_kerning_advance(const Font *font, uint32_t a, uint32_t b, float scale); // kerning * scale; 0 for code point 0
void font_measure_text(const Font *font, const char *text, float size, float *w, float *h); // from the font tables alone, summed in hundredths; outputs may be null
GlyphMetrics font_glyph_metrics(const Font *font, int glyph_index, float scale);  // a glyph FreeType refuses (corrupt data) has an empty box
int font_rasterise(const Font *font, int glyph_index, float scale, const GlyphMetrics *metrics, uint32_t *pixels); // w*h ARGB values, white with coverage in alpha; 0 when memory runs out
