// The per-user write directory name can never leave the preference directory.
#include <gtest/gtest.h>

#include <string>

#include "core/writedir.h"

TEST(WriteDirName, KeepsOnlySafeCharactersAndFallsBack)
{
    // Each case is an input name, a fallback, and the name expected back.
    struct Case {
        const char *text;
        const char *fallback;
        const char *expected;
    } cases[] = {
        {"QuartzVale LLC", "id", "QuartzVale LLC"},
        {"My Game-2_final", "id", "My Game-2_final"},
        {"../../etc", "id", "etc"},
        {"a/b\\c:d", "id", "abcd"},
        {"..", "my-game", "my-game"},
        {"   ", "my-game", "my-game"},
        {nullptr, "my-game", "my-game"},
        {"///", "../", "game"},
    };
    for (const Case &c : cases) {
        char out[64];
        writedir_safe_name(c.text, c.fallback, out, sizeof(out));
        EXPECT_EQ(std::string(out), c.expected) << (c.text ? c.text : "(null)");
    }
}

TEST(WriteDirName, TruncatesToTheBuffer)
{
    // Four bytes hold three characters plus the terminator, so "abcdef" is cut to "abc".
    char out[4];
    writedir_safe_name("abcdef", "id", out, sizeof(out));
    EXPECT_EQ(std::string(out), "abc");
}
