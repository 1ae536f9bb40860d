// The collision quad tree: what it answers agrees with comparing every pair, whatever
// the boxes (negative space, no size, stacked on one point, not numbers).
#include "core/quadtree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {
struct Collisions {
    std::vector<QuadTreeBox> boxes;
    std::vector<uint64_t> ids;
    std::vector<int32_t> hits;

    void add(float x, float y, float w, float h, uint64_t id)
    {
        boxes.push_back({x, y, w, h});
        ids.push_back(id);
    }

    int run()
    {
        // Filling with -2 keeps any slot the call leaves unwritten apart from both -1 (no hit) and
        // a real index, so the first test's else branch would catch it.
        hits.assign(boxes.size(), -2);
        // Every test takes a return of 1 as success.
        return quadtree_find_collisions(boxes.data(), ids.data(), (int32_t)boxes.size(), hits.data());
    }

    bool any_other_touches(size_t i) const
    {
        for (size_t j = 0; j < boxes.size(); j++) {
            // Boxes with the same id never count as touching, so an object listed twice does not
            // collide with itself.
            if (ids[j] != ids[i] && quadtree_boxes_touch(boxes[i], boxes[j])) {
                return true;
            }
        }
        return false;
    }
};
} // namespace

TEST(QuadTree, AgreesWithComparingEveryPair)
{
    std::mt19937 random(7);
    // Positions run from -700 to 1300, so many boxes sit in negative space, and sizes start at 0,
    // so boxes with no width or height occur.
    std::uniform_real_distribution<float> position(-700, 1300), size(0, 40);
    Collisions c;
    for (uint64_t i = 0; i < 600; i++) {
        c.add(position(random), position(random), size(random), size(random), i);
    }
    ASSERT_EQ(c.run(), 1);
    int with_hits = 0;
    for (size_t i = 0; i < c.boxes.size(); i++) {
        SCOPED_TRACE(i);
        // A non-negative hit is an index into boxes and must name a touching box with another id;
        // any other value must be -1 and mean that no box touches at all.
        if (c.hits[i] >= 0) {
            with_hits++;
            EXPECT_NE(c.ids[(size_t)c.hits[i]], c.ids[i]);
            EXPECT_TRUE(quadtree_boxes_touch(c.boxes[i], c.boxes[(size_t)c.hits[i]]));
        } else {
            EXPECT_EQ(c.hits[i], -1);
            EXPECT_FALSE(c.any_other_touches(i));
        }
    }
    EXPECT_GT(with_hits, 20); // the random scene does have collisions to find
}

TEST(QuadTree, TouchingEdgesCollideAndTheSameIdentityNever)
{
    Collisions c;
    c.add(0, 0, 10, 10, 1);
    c.add(10, 0, 10, 10, 2);
    c.add(0, 0, 10, 10, 1); // the same object listed twice
    c.add(30, 30, 5, 5, 3);
    ASSERT_EQ(c.run(), 1);
    // Box 0 and box 1 share the edge x = 10 and touch. Box 2 shares id 1 with box 0, so its hit is
    // box 1. Box 3 touches nothing. Box 1 touches boxes 0 and 2, and 0 is expected.
    EXPECT_EQ(c.hits, (std::vector<int32_t>{1, 0, 1, -1}));
}

TEST(QuadTree, BoxesOfNoSizeOnOnePointEnd)
{
    Collisions c;
    for (uint64_t i = 0; i < 50; i++) {
        c.add(0, 0, 0, 0, i);
    }
    ASSERT_EQ(c.run(), 1);
    // All 50 boxes touch at the origin; box 0 is expected to report box 1, and every other box
    // reports box 0.
    EXPECT_EQ(c.hits[0], 1);
    for (size_t i = 1; i < c.hits.size(); i++) {
        EXPECT_EQ(c.hits[i], 0);
    }
}

TEST(QuadTree, BoxesThatAreNotNumbersCollideWithNothing)
{
    Collisions c;
    c.add(NAN, 0, 10, 10, 1);
    c.add(0, 0, INFINITY, 10, 2);
    c.add(5, 5, 1, 1, 3);
    ASSERT_EQ(c.run(), 1);
    // The box with a NaN x gets -1, while the infinitely wide box and the 1 by 1 box are expected
    // to report each other.
    EXPECT_EQ(c.hits[0], -1);
    EXPECT_EQ(c.hits[1], 2);
    EXPECT_EQ(c.hits[2], 1);
}

TEST(QuadTree, NoBoxesIsNoWork)
{
    // No boxes with null arrays must still return 1.
    EXPECT_EQ(quadtree_find_collisions(nullptr, nullptr, 0, nullptr), 1);
}
