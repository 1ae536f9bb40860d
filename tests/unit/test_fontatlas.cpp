// Font atlas against DejaVu Sans (unitsPerEm 2048; hhea ascender 1901, descender -483,
// line gap 0; advances W 2025, A 1401, V 1401, H 1540, e 1260, l 569, o 1253, T 1251;
// kerning A-V -131, T-o -348). Expected widths below were worked out from those tables.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/fileutil.h"
#include "media/font.h"
#include "log_capture.h"
#include "render_fixture.h"

namespace {

// SetUp asserts this file is present and large, so a machine without the font fails there with the
// path shown.
const char *const DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string dejavu_bytes()
{
    std::ifstream in(DEJAVU_SANS, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The same font with the named tables renamed, so they are not found.
std::string without_tables(std::string font, const std::set<std::string> &names)
{
    // Bytes 4 and 5 of the font header hold the big-endian table count. The 16-byte directory
    // records start at offset 12, each beginning with its four-character tag. Changing the tag's
    // last letter hides the table from lookup by tag, while its bytes stay in place.
    const int tables = ((unsigned char)font[4] << 8) | (unsigned char)font[5];
    for (int i = 0; i < tables; i++) {
        char *tag = &font[12 + 16 * i];
        if (names.count(std::string(tag, 4))) {
            tag[3] = 'x';
        }
    }
    return font;
}

std::string without_kerning(std::string font)
{
    // Both kerning sources are hidden, so no pair adjustment remains anywhere in the font.
    return without_tables(std::move(font), {"kern", "GPOS"});
}

// Where a table lies in the file, from the table directory.
std::pair<size_t, size_t> table_span(const std::string &font, const std::string &name)
{
    // Reads a big-endian 32-bit value. Each directory record keeps the table's offset at +8 and
    // its length at +12.
    auto u32 = [&](size_t at) {
        return ((size_t)(unsigned char)font[at] << 24) | ((size_t)(unsigned char)font[at + 1] << 16) |
               ((size_t)(unsigned char)font[at + 2] << 8) | (unsigned char)font[at + 3];
    };
    const int tables = ((unsigned char)font[4] << 8) | (unsigned char)font[5];
    for (int i = 0; i < tables; i++) {
        if (font.compare(12 + 16 * i, 4, name) == 0) {
            return {u32(12 + 16 * i + 8), u32(12 + 16 * i + 12)};
        }
    }
    // An absent table gives {0, 0}, which the corruption test rejects through its length check.
    return {0, 0};
}

struct Box {
    int x, y, w, h;
};

bool overlap(const Box &a, const Box &b)
{
    // The intervals are half-open, so boxes that only touch do not count as overlapping.
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

int glyphs_cached(const FontAtlas *atlas)
{
    int count = 0;
    // Counts every cached glyph by walking each bucket's chain to its end.
    for (const GlyphEntry *bucket : atlas->cache->buckets) {
        for (const GlyphEntry *e = bucket; e; e = e->next) {
            count++;
        }
    }
    return count;
}

class FontTest : public RenderTest {
protected:
    FontAtlas *atlas = nullptr;

    void SetUp() override
    {
        RenderTest::SetUp();
        const std::string font = dejavu_bytes();
        ASSERT_GT(font.size(), 100000u) << "DejaVu Sans is needed at " << DEJAVU_SANS;
        // The font is copied into the scratch directory so the atlas loads it by relative path, as
        // the game does.
        write_real("font.ttf", font);
        atlas = fontatlas_new(context.renderer, "font.ttf");
        ASSERT_NE(atlas, nullptr) << SDL_GetError();
    }

    void TearDown() override
    {
        fontatlas_delete(atlas);
        RenderTest::TearDown();
    }

    std::vector<Box> boxes_on(SDL_Texture *page, const std::vector<const Glyph *> &glyphs)
    {
        std::vector<Box> boxes;
        for (const Glyph *g : glyphs) {
            if (g->texture == page) {
                // Each box is widened by one pixel on every side, the glyph's margin. Requiring
                // these boxes never to overlap lets margins touch, but glyph pixels stay at least
                // two pixels apart.
                boxes.push_back({g->x - 1, g->y - 1, g->w + 2, g->h + 2});
            }
        }
        return boxes;
    }
};

}  // namespace

TEST_F(FontTest, ReadsLineMetricsFromHheaAndCapsPagesAt1024)
{
    EXPECT_EQ(atlas->font->ascender, 1901);
    EXPECT_EQ(atlas->font->descender, -483);
    EXPECT_EQ(atlas->font->line_gap, 0);
    // The software renderer reports a maximum texture size of 0.
    EXPECT_EQ(atlas->cache->page_width, 1024);
    EXPECT_EQ(atlas->cache->page_height, 1024);
    EXPECT_EQ(atlas->cache->pages, nullptr) << "no page before the first glyph";
    // The scale maps the span from ascender to descender, 1901 - (-483) = 2384 units, onto the
    // pixel size. So 22 pixels gives 22 / 2384.
    EXPECT_FLOAT_EQ(font_scale(atlas->font, 22), 22.0f / 2384);
    // The ascent is the ascender times the scale: 1901 × 0.5 = 950.5.
    EXPECT_FLOAT_EQ(font_ascent(atlas->font, 0.5f), 950.5f);
}

TEST_F(FontTest, UnusableFontFilesFailWithTheirMessage)
{
    const std::string font = dejavu_bytes();
    write_real("empty.ttf", "");
    write_real("noise.ttf", std::string(4096, '\x5a'));
    write_real("cut.ttf", font.substr(0, 2000));
    struct Case {
        const char *path;
        std::string message_start;
    } cases[] = {
        {"missing.ttf", "Couldn't load 'missing.ttf': "},
        {"empty.ttf", "Font 'empty.ttf' is bogus or corrupt"},
        {"noise.ttf", "Font 'noise.ttf' is bogus or corrupt"},
        {"cut.ttf", "Font 'cut.ttf' is bogus or corrupt"},
    };
    for (const Case &c : cases) {
        // The error is cleared first so the message checked belongs to this call. Only its start
        // is compared because the rest of the message varies by case.
        SDL_ClearError();
        EXPECT_EQ(fontatlas_new(context.renderer, c.path), nullptr) << c.path;
        EXPECT_EQ(std::string(SDL_GetError()).substr(0, c.message_start.size()), c.message_start);
    }
}

TEST_F(FontTest, UncachedMeasurementSumsTruncatedHundredthsWithKerning)
{
    // Each advance is truncated to hundredths, while kerning is added unrounded. For "AV" at 22, A
    // and V are each 1401 × 22 / 2384 = 12.928…, truncated to 12.92, and kerning adds -131 × 22 /
    // 2384 = -1.2089. That sums to 24.6311. For "Hello" the terms are 14.21 + 11.62 + 5.25 + 5.25
    // + 11.56 = 47.89.
    struct Case {
        const char *text;
        float size;
        float width;
    } cases[] = {
        {"", 22, 0},
        {"W", 22, 18.68f},
        {"AV", 22, 24.6311f},
        {"To", 22, 19.8886f},
        {"Hello", 22, 47.89f},
        {"W", 44, 37.37f},
        {"AV", 44, 49.2822f},
        {"Wave", 44, 103.7222f},
    };
    for (const Case &c : cases) {
        float w = -1, h = -1;
        font_measure_text(atlas->font, c.text, c.size, &w, &h);
        EXPECT_NEAR(w, c.width, 2e-3) << "'" << c.text << "' at " << c.size;
        EXPECT_NEAR(h, c.size, 1e-3) << "line height of '" << c.text << "' at " << c.size;
    }
}

TEST_F(FontTest, CachedMeasurementUsesIntegerAdvancesBeforeAndAfterCaching)
{
    // Here advances are whole pixels both from the font and from cached glyphs, while kerning
    // stays fractional. "AV" at 22 gives 12 + 12 - 1.2089 = 22.7911, and "Hello" gives 14 + 11 + 5
    // + 5 + 11 = 46.
    struct Case {
        const char *text;
        float size;
        float width;
    } cases[] = {
        {"", 22, 0},
        {"W", 22, 18},
        {"AV", 22, 22.7911f},
        {"To", 22, 18.7886f},
        {"Hello", 22, 46},
        {"AV", 44, 47.5822f},
        {"To", 44, 39.5772f},
    };
    for (const Case &c : cases) {
        float before = -1, after = -1, h = -1;
        fontatlas_calcstringrect(atlas, c.text, &before, &h, c.size);
        // Caching every character in between checks that cached glyphs give the same width as the
        // uncached path.
        for (const char *p = c.text; *p; p++) {
            fontatlas_getglyph(atlas, (unsigned char)*p, c.size);
        }
        fontatlas_calcstringrect(atlas, c.text, &after, nullptr, c.size);
        EXPECT_NEAR(before, c.width, 2e-3) << "'" << c.text << "' at " << c.size << " before caching";
        EXPECT_NEAR(after, c.width, 2e-3) << "'" << c.text << "' at " << c.size << " after caching";
        EXPECT_NEAR(h, c.size, 1e-3);
    }
}

TEST_F(FontTest, MissingGlyphsAndInvalidUtf8AddNoWidth)
{
    // 'H' has no kerning with itself, so dropping what lies between two H's changes nothing.
    float plain = 0;
    font_measure_text(atlas->font, "HH", 22, &plain, nullptr);
    ASSERT_NEAR(plain, 28.42f, 1e-3);
    // Each text holds two H's plus bytes that either encode a code point the font lacks or are not
    // valid UTF-8, placed before, between or after them.
    const char *texts[] = {"H\xE4\xB8\x80" "H", "H\xFF" "H", "\xE4\xB8\x80" "HH", "HH\xC3", "H\x80\x80H"};
    for (const char *text : texts) {
        float uncached = -1, cached = -1;
        font_measure_text(atlas->font, text, 22, &uncached, nullptr);
        fontatlas_calcstringrect(atlas, text, &cached, nullptr, 22);
        EXPECT_FLOAT_EQ(uncached, plain) << "uncached: " << text;
        // The cached path uses whole advances, so the two H's give 14 + 14 = 28 rather than 28.42.
        EXPECT_FLOAT_EQ(cached, 28) << "cached: " << text;
    }
    // A code point the font lacks, the invalid marker and zero all return null and leave the cache
    // empty.
    EXPECT_EQ(fontatlas_getglyph(atlas, 0x4E00, 22), nullptr);
    EXPECT_EQ(fontatlas_getglyph(atlas, UTF8_INVALID, 22), nullptr);
    EXPECT_EQ(fontatlas_getglyph(atlas, 0, 22), nullptr);
    EXPECT_EQ(glyphs_cached(atlas), 0) << "a code point without a glyph stays uncached";
}

TEST_F(FontTest, KerningComesFromTheFontInFontUnits)
{
    struct Case {
        uint32_t a, b;
        int kerning;
    } cases[] = {
        {'A', 'V', -131}, {'V', 'A', -131}, {'T', 'o', -348}, {'H', 'H', 0}, {0, 'V', 0}, {'A', 0, 0}, {'A', 0x4E00, 0},
    };
    ASSERT_TRUE(font_has_kerning(atlas->font));
    for (const Case &c : cases) {
        EXPECT_EQ(font_kerning(atlas->font, c.a, c.b), c.kerning) << c.a << "-" << c.b;
        // The advance is the kerning times the scale, so A-V at 0.5 gives -131 × 0.5 = -65.5.
        EXPECT_FLOAT_EQ(font_kerning_advance(atlas->font, c.a, c.b, 0.5f), c.kerning * 0.5f);
    }
}

TEST_F(FontTest, KerningPairsChangeWidthsOnlyInFontsWithKerningData)
{
    write_real("plain.ttf", without_kerning(dejavu_bytes()));
    FontAtlas *plain = fontatlas_new(context.renderer, "plain.ttf");
    ASSERT_NE(plain, nullptr) << SDL_GetError();
    EXPECT_FALSE(font_has_kerning(plain->font));
    EXPECT_EQ(font_kerning(plain->font, 'A', 'V'), 0);
    float kerned = 0, unkerned = 0;
    font_measure_text(atlas->font, "AV", 22, &kerned, nullptr);
    font_measure_text(plain->font, "AV", 22, &unkerned, nullptr);
    // Without kerning, "AV" is just the two truncated advances, 12.92 + 12.92 = 25.84.
    EXPECT_NEAR(unkerned, 25.84f, 1e-3);
    EXPECT_LT(kerned, unkerned);
    font_measure_text(atlas->font, "Hello", 22, &kerned, nullptr);
    font_measure_text(plain->font, "Hello", 22, &unkerned, nullptr);
    EXPECT_FLOAT_EQ(kerned, unkerned) << "no kerning pairs in 'Hello'";
    fontatlas_delete(plain);
}

TEST_F(FontTest, TheOlderKernTableServesFontsWithoutPairAdjustments)
{
    // Only GPOS is hidden, so the kern table alone must still yield the same pair values.
    write_real("kern_only.ttf", without_tables(dejavu_bytes(), {"GPOS"}));
    FontAtlas *kern_only = fontatlas_new(context.renderer, "kern_only.ttf");
    ASSERT_NE(kern_only, nullptr) << SDL_GetError();
    EXPECT_TRUE(font_has_kerning(kern_only->font));
    EXPECT_EQ(font_kerning(kern_only->font, 'A', 'V'), -131);
    EXPECT_EQ(font_kerning(kern_only->font, 'T', 'o'), -348);
    fontatlas_delete(kern_only);
}

// Fonts are outside input: bytes scribbled over the tables the rasteriser follows
// (glyph outlines and their offsets, the character map, metrics, pair kerning) must
// give a refused font or blank glyphs, never a read outside the file. The sanitized
// suite runs this with every read checked.
TEST_F(FontTest, CorruptGlyphTablesNeverReadOutsideTheFont)
{
    const std::string original = dejavu_bytes();
    // A fixed seed makes every run damage the same bytes, so a failure can be reproduced.
    uint32_t seed = 12345;
    // One step of a 32-bit linear congruential generator. Unsigned arithmetic wraps modulo 2^32.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const char *tables[] = {"glyf", "loca", "cmap", "hmtx", "GPOS", "kern", "maxp", "hhea"};
    int loaded = 0;
    for (int round = 0; round < 64; round++) {
        std::string font = original;
        // Round modulo 8 cycles through the tables, so each is damaged in 8 of the 64 rounds.
        const auto [start, length] = table_span(font, tables[round % 8]);
        ASSERT_GT(length, 0u) << tables[round % 8];
        for (int i = 0; i < 64; i++) {
            // Two draws per byte: one chooses the position inside the table, and the top 8 bits of
            // the other give the new value.
            font[start + next() % length] = (char)(next() >> 24);
        }
        const std::string path = "mutated" + std::to_string(round) + ".ttf";
        write_real(path.c_str(), font);
        Font *mutated = font_load(path.c_str());
        // Refusing to load is an acceptable outcome for a damaged font.
        if (!mutated) {
            continue;
        }
        loaded++;
        float w = 0, h = 0;
        font_measure_text(mutated, "Hello AV To \xc3\x85 W@", 22, &w, &h);
        for (uint32_t cp : {(uint32_t)'A', (uint32_t)'g', (uint32_t)'W', (uint32_t)0xC5, (uint32_t)'%'}) {
            const int index = font_glyph_index(mutated, cp);
            const GlyphMetrics m = font_glyph_metrics(mutated, index, font_scale(mutated, 40));
            // Damaged metrics can claim huge glyphs, and those are skipped to bound the
            // allocation. The extra element keeps `data()` pointing at storage even for a glyph of
            // zero area.
            if ((size_t)m.w * (size_t)m.h <= 1024 * 1024) {
                std::vector<uint32_t> pixels((size_t)m.w * (size_t)m.h + 1);
                EXPECT_TRUE(font_rasterise(mutated, index, font_scale(mutated, 40), &m, pixels.data()));
            }
        }
        font_delete(mutated);
    }
    EXPECT_GT(loaded, 0) << "most damage is inside glyphs, which leaves the font loadable";
}

TEST_F(FontTest, EachSizeCachesItsOwnGlyphInTheFormulaBucket)
{
    const Glyph *small = fontatlas_getglyph(atlas, 'W', 22);
    const Glyph *large = fontatlas_getglyph(atlas, 'W', 44);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_NE(small, large);
    EXPECT_EQ(fontatlas_getglyph(atlas, 'W', 22), small) << "the second lookup is served from the cache";
    EXPECT_EQ(glyphs_cached(atlas), 2);
    EXPECT_NEAR(small->advance, 2025 * 22.0f / 2384, 1e-4);
    EXPECT_NEAR(large->advance, 2025 * 44.0f / 2384, 1e-4);
    EXPECT_GT(large->h, small->h);

    struct Case {
        float size;
        uint64_t key;
    } cases[] = {{22, ((uint64_t)'W' << 32) + 220000}, {44, ((uint64_t)'W' << 32) + 440000}};
    for (const Case &c : cases) {
        EXPECT_EQ(fontatlas_glyph_key('W', c.size), c.key);
        // The glyph must sit in the chain of the bucket the formula names, found by matching its
        // key.
        const GlyphEntry *e = atlas->cache->buckets[fontatlas_glyph_bucket('W', c.size)];
        while (e && e->key != c.key) {
            e = e->next;
        }
        EXPECT_NE(e, nullptr) << "glyph at " << c.size << " not in its bucket";
    }
}

TEST(GlyphHash, BucketFormulaMixesCodePointAndScaledSize)
{
    // Worked out from v = cp16 << 16 | size16; v = (v ^ 61 ^ v >> 16) * 9; v ^= v >> 4;
    // v *= 0x27D4EB2D; bucket = (v ^ v >> 15) mod 32, in 32-bit arithmetic.
    struct Case {
        uint32_t codepoint;
        float size;
        uint32_t bucket;
        uint64_t key;
    } cases[] = {
        {'A', 22, 5, 279173094240ull},
        {'W', 44, 3, 373662594752ull},
        {0x4E00, 22.5f, 31, 85761907191528ull},
        {0x1F600, 10, 22, 551954837243552ull},
        {0, 22, 15, 220000ull},
        {'A', 0.0001f, 22, 279172874240ull}, // 0.0001f * 10000 is just below 1
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fontatlas_glyph_bucket(c.codepoint, c.size), c.bucket) << c.codepoint << " at " << c.size;
        EXPECT_EQ(fontatlas_glyph_key(c.codepoint, c.size), c.key) << c.codepoint << " at " << c.size;
    }
}

TEST_F(FontTest, GlyphBitmapIsWhiteCoverageInsideAOnePixelMargin)
{
    const Glyph *w = fontatlas_getglyph(atlas, 'W', 44);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->texture, nullptr);
    // The first glyph on a fresh page sits at (1, 1), inside its one-pixel margin.
    EXPECT_EQ(w->x, 1);
    EXPECT_EQ(w->y, 1);
    // The bitmap's right and bottom edges lie exactly its width and height beyond its offsets.
    EXPECT_FLOAT_EQ(w->x1 - w->x_offset, (float)w->w);
    EXPECT_FLOAT_EQ(w->y1 - w->y_offset, (float)w->h);
    EXPECT_LT(w->y_offset, 0) << "the bitmap starts above the baseline";
    int format = 0, pw = 0, ph = 0;
    SDL_QueryTexture(w->texture, (Uint32 *)&format, nullptr, &pw, &ph);
    // With ARGB8888 the alpha is the top byte, which the pixel checks take with `p >> 24`.
    EXPECT_EQ((Uint32)format, SDL_PIXELFORMAT_ARGB8888);

    const std::vector<uint32_t> page = texture_pixels(w->texture, pw, ph);
    ASSERT_EQ(page.size(), (size_t)pw * ph);
    int opaque = 0;
    for (int y = w->y; y < w->y + w->h; y++) {
        for (int x = w->x; x < w->x + w->w; x++) {
            const uint32_t p = page[(size_t)y * pw + x];
            if ((p >> 24) != 0) {
                // The colour is white throughout, so coverage lives only in alpha and text can be
                // tinted when drawn.
                EXPECT_EQ(p & 0xFFFFFF, 0xFFFFFFu) << "glyph pixel (" << x << ", " << y << ") is not white";
            }
            opaque += (p >> 24) == 0xFF;
        }
    }
    EXPECT_GT(opaque, 50) << "a 44-pixel W has solid strokes";
    // Column 0 is margin, transparent from the top down through the row below the glyph.
    for (int y = 0; y < w->y + w->h + 1; y++) {
        EXPECT_EQ(page[(size_t)y * pw + 0] >> 24, 0u) << "margin column, row " << y;
    }
}

TEST_F(FontTest, BatchesPackTallestFirst)
{
    // The batch is given in no height order. Packing sorts it so the tallest glyph is placed
    // first.
    const uint32_t codepoints[] = {'.', '-', 'W', 'l'};
    fontatlas_cacheglyphs(atlas, codepoints, 4, 30);
    const Glyph *l = fontatlas_getglyph(atlas, 'l', 30);
    const Glyph *w = fontatlas_getglyph(atlas, 'W', 30);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_GT(l->h, w->h) << "'l' rises above the capitals";
    EXPECT_EQ(l->x, 1) << "the tallest glyph takes the page's first place";
    EXPECT_EQ(l->y, 1);
    EXPECT_EQ(w->y, 1);
    // The 2 is the one-pixel margins of both neighbours, which sit side by side in the first row.
    EXPECT_EQ(w->x, l->x + l->w + 2);
    EXPECT_EQ(glyphs_cached(atlas), 4);
}

TEST_F(FontTest, PackedGlyphsNeverOverlapAndStayInsideTheirPage)
{
    std::vector<const Glyph *> glyphs;
    const float sizes[] = {22, 60, 250};
    // Each size caches the 94 printable ASCII code points from 33 to 126. At 250 pixels they need
    // more than one page.
    for (float size : sizes) {
        std::vector<uint32_t> batch;
        for (uint32_t cp = 33; cp < 127; cp++) {
            batch.push_back(cp);
        }
        fontatlas_cacheglyphs(atlas, batch.data(), (int)batch.size(), size);
        for (uint32_t cp : batch) {
            const Glyph *g = fontatlas_getglyph(atlas, cp, size);
            ASSERT_NE(g, nullptr) << cp << " at " << size;
            glyphs.push_back(g);
        }
    }
    std::set<SDL_Texture *> pages;
    for (const Glyph *g : glyphs) {
        ASSERT_NE(g->texture, nullptr);
        pages.insert(g->texture);
        // Each glyph keeps its one-pixel margin inside a 1024-pixel page.
        EXPECT_GE(g->x, 1);
        EXPECT_GE(g->y, 1);
        EXPECT_LE(g->x + g->w + 1, 1024);
        EXPECT_LE(g->y + g->h + 1, 1024);
    }
    EXPECT_GE(pages.size(), 2u) << "94 glyphs at 250 pixels do not fit one 1024 page";
    for (SDL_Texture *page : pages) {
        const std::vector<Box> boxes = boxes_on(page, glyphs);
        for (size_t i = 0; i < boxes.size(); i++) {
            for (size_t j = i + 1; j < boxes.size(); j++) {
                ASSERT_FALSE(overlap(boxes[i], boxes[j])) << "glyphs " << i << " and " << j << " overlap";
            }
        }
    }
}

TEST_F(FontTest, GlyphLargerThanAPageKeepsMetricsWithoutTexture)
{
    // Widened by its margins, this glyph exceeds the 1024 page. It is cached with its metrics and
    // placed at (0, 0) with no texture. Its advance is 2025 × 1500 / 2384 ≈ 1274.2.
    const Glyph *huge = fontatlas_getglyph(atlas, 'W', 1500);
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->texture, nullptr);
    EXPECT_EQ(huge->x, 0);
    EXPECT_EQ(huge->y, 0);
    EXPECT_GT(huge->w + 2, 1024);
    EXPECT_NEAR(huge->advance, 2025 * 1500.0f / 2384, 1e-2);
    EXPECT_EQ(atlas->cache->pages, nullptr) << "no page is made for a glyph that cannot fit one";
}

