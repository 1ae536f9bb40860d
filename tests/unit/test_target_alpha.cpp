// Render targets' colour: premultiplying and turning back to straight alpha, and which
// renderers compose premultiplied pixels themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "render/target_alpha.h"
#include "render_fixture.h"

namespace {

// Cases that come back exactly (straight to premultiplied loses precision in general).
TEST(TargetAlphaPixels, ConvertsEachColourChannelByTheAlphaInTheTopByte)
{
    struct Case {
        uint32_t straight, premultiplied;
    };
    const Case cases[] = {
        {0xFFFF8000u, 0xFFFF8000u}, // opaque: unchanged
        {0x80FF0000u, 0x80800000u}, // half alpha halves the colour, whichever byte it is in
        {0x800000FFu, 0x80000080u},
        {0x40FF8000u, 0x40402000u},
    };
    for (const Case &c : cases) {
        uint32_t pixel = c.straight;
        EXPECT_EQ(target_alpha_premultiply(&pixel, 1), c.straight != c.premultiplied);
        EXPECT_EQ(pixel, c.premultiplied) << std::hex << c.straight;
        EXPECT_EQ(target_alpha_unpremultiply(&pixel, 1), c.straight != c.premultiplied);
        EXPECT_EQ(pixel, c.straight) << std::hex << c.premultiplied;
    }
}

TEST(TargetAlphaPixels, ClearPixelsTurnTransparentWhiteAndBackToTransparentBlack)
{
    uint32_t pixels[] = {0x00000000u, 0x00123456u, 0x00FFFFFFu};
    EXPECT_TRUE(target_alpha_unpremultiply(pixels, 3));
    for (uint32_t pixel : pixels) {
        EXPECT_EQ(pixel, 0x00FFFFFFu);
    }
    EXPECT_TRUE(target_alpha_premultiply(pixels, 3));
    for (uint32_t pixel : pixels) {
        EXPECT_EQ(pixel, 0u);
    }
}

// Every channel over every alpha comes back as the rounded division it stands for; a
// target whose pass keeps its pixels is premultiplied again each frame, so a valid
// premultiplied pixel must also survive the round trip exactly, or it would drift.
TEST(TargetAlphaPixels, EveryPremultipliedPixelSurvivesTheRoundTrip)
{
    for (uint32_t alpha = 1; alpha < 255; alpha++) {
        for (uint32_t channel = 0; channel < 256; channel++) {
            const uint32_t premultiplied = alpha << 24 | channel << 16 | channel << 8 | channel;
            const uint32_t straight = std::min(255u, (channel * 255 + alpha / 2) / alpha);
            uint32_t pixel = premultiplied;
            target_alpha_unpremultiply(&pixel, 1);
            ASSERT_EQ(pixel, alpha << 24 | straight << 16 | straight << 8 | straight) << "alpha " << alpha << ", channel " << channel;
            target_alpha_premultiply(&pixel, 1);
            if (channel <= alpha) {
                ASSERT_EQ(pixel, premultiplied) << "alpha " << alpha << ", channel " << channel;
            }
        }
    }
}

TEST(TargetAlphaColours, ClearColourAndCopiedColoursArePremultiplied)
{
    const int32_t background[4] = {255, 100, 0, 128};
    uint8_t rgba[4];
    target_alpha_clear_colour(background, rgba);
    EXPECT_EQ((std::vector<int>{rgba[0], rgba[1], rgba[2], rgba[3]}), (std::vector<int>{128, 50, 0, 128}));

    uint8_t copied[4] = {255, 100, 0, 128}, blended[4] = {255, 100, 0, 128}, on_screen[4] = {255, 100, 0, 128};
    target_alpha_draw_colour(1, SDL_BLENDMODE_NONE, copied);
    target_alpha_draw_colour(1, SDL_BLENDMODE_BLEND, blended);
    target_alpha_draw_colour(0, SDL_BLENDMODE_NONE, on_screen);
    EXPECT_EQ(copied[0], 128);
    EXPECT_EQ(blended[0], 255);
    EXPECT_EQ(on_screen[0], 255);
}

class TargetAlphaSoftware : public RenderTest {};

TEST_F(TargetAlphaSoftware, TheSoftwareRendererCopiesStraightColourInTwoStandardSteps)
{
    EXPECT_FALSE(target_alpha_premultiplied_blending(context.renderer));
    context.premultiplied_targets = 0;
    const uint8_t rgba[4] = {200, 60, 0, 90};
    TextureModulation steps[TARGET_ALPHA_MAX_STEPS];
    ASSERT_EQ(target_alpha_texture_steps(&context, TEXTURE_KIND_RENDER_TARGET, 1, rgba, SDL_BLENDMODE_NONE, steps), 2);
    EXPECT_EQ(steps[0].blend, SDL_BLENDMODE_NONE);
    EXPECT_EQ(steps[0].r + steps[0].g + steps[0].b, 0);
    EXPECT_EQ(steps[1].blend, SDL_BLENDMODE_ADD);
    EXPECT_EQ(steps[1].r, 200);
    ASSERT_EQ(target_alpha_texture_steps(&context, TEXTURE_KIND_RENDER_TARGET, 0, rgba, SDL_BLENDMODE_BLEND, steps), 1);
    EXPECT_EQ(steps[0].blend, SDL_BLENDMODE_BLEND);
    EXPECT_EQ(steps[0].r, 200);
}

TEST_F(TargetAlphaSoftware, PremultipliedTargetsTakeTheirAlphaThroughTheColour)
{
    context.premultiplied_targets = 1;
    const uint8_t rgba[4] = {200, 60, 0, 128};
    TextureModulation steps[TARGET_ALPHA_MAX_STEPS];
    ASSERT_EQ(target_alpha_texture_steps(&context, TEXTURE_KIND_RENDER_TARGET, 0, rgba, SDL_BLENDMODE_BLEND, steps), 1);
    EXPECT_EQ((std::vector<int>{steps[0].r, steps[0].g, steps[0].b, steps[0].a}), (std::vector<int>{100, 30, 0, 128}));
    EXPECT_NE(steps[0].blend, SDL_BLENDMODE_BLEND);
    // Multiplied by an opaque target, the screen shows what it did from straight pixels.
    ASSERT_EQ(target_alpha_texture_steps(&context, TEXTURE_KIND_RENDER_TARGET, 0, rgba, SDL_BLENDMODE_MOD, steps), 1);
    EXPECT_EQ((std::vector<int>{steps[0].r, steps[0].g, steps[0].b, steps[0].a}), (std::vector<int>{200, 60, 0, 255}));
    EXPECT_EQ(steps[0].blend, SDL_BLENDMODE_MUL);
    ASSERT_EQ(target_alpha_texture_steps(&context, TEXTURE_KIND_IMAGE, 0, rgba, SDL_BLENDMODE_BLEND, steps), 1);
    EXPECT_EQ(steps[0].r, 200);
    EXPECT_EQ(steps[0].blend, SDL_BLENDMODE_BLEND);
}

} // namespace
