// Window pixels and touch positions to logical canvas coordinates through scale and letterbox.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "input/inputcoords.h"

namespace {

// In these cases the mapping reads as scale, left and top offset, then output size: window x minus
// the offset, divided by the scale. For instance (50 - 90) / 1.25 = -32, and 1919 / 1.5 = 1279.33,
// truncated to 1279; a scale of 0 only subtracts the offsets.
TEST(InputCoords, MousePositionsThroughScaleAndLetterbox)
{
    const struct {
        CanvasMapping mapping;
        int32_t x, y;
        int32_t expected_x, expected_y;
    } cases[] = {
        {{1.0f, 0, 0, 1280, 720}, 100, 150, 100, 150},
        {{1.0f, 160, 0, 1600, 720}, 100, 100, -60, 100},     // inside the left bar
        {{1.0f, 160, 0, 1600, 720}, 1500, 700, 1340, 700},
        {{1.25f, 0, 90, 1600, 1080}, 100, 50, 80, -32},      // above the canvas: truncated toward zero
        {{1.25f, 0, 90, 1600, 1080}, 800, 540, 640, 360},
        {{1.5f, 0, 0, 1920, 1080}, 1919, 1079, 1279, 719},
        {{0.0f, 7, 7, 0, 0}, 30, 40, 23, 33},                // not sized yet: one to one
    };
    for (const auto &c : cases) {
        int32_t x = 0, y = 0;
        inputcoords_from_window(&c.mapping, c.x, c.y, &x, &y);
        EXPECT_EQ(x, c.expected_x) << "mouse " << c.x << "," << c.y << " at scale " << c.mapping.scale;
        EXPECT_EQ(y, c.expected_y) << "mouse " << c.x << "," << c.y << " at scale " << c.mapping.scale;
    }
}

// A touch fraction is multiplied by the output size, then mapped like the mouse: 0.5 * 1080 = 540,
// minus 90, divided by 1.25, gives 360. NaN becomes 0 and infinities or huge values clamp to the
// int32 limits.
TEST(InputCoords, TouchPositionsAreFractionsOfTheOutput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        CanvasMapping mapping;
        float fx, fy;
        int32_t expected_x, expected_y;
    } cases[] = {
        {{1.0f, 0, 0, 1280, 720}, 0.25f, 0.5f, 320, 360},
        {{1.0f, 160, 0, 1600, 720}, 0.0f, 1.0f, -160, 720},
        {{1.25f, 0, 90, 1600, 1080}, 0.5f, 0.5f, 640, 360},
        {{1.0f, 0, 0, 1280, 720}, nan, -inf, 0, INT32_MIN}, // never undefined behaviour
        {{1.0f, 0, 0, 1280, 720}, inf, 1e30f, INT32_MAX, INT32_MAX},
    };
    for (const auto &c : cases) {
        int32_t x = 0, y = 0;
        inputcoords_from_touch(&c.mapping, c.fx, c.fy, &x, &y);
        EXPECT_EQ(x, c.expected_x) << "touch " << c.fx << "," << c.fy;
        EXPECT_EQ(y, c.expected_y) << "touch " << c.fx << "," << c.fy;
    }
}

} // namespace
