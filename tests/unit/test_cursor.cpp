// Cursor map: entries by name in 16 buckets, system cursors kept under their id, and
// the default cursor whenever an image cannot be made into one.
#include <gtest/gtest.h>

#include "render_fixture.h"

TEST_F(RenderTest, CursorEntriesShareTheTextureHashInSixteenBuckets)
{
    // The names include the empty string and one-letter names, so the entries land in more than
    // one bucket; each entry is made on its first lookup and must come back unchanged on the
    // second.
    const char *names[] = {"", "a", "p", "sprites/ship.png", "cursors/hand.png"};
    for (const char *name : names) {
        CursorEntry *entry = lookup_cursor_no_fallback(&context, name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(lookup_cursor_no_fallback(&context, name), entry) << name;
        bool in_bucket = false;
        // Walks the chain of the bucket chosen by the texture name hash modulo 16, which proves
        // the entry is linked where a later lookup will search for it.
        for (CursorEntry *e = context.cursor_map->buckets[texture_name_hash(name) % 16]; e; e = e->next) {
            in_bucket = in_bucket || e == entry;
        }
        EXPECT_TRUE(in_bucket) << "'" << name << "' should be in bucket " << texture_name_hash(name) % 16;
    }
    // A null name makes no entry at all.
    EXPECT_EQ(lookup_cursor_no_fallback(&context, nullptr), nullptr);
}

TEST_F(RenderTest, MissingCursorImageGivesTheDefaultCursorAndIsTriedAgain)
{
    // The image cannot be loaded, so the call falls back to the default cursor instead of
    // returning null.
    EXPECT_EQ(lookup_cursor(&context, "cursors/missing.png", 3, 4), SDL_GetDefaultCursor());
    CursorEntry *entry = lookup_cursor_no_fallback(&context, "cursors/missing.png");
    ASSERT_NE(entry, nullptr);
    // The entry is kept with no cursor, which is what lets a later lookup try to load the image
    // again.
    EXPECT_EQ(entry->cursor, nullptr);
    EXPECT_EQ(lookup_cursor(&context, nullptr, 0, 0), SDL_GetDefaultCursor());
}

TEST_F(RenderTest, UnknownSystemCursorNamesChangeNothing)
{
    // Matching is exact: a different case, an empty name or a trailing space each fail.
    const char *names[] = {"crosshair", "Arrow", "", "hand "};
    for (const char *name : names) {
        EXPECT_FALSE(set_system_cursor(&context, name)) << "'" << name << "'";
    }
    EXPECT_FALSE(set_system_cursor(&context, nullptr));
    // The map is made only when needed, so names that fail leave it unallocated.
    EXPECT_EQ(context.cursor_map, nullptr) << "no cursor entry should have been made";
}

TEST_F(RenderTest, KnownSystemCursorNamesAreKeptUnderTheirId)
{
    struct Case {
        const char *name;
        SDL_SystemCursor id;
    } cases[] = {
        {"arrow", SDL_SYSTEM_CURSOR_ARROW},
        {"ibeam", SDL_SYSTEM_CURSOR_IBEAM},
        {"wait", SDL_SYSTEM_CURSOR_WAIT},
        {"hand", SDL_SYSTEM_CURSOR_HAND},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(set_system_cursor(&context, c.name)) << c.name;
        // System cursors are stored as ordinary entries whose name is this fixed prefix followed
        // by the id in decimal, so the same bucket walk finds them.
        const std::string key = "$QVZIF$" + std::to_string((int)c.id);
        bool found = false;
        for (CursorEntry *e = context.cursor_map->buckets[texture_name_hash(key.c_str()) % 16]; e; e = e->next) {
            found = found || key == e->name;
        }
        EXPECT_TRUE(found) << c.name << " should be kept as " << key;
    }
}
