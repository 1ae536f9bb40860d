/*
 * Exercises the process-wide handle registry that maps ids to objects by kind. An id resolves only
 * under the kind it was registered with; invalidating an object ends its ids of every kind, taking
 * an id ends it after one successful use, and resetting ends all of them. Ids from freed slots,
 * recycled addresses and made-up numbers never resolve. Registering refuses null objects and kinds
 * outside the real ones by returning 0.
 */
#include "core/handles.h"

#include <gtest/gtest.h>

// Registry state is process-wide; every test starts from an empty one.
class HandleTest : public ::testing::Test {
protected:
    // These ints serve only as distinct addresses to register; their values are never read.
    int source = 0, other_source = 0, request = 0;

    // Resetting on both sides keeps one test's live handles from reaching the next, since the
    // registry outlives each fixture.
    void SetUp() override { handle_reset(); }
    void TearDown() override { handle_reset(); }
};

TEST_F(HandleTest, LiveHandleResolvesOnlyAsItsOwnKind)
{
    const HandleId id = handle_register(HANDLE_AUDIO_SOURCE, &source);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(handle_lookup(id, HANDLE_AUDIO_SOURCE), &source);
    EXPECT_EQ(handle_lookup(id, HANDLE_HTTP_REQUEST), nullptr);
    EXPECT_EQ(handle_lookup(id, HANDLE_NONE), nullptr);
}

// The same object under the same kind gets its existing id and no second live entry; under another
// kind it is a separate handle, counted apart.
TEST_F(HandleTest, RegisteringTheSameObjectAgainGivesTheSameHandle)
{
    const HandleId id = handle_register(HANDLE_AUDIO_SOURCE, &source);
    EXPECT_EQ(handle_register(HANDLE_AUDIO_SOURCE, &source), id);
    EXPECT_EQ(handle_live_count(), 1u);

    const HandleId as_request = handle_register(HANDLE_HTTP_REQUEST, &source);
    EXPECT_NE(as_request, id);
    EXPECT_EQ(handle_live_count(), 2u);
}

// Invalidating and re-registering at the same address still yields a new id, and the old id stays
// dead even though the slot is reused.
TEST_F(HandleTest, InvalidatedHandleStaysStaleEvenWhenItsSlotIsReused)
{
    const HandleId old_id = handle_register(HANDLE_AUDIO_SOURCE, &source);
    handle_invalidate(&source);
    EXPECT_EQ(handle_lookup(old_id, HANDLE_AUDIO_SOURCE), nullptr);

    // The freed slot goes to the next object; the old id must not reach it.
    const HandleId new_id = handle_register(HANDLE_AUDIO_SOURCE, &other_source);
    EXPECT_NE(new_id, old_id);
    EXPECT_EQ(handle_lookup(old_id, HANDLE_AUDIO_SOURCE), nullptr);
    EXPECT_EQ(handle_lookup(new_id, HANDLE_AUDIO_SOURCE), &other_source);

    // The same address coming back (a new object at a recycled address) gets a fresh id too.
    handle_invalidate(&other_source);
    const HandleId again = handle_register(HANDLE_AUDIO_SOURCE, &other_source);
    EXPECT_NE(again, new_id);
    EXPECT_EQ(handle_lookup(new_id, HANDLE_AUDIO_SOURCE), nullptr);
}

// Both of source's handles die together while request's survives; repeated or null invalidation
// changes nothing.
TEST_F(HandleTest, InvalidatingAnObjectEndsItsHandlesOfEveryKindOnly)
{
    const HandleId a = handle_register(HANDLE_AUDIO_SOURCE, &source);
    const HandleId b = handle_register(HANDLE_HTTP_REQUEST, &source);
    const HandleId c = handle_register(HANDLE_HTTP_REQUEST, &request);
    handle_invalidate(&source);
    EXPECT_EQ(handle_lookup(a, HANDLE_AUDIO_SOURCE), nullptr);
    EXPECT_EQ(handle_lookup(b, HANDLE_HTTP_REQUEST), nullptr);
    EXPECT_EQ(handle_lookup(c, HANDLE_HTTP_REQUEST), &request);
    EXPECT_EQ(handle_live_count(), 1u);
    handle_invalidate(&source); // twice is harmless
    handle_invalidate(nullptr);
    EXPECT_EQ(handle_live_count(), 1u);
}

TEST_F(HandleTest, TakenHandleWorksOnceThenIsNoSuchObject)
{
    const HandleId id = handle_register(HANDLE_HTTP_REQUEST, &request);
    // A take with the wrong kind returns null and leaves the handle live; the right kind returns
    // the object once and removes it, leaving the count at 0.
    EXPECT_EQ(handle_take(id, HANDLE_AUDIO_SOURCE), nullptr); // wrong kind does not consume it
    EXPECT_EQ(handle_take(id, HANDLE_HTTP_REQUEST), &request);
    EXPECT_EQ(handle_take(id, HANDLE_HTTP_REQUEST), nullptr);
    EXPECT_EQ(handle_lookup(id, HANDLE_HTTP_REQUEST), nullptr);
    EXPECT_EQ(handle_live_count(), 0u);
}

TEST_F(HandleTest, MadeUpIdsAndBadRegistrationsNameNothing)
{
    const HandleId id = handle_register(HANDLE_AUDIO_SOURCE, &source);
    // Zero, the next id, the id with bit 32 flipped or 2^32 added, all ones, and the object's own
    // address as a number all fail to resolve.
    const HandleId forged[] = {0, id + 1, id ^ (1ull << 32), id + (1ull << 32), ~0ull, (HandleId)(uintptr_t)&source};
    for (HandleId f : forged) {
        EXPECT_EQ(handle_lookup(f, HANDLE_AUDIO_SOURCE), nullptr) << f;
    }
    // Null objects, HANDLE_NONE, HANDLE_KIND_COUNT and a negative kind are all refused with 0.
    EXPECT_EQ(handle_register(HANDLE_AUDIO_SOURCE, nullptr), 0u);
    EXPECT_EQ(handle_register(HANDLE_NONE, &source), 0u);
    EXPECT_EQ(handle_register(HANDLE_KIND_COUNT, &source), 0u);
    EXPECT_EQ(handle_register(-1, &source), 0u);
}

TEST_F(HandleTest, ResetMakesEveryHandleStale)
{
    const HandleId a = handle_register(HANDLE_AUDIO_SOURCE, &source);
    const HandleId b = handle_register(HANDLE_HTTP_REQUEST, &request);
    handle_reset();
    EXPECT_EQ(handle_lookup(a, HANDLE_AUDIO_SOURCE), nullptr);
    EXPECT_EQ(handle_lookup(b, HANDLE_HTTP_REQUEST), nullptr);
    EXPECT_EQ(handle_live_count(), 0u);
}
