// Skyline packing: where rectangles land, how the outline changes, and what does not fit.
#include <gtest/gtest.h>

#include <vector>

#include "render/skyline.h"

// Beside the type, where lookup from std::vector's comparison finds them.
static bool operator==(const SkylineSegment &a, const SkylineSegment &b)
{
    // Two segments are equal when x, y and width all match; EXPECT_EQ on outlines needs this.
    return a.x == b.x && a.y == b.y && a.width == b.width;
}

// Lets gtest print a failing outline as (x, y, width) triples.
static std::ostream &operator<<(std::ostream &out, const SkylineSegment &s)
{
    return out << "(" << s.x << ", " << s.y << ", " << s.width << ")";
}

namespace {

std::vector<SkylineSegment> outline(const Skyline &skyline)
{
    return std::vector<SkylineSegment>(skyline.segments, skyline.segments + skyline.count);
}

// Writes an outline straight into the segments array to set up a state; it assumes the array has
// room for every segment given.
void set_outline(Skyline *skyline, const std::vector<SkylineSegment> &segments)
{
    skyline->count = 0;
    for (const SkylineSegment &s : segments) {
        skyline->segments[skyline->count++] = s;
    }
}

struct Placed {
    int x, y;
};

// Returns {-1, -1} when skyline_find refuses; if a place that was found is then rejected by
// skyline_place, the test fails.
Placed place(Skyline *skyline, int w, int h)
{
    SkylinePlacement at{};
    if (!skyline_find(skyline, w, h, &at)) {
        return {-1, -1};
    }
    EXPECT_TRUE(skyline_place(skyline, &at, w));
    return {at.x, at.y};
}

}  // namespace

TEST(Skyline, RectanglesGoWhereTheirTopIsLowest)
{
    Skyline skyline;
    ASSERT_TRUE(skyline_init(&skyline, 100, 50));
    EXPECT_EQ(outline(skyline), (std::vector<SkylineSegment>{{0, 0, 100}}));
    struct Step {
        int w, h;
        int x, y;
        std::vector<SkylineSegment> after;
    } steps[] = {
        {10, 10, 0, 0, {{0, 10, 10}, {10, 0, 90}}},
        {20, 5, 10, 0, {{0, 10, 10}, {10, 5, 20}, {30, 0, 70}}},
        {10, 10, 30, 0, {{0, 10, 10}, {10, 5, 20}, {30, 10, 10}, {40, 0, 60}}},
        {20, 5, 40, 0, {{0, 10, 10}, {10, 5, 20}, {30, 10, 10}, {40, 5, 20}, {60, 0, 40}}},
        {40, 45, 60, 0, {{0, 10, 10}, {10, 5, 20}, {30, 10, 10}, {40, 5, 20}, {60, 45, 40}}},
        {20, 5, 10, 5, {{0, 10, 40}, {40, 5, 20}, {60, 45, 40}}}, // fills level with its neighbours: merged
    };
    // Each step checks where a w by h rectangle lands and the outline after it. In the last step,
    // 20x5 at x 10 lifts {10,5,20} to a top of 10, level with {0,10,10} and {30,10,10}, so the
    // three merge into {0,10,40}.
    for (const Step &step : steps) {
        const Placed placed = place(&skyline, step.w, step.h);
        EXPECT_EQ(placed.x, step.x) << step.w << "x" << step.h;
        EXPECT_EQ(placed.y, step.y) << step.w << "x" << step.h;
        EXPECT_EQ(outline(skyline), step.after) << "after " << step.w << "x" << step.h;
    }
    skyline_free(&skyline);
}

TEST(Skyline, EqualTopsGoToTheNarrowerStartingSegment)
{
    Skyline skyline;
    ASSERT_TRUE(skyline_init(&skyline, 100, 50));
    // Placing a 10x10 at x 0 (width 30) or at x 40 (width 20) both give a top of 10, and x 40 is
    // expected. The new {40,10,10} joins {30,10,10} into {30,10,20}, leaving {50,0,10}.
    set_outline(&skyline, {{0, 0, 30}, {30, 10, 10}, {40, 0, 20}, {60, 10, 40}});
    const Placed placed = place(&skyline, 10, 10);
    EXPECT_EQ(placed.x, 40);
    EXPECT_EQ(placed.y, 0);
    EXPECT_EQ(outline(skyline), (std::vector<SkylineSegment>{{0, 0, 30}, {30, 10, 20}, {50, 0, 10}, {60, 10, 40}}));
    skyline_free(&skyline);
}

TEST(Skyline, AWideRectangleRestsOnTheHighestSegmentItSpans)
{
    Skyline skyline;
    ASSERT_TRUE(skyline_init(&skyline, 30, 50));
    // A 25-wide rectangle from x 0 spans segments at heights 5, 3 and 8, so it rests at 8. Its top
    // 10 covers x 0 to 25, and the 5 uncovered units of the last segment stay at 8.
    set_outline(&skyline, {{0, 5, 10}, {10, 3, 10}, {20, 8, 10}});
    const Placed placed = place(&skyline, 25, 2);
    EXPECT_EQ(placed.x, 0);
    EXPECT_EQ(placed.y, 8);
    EXPECT_EQ(outline(skyline), (std::vector<SkylineSegment>{{0, 10, 25}, {25, 8, 5}}));
    skyline_free(&skyline);
}

TEST(Skyline, RectanglesThatDoNotFitAreRefused)
{
    Skyline skyline;
    ASSERT_TRUE(skyline_init(&skyline, 100, 50));
    struct Case {
        int w, h;
        bool fits;
    } cases[] = {{100, 50, true}, {101, 1, false}, {1, 51, false}, {0, 0, true}};
    for (const Case &c : cases) {
        SkylinePlacement at{};
        EXPECT_EQ(skyline_find(&skyline, c.w, c.h, &at) != 0, c.fits) << c.w << "x" << c.h;
    }
    // A 50-wide rectangle at x 0 would top out at 45 + 10 = 55, past the height of 50, and from x
    // 60 there are only 40 units. A 40x30 rectangle at x 60 tops out at 20 + 30 = 50 exactly.
    set_outline(&skyline, {{0, 45, 60}, {60, 20, 40}});
    SkylinePlacement at{};
    EXPECT_FALSE(skyline_find(&skyline, 50, 10, &at)) << "only a 40-wide gap is low enough";
    EXPECT_TRUE(skyline_find(&skyline, 40, 30, &at));
    EXPECT_EQ(at.x, 60);
    skyline_free(&skyline);
}
