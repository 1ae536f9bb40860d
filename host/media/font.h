// TrueType fonts read from the virtual file system: the font tables, metrics, kerning,
// text measurement and glyph rasterising into memory. Nothing here touches the render
// device, and a loaded Font is never changed, so any thread may use one.
#pragma once
#include <cstdint>

struct stbtt_fontinfo;

struct Font {
    stbtt_fontinfo *info;              // over data
    unsigned char *data;               // the font file, owned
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
GlyphMetrics font_glyph_metrics(const Font *font, int glyph_index, float scale);
int font_rasterise(const Font *font, int glyph_index, float scale, const GlyphMetrics *metrics, uint32_t *pixels); // w*h ARGB values, white with coverage in alpha; 0 when memory runs out