TEST_F(FontTest, NonsenseSizesGiveNoGlyph)
{
    // Zero, negative, NaN and infinite sizes are all refused.
    const float sizes[] = {0, -22, NAN, INFINITY};
    for (float size : sizes) {
        EXPECT_EQ(fontatlas_getglyph(atlas, 'W', size), nullptr) << size;
    }
}

TEST_F(FontTest, FontLookupFallsBackToTheDefaultAndNeverRetriesABrokenFont)
{
    context.default_font = atlas;
    atlas = nullptr; // owned by the context now
    write_real("fonts/other.ttf", without_kerning(dejavu_bytes()));
    write_real("fonts/broken.ttf", "nope");
    // Earlier log output is drained so the count below sees only these lookups.
    take_log_lines();

    // A null name gives the default font.
    EXPECT_EQ(lookup_font(&context, nullptr), context.default_font);
    FontAtlas *other = lookup_font(&context, "fonts/other.ttf");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, context.default_font);
    // A font that loads is kept, and the same name returns the same atlas.
    EXPECT_EQ(lookup_font(&context, "fonts/other.ttf"), other);

    EXPECT_EQ(lookup_font(&context, "fonts/missing.ttf"), context.default_font);
    write_real("fonts/missing.ttf", dejavu_bytes());
    // The failure is remembered by name, so a file added afterwards is still not loaded.
    EXPECT_EQ(lookup_font(&context, "fonts/missing.ttf"), context.default_font) << "a failed font is not loaded again";

    EXPECT_EQ(lookup_font(&context, "fonts/broken.ttf"), context.default_font);
    int broken_lines = 0;
    for (const std::string &m : take_log_messages()) {
        // Counts the log messages that name the broken font, which must be exactly one across its
        // lookups.
        broken_lines += m.find("'fonts/broken.ttf'") != std::string::npos;
    }
    EXPECT_EQ(broken_lines, 1) << "a broken font is reported once";
}
