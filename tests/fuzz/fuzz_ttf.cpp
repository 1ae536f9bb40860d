// A game's font.ttf: the input is the file, loaded by font_load through the virtual
// file system, then used as labels use it: glyph lookup, metrics and rasterising at a
// few sizes for a few code points, kerning between them, and text measurement.
// Rasterising is skipped, as the glyph atlas skips it, for bitmaps that no glyph page
// could hold. A glyph box of negative size is a failure: the atlas would take it for
// a huge one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/font.h"
#include "fuzz_support.h"

// The largest glyph page side (GLYPH_PAGE_MAX_SIZE of render/fontatlas.h, repeated so
// this target uses media/font.h alone); a glyph takes a pixel of padding each side.
static const int32_t PAGE_SIDE = 1024;

static const uint32_t codepoints[] = {'A', 'V', 'W', 'a', 'f', 'i', ' ', '0', 0xE9, 0x2019, 0x4E2D, 0x1F600, 0xFFFD, 0x10FFFF};
static const float sizes[] = {8.0f, 22.0f, 97.5f};

static void use_glyph(const Font *font, uint32_t codepoint, float scale)
{
    const int index = font_glyph_index(font, codepoint);
    font_advance_units(font, index);
    const GlyphMetrics metrics = font_glyph_metrics(font, index, scale);
    if (metrics.w < 0 || metrics.h < 0) {
        fuzz::die("a glyph box of negative size");
    }
    if (metrics.w == 0 || metrics.h == 0 || metrics.w + 2 > PAGE_SIDE || metrics.h + 2 > PAGE_SIDE) {
        return;
    }
    std::vector<uint32_t> pixels((size_t)metrics.w * (size_t)metrics.h);
    font_rasterise(font, index, scale, &metrics, pixels.data());
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::mount_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::write_file("font.ttf", data, size);
    Font *font = font_load("font.ttf");
    if (!font) {
        return 0;
    }
    for (float size_px : sizes) {
        const float scale = font_scale(font, size_px);
        if (!std::isfinite(scale)) {
            fuzz::die("a loaded font gives no finite scale");
        }
        font_ascent(font, scale);
        font_line_height(font, scale);
        for (uint32_t codepoint : codepoints) {
            use_glyph(font, codepoint, scale);
        }
        float w = 0, h = 0;
        font_measure_text(font, "AV Wa fi\xC3\xA9\xE2\x80\x99 \xE4\xB8\xAD\xF0\x9F\x98\x80", size_px, &w, &h);
    }
    font_has_kerning(font);
    for (uint32_t a : codepoints) {
        for (uint32_t b : {(uint32_t)'A', (uint32_t)'V', (uint32_t)'a', (uint32_t)0x4E2D}) {
            font_kerning(font, a, b);
            font_kerning_advance(font, a, b, font_scale(font, 22.0f));
        }
    }
    font_delete(font);
    return 0;
}
