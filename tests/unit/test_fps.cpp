// Frame-rate counting over eight 125 ms buckets.
#include <gtest/gtest.h>

#include "core/fps.h"

// From a counter whose bucket starts at 1000 ms, seven frames 16 ms apart end at 1112, only 112 ms
// in, so no 125 ms bucket has closed: 7 / 0.112 s = 62.5, rounded half up to 63.
TEST(FpsCounter, RateRightAfterStartIsFramesOverElapsedTime)
{
    FpsCounter counter = {};
    counter.bucket_start = 1000;
    uint32_t rate = 0;
    for (uint32_t frame = 1; frame <= 7; frame++) {
        rate = fps_iteration_at(&counter, 1000 + frame * 16);
    }
    EXPECT_EQ(rate, (uint32_t)(7 / (112 / 1000.0) + 0.5)); // 62.5 -> 63
}

// The close happens at exactly 125 ms: the bucket's time and both frames go to ring slot 0, and
// the open count restarts at zero.
TEST(FpsCounter, BucketOf124MsStaysOpenAnd125Closes)
{
    FpsCounter counter = {};
    fps_iteration_at(&counter, 124);
    EXPECT_EQ(counter.ring_index, 0u);
    EXPECT_EQ(counter.bucket_frames, 1u);
    fps_iteration_at(&counter, 125);
    EXPECT_EQ(counter.ring_index, 1u);
    EXPECT_EQ(counter.ring_ms[0], 125u);
    EXPECT_EQ(counter.ring_frames[0], 2u);
    EXPECT_EQ(counter.bucket_frames, 0u);
}

// Frame times are truncated to whole milliseconds (16, 33, 50, ...) over ten seconds, cycling many
// buckets through the ring; the truncation jitter is why one frame of tolerance is allowed.
TEST(FpsCounter, SteadySixtyFramesASecondReportsSixtyOverManyBuckets)
{
    FpsCounter counter = {};
    uint32_t rate = 0;
    for (int frame = 1; frame <= 600; frame++) {
        rate = fps_iteration_at(&counter, (uint32_t)(frame * 1000 / 60));
    }
    EXPECT_NEAR(rate, 60u, 1u);
}

// A frame at time 0 on a zeroed counter has no elapsed time, and the expected rate is 0.
TEST(FpsCounter, NoElapsedTimeGivesZero)
{
    FpsCounter counter = {};
    EXPECT_EQ(fps_iteration_at(&counter, 0), 0u);
}
