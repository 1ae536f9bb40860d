// Touch finger records: numbering, lookup, the primary finger, unlinking from anywhere.
#include <gtest/gtest.h>

#include <vector>

#include "input/touch.h"

namespace {

// Each test starts from a zeroed TouchState, and TearDown calls touch_clear so fingers a test
// leaves down are released.
struct Touches : ::testing::Test {
    TouchState state = {};
    void TearDown() override { touch_clear(&state); }

    // Returns indices from head to tail, which is newest first. It also checks that each node's
    // next links back through prev, so a broken unlink fails at the finger before the break.
    std::vector<int32_t> indices() const
    {
        std::vector<int32_t> out;
        for (TouchFinger *finger = state.head; finger; finger = finger->next) {
            out.push_back(finger->index);
            if (finger->next) {
                EXPECT_EQ(finger->next->prev, finger) << "broken back link after " << finger->index;
            }
        }
        return out;
    }
};

TEST_F(Touches, EachNewFingerTakesTheNextIndexAndGoesFirst)
{
    touch_finger_down(&state, 1, 10);
    touch_finger_down(&state, 1, 11);
    touch_finger_down(&state, 2, 10); // same finger id on another device is another finger
    // Each new finger goes to the head of the list, so three fingers numbered 1, 2, 3 read back as
    // {3, 2, 1}.
    EXPECT_EQ(indices(), (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(touch_find(&state, 2, 10)->index, 3);
    EXPECT_EQ(touch_find(&state, 1, 10)->index, 1);
    // Device 2 never put finger 11 down, so the lookup gives null.
    EXPECT_EQ(touch_find(&state, 2, 11), nullptr);
}

TEST_F(Touches, LiftingUnlinksFromHeadMiddleOrTailAndNumberingGoesOn)
{
    const struct {
        int64_t finger_lifted;
        std::vector<int32_t> left;
    } cases[] = {
        {2, {3, 1}},  // middle
        {3, {1}},     // head
        {1, {}},      // last one
    };
    // Fingers 1, 2 and 3 on device 0 get indices 1, 2 and 3, and the list reads {3, 2, 1}.
    for (int64_t id = 1; id <= 3; id++) {
        touch_finger_down(&state, 0, id);
    }
    // The cases run in order, and each works on the list that the previous case left.
    for (const auto &c : cases) {
        touch_finger_up(&state, touch_find(&state, 0, c.finger_lifted));
        EXPECT_EQ(indices(), c.left) << "after lifting finger " << c.finger_lifted;
    }
    // Emptying the list does not reset the counter, so after three fingers the next one gets 4.
    EXPECT_EQ(touch_finger_down(&state, 0, 1)->index, 4);
}

TEST_F(Touches, OnlyTheFirstFingerWhileNoneIsPrimaryBecomesPrimary)
{
    TouchFinger *first = touch_finger_down(&state, 0, 1);
    EXPECT_TRUE(touch_claim_primary(&state, first));
    TouchFinger *second = touch_finger_down(&state, 0, 2);
    // This fails because the first finger already holds primary.
    EXPECT_FALSE(touch_claim_primary(&state, second));
    EXPECT_TRUE(touch_is_primary(&state, first));
    EXPECT_FALSE(touch_is_primary(&state, second));

    touch_finger_up(&state, first);
    EXPECT_EQ(state.primary, nullptr);
    EXPECT_FALSE(touch_is_primary(&state, second)) << "a finger already down never becomes primary";
    TouchFinger *third = touch_finger_down(&state, 0, 3);
    EXPECT_TRUE(touch_claim_primary(&state, third));
}

TEST_F(Touches, NumberingStartsOverInsteadOfRunningPastTheLargestIndex)
{
    const struct {
        int32_t counter;
        int32_t next;
    } cases[] = {{0, 1}, {41, 42}, {INT32_MAX - 1, INT32_MAX}, {INT32_MAX, 1}, {-5, 1}};
    for (const auto &c : cases) {
        state.counter = c.counter;
        EXPECT_EQ(touch_finger_down(&state, 0, c.counter)->index, c.next) << "counter " << c.counter;
    }
}

} // namespace
