// Text cache: a kept layout is the one laying out afresh makes (kerning included), keys
// tell fonts and sizes apart, text is kept from its second sighting, and the cache stays
// within its bounds whatever text comes, keeping what is used every frame.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "media/font.h"
#include "render/text_cache.h"
#include "render_fixture.h"

namespace {

std::string font_file(const char *name)
{
    std::ifstream in(std::string("/usr/share/fonts/truetype/dejavu/") + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class TextCacheTest : public RenderTest {
protected:
    FontAtlas *sans = nullptr, *bold = nullptr;

    void SetUp() override
    {
        RenderTest::SetUp();
        write_real("sans.ttf", font_file("DejaVuSans.ttf"));
        write_real("bold.ttf", font_file("DejaVuSans-Bold.ttf"));
        sans = fontatlas_new(context.renderer, "sans.ttf");
        bold = fontatlas_new(context.renderer, "bold.ttf");
        ASSERT_NE(sans, nullptr) << SDL_GetError();
        ASSERT_NE(bold, nullptr) << SDL_GetError();
    }

    void TearDown() override
    {
        fontatlas_delete(sans);
        fontatlas_delete(bold);
        RenderTest::TearDown();
    }
};

void expect_same_layout(const TextLayout *a, const TextLayout *b, const char *text)
{
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->width, b->width) << text;
    EXPECT_EQ(a->line_height, b->line_height) << text;
    ASSERT_EQ(a->count, b->count) << text;
    for (int i = 0; i < a->count; i++) {
        const LaidGlyph &x = a->glyphs[i], &y = b->glyphs[i];
        EXPECT_TRUE(x.texture == y.texture && SDL_RectEquals(&x.src, &y.src) && x.x_offset == y.x_offset &&
                    x.y_offset == y.y_offset && x.advance == y.advance)
            << text << ", glyph " << i;
    }
}

TEST_F(TextCacheTest, AKeptLayoutIsTheOneLaidOutAfresh)
{
    struct Case {
        const char *text;
        float size, device_size;
        int glyphs; // code points with a glyph in DejaVu Sans
    };
    const Case cases[] = {
        {"AVATAR To Wave", 22, 22, 14},
        {"\xC3\x84pfel \xE2\x89\xA0 \xE2\x88\x91", 17.5f, 35, 9}, // "Äpfel ≠ ∑"
        {"no \xE4\xB8\x80 glyph", 22, 22, 9},                      // U+4E00 is not in the font
        {"AVATAR To Wave", 22, 44, 14},
    };
    TextCache *kept = text_cache_new(TEXT_CACHE_MAX_BYTES, TEXT_CACHE_MAX_ENTRIES);
    ASSERT_NE(kept, nullptr);
    for (const Case &c : cases) {
        const TextLayout *seen_once = text_cache_layout(kept, sans, c.text, c.size, c.device_size);
        ASSERT_NE(seen_once, nullptr) << c.text;
        EXPECT_EQ(seen_once->count, c.glyphs) << c.text;
        EXPECT_EQ(kept->count, &c - cases) << "text seen once is not kept";
        const TextLayout *second = text_cache_layout(kept, sans, c.text, c.size, c.device_size);
        EXPECT_EQ(kept->count, &c - cases + 1) << "text seen twice is kept";
        EXPECT_EQ(text_cache_layout(kept, sans, c.text, c.size, c.device_size), second) << "served from the cache";
        TextCache *fresh = text_cache_new(TEXT_CACHE_MAX_BYTES, TEXT_CACHE_MAX_ENTRIES);
        expect_same_layout(second, text_cache_layout(fresh, sans, c.text, c.size, c.device_size), c.text);
        text_cache_delete(fresh);
    }
    EXPECT_EQ(kept->count, 4) << "sizes, device sizes and texts are told apart";
    for (int sighting = 0; sighting < 2; sighting++) {
        text_cache_layout(kept, bold, "AVATAR To Wave", 22, 22);
    }
    EXPECT_EQ(kept->count, 5) << "and fonts";

    // The pen after A moves by A's advance and the A-V kerning (negative in DejaVu Sans).
    const TextLayout *av = text_cache_layout(kept, sans, "AV", 22, 22);
    const float k = font_scale(sans->font, 22);
    const float kerning = font_kerning_advance(sans->font, 'A', 'V', k);
    EXPECT_LT(kerning, 0);
    EXPECT_EQ(av->glyphs[0].advance, fontatlas_getglyph(sans, 'A', 22)->advance + kerning);
    EXPECT_EQ(av->glyphs[1].advance, fontatlas_getglyph(sans, 'V', 22)->advance);
    text_cache_delete(kept);
}

TEST_F(TextCacheTest, StaysWithinItsBoundsKeepingWhatIsUsed)
{
    const size_t max_bytes = 16 * 1024;
    const int32_t max_entries = 64;
    TextCache *cache = text_cache_new(max_bytes, max_entries);
    ASSERT_NE(cache, nullptr);
    text_cache_layout(cache, sans, "drawn every frame", 22, 22);
    const TextLayout *every_frame = text_cache_layout(cache, sans, "drawn every frame", 22, 22);
    for (int i = 0; i < 5000; i++) { // new strings every frame, each drawn twice, as a game printing random text makes
        const std::string text = "random " + std::to_string(i * 7919);
        for (int sighting = 0; sighting < 2; sighting++) {
            ASSERT_NE(text_cache_layout(cache, sans, text.c_str(), 22, 22), nullptr);
            ASSERT_LE(cache->count, max_entries);
            ASSERT_LE(cache->bytes, max_bytes);
        }
        ASSERT_EQ(text_cache_layout(cache, sans, "drawn every frame", 22, 22), every_frame) << "at " << i;
    }

    // Text larger than the whole bound is laid out, kept alone, and gives way to the next.
    const std::string long_text(2000, 'W');
    for (int sighting = 0; sighting < 2; sighting++) {
        const TextLayout *long_layout = text_cache_layout(cache, sans, long_text.c_str(), 22, 22);
        ASSERT_NE(long_layout, nullptr);
        EXPECT_EQ(long_layout->count, 2000);
    }
    EXPECT_EQ(cache->count, 1);
    for (int sighting = 0; sighting < 2; sighting++) {
        ASSERT_NE(text_cache_layout(cache, sans, "short", 22, 22), nullptr);
    }
    EXPECT_EQ(cache->count, 1);
    EXPECT_LE(cache->bytes, max_bytes);

    // The buffer for text seen once grows with long text and is cut back after it.
    const std::string longer_text(TEXT_CACHE_SCRATCH_GLYPHS * 2, 'o');
    EXPECT_EQ(text_cache_layout(cache, sans, longer_text.c_str(), 22, 22)->count, TEXT_CACHE_SCRATCH_GLYPHS * 2);
    EXPECT_EQ(text_cache_layout(cache, sans, "seen once", 22, 22)->count, 9);
    EXPECT_LE(cache->scratch_capacity, TEXT_CACHE_SCRATCH_GLYPHS);

    text_cache_clear(cache);
    EXPECT_EQ(cache->count, 0);
    EXPECT_EQ(cache->bytes, 0u);
    text_cache_delete(cache);

    TextCache *standard = text_cache_new(TEXT_CACHE_MAX_BYTES, TEXT_CACHE_MAX_ENTRIES);
    for (int i = 0; i < TEXT_CACHE_MAX_ENTRIES + 2000; i++) {
        const std::string text = "score " + std::to_string(i);
        for (int sighting = 0; sighting < 2; sighting++) {
            ASSERT_NE(text_cache_layout(standard, sans, text.c_str(), 12, 12), nullptr);
        }
    }
    EXPECT_EQ(standard->count, TEXT_CACHE_MAX_ENTRIES);
    EXPECT_LE(standard->bytes, TEXT_CACHE_MAX_BYTES);
    text_cache_delete(standard);
}

} // namespace
