/*
 * Exercises the file utility layer through a fixture that keeps a scratch directory at `root`,
 * where `write_real` and `read_real` put and read files directly on disk. `storefile` and
 * `appendfile` take paths relative to the current write directory, which is `root` unless a test
 * moves it with `PHYSFS_setWriteDir`. The `_write_override` variants take an explicit real
 * directory instead. A staged write is used in a fixed order: `fileutil_begin_write`, any number
 * of `fileutil_write_fd` calls on its descriptor, then `fileutil_finish_write` with a keep flag.
 * Most tests are row tables, so a new case is one more row.
 */
#include "core/fileutil.h"
#include "vfs_fixture.h"

#include <unistd.h>

#include <ctime>
#include <map>
#include <vector>

using FileutilTest = VfsTest;

TEST(Utf8Codepoint, DecodesValidFormsAndRejectsMalformedOnes)
{
    // One case: the input bytes, the code point expected back, and how many bytes the cursor must
    // move.
    struct Row {
        const char *bytes;
        uint32_t expected;
        int advance;
    };
    // A lead byte whose continuation bytes are missing consumes only that lead byte, while a
    // complete but disallowed sequence consumes its whole length. For example, a two-byte lead
    // followed by 'A' advances 1, but an overlong two-byte zero advances 2. The empty string
    // returns 0 and leaves the cursor in place.
    const Row rows[] = {
        {"A", 0x41, 1},
        {"\xC2\xA9", 0xA9, 2},
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE0\xA0\x80", 0x800, 3},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\xC0\x80", UTF8_INVALID, 2},             // overlong zero
        {"\xE0\x80\x80", UTF8_INVALID, 3},         // overlong three-byte form
        {"\xED\xA0\x80", UTF8_INVALID, 3},         // surrogate 0xD800
        {"\xEF\xBF\xBE", UTF8_INVALID, 3},         // above 0xFFFD
        {"\xF4\x90\x80\x80", UTF8_INVALID, 4},     // above 0x10FFFF
        {"\xF0\x80\x80\x80", UTF8_INVALID, 4},     // overlong four-byte form
        {"\x80", UTF8_INVALID, 1},                 // stray continuation byte
        {"\xC2" "A", UTF8_INVALID, 1},             // missing continuation
        {"\xE2\x82", UTF8_INVALID, 1},             // truncated at the end of the text
        {"\xF0\x9F\x98" "A", UTF8_INVALID, 1},
        {"\xF8\x88\x80\x80\x80", UTF8_INVALID, 5}, // five-byte form
        {"\xFC\x84\x80\x80\x80\x80", UTF8_INVALID, 6},
        {"\xF8\x88" "A", UTF8_INVALID, 2},         // partial five-byte form
        {"", 0, 0},
    };
    for (const Row &row : rows) {
        const char *cursor = row.bytes;
        // The length is printed instead of the bytes, which would not show readably in a failure
        // message.
        EXPECT_EQ(utf8codepoint(&cursor), row.expected) << "bytes of length " << strlen(row.bytes);
        EXPECT_EQ(cursor - row.bytes, row.advance) << "bytes of length " << strlen(row.bytes);
    }
}

TEST(Utf8Codepoint, WalksAMixedString)
{
    const char *cursor = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    std::vector<uint32_t> decoded;
    // Decoding the terminating zero returns 0, which ends the loop, so only the four real code
    // points are collected.
    while (uint32_t cp = utf8codepoint(&cursor)) {
        decoded.push_back(cp);
    }
    EXPECT_EQ(decoded, (std::vector<uint32_t>{0x61, 0xE9, 0x20AC, 0x1F600}));
}

TEST(SplitKeyValueString, SplitsInPlace)
{
    // A null `key` marks a line that holds no pair, whatever the result.
    struct Row {
        const char *line;
        int result;
        const char *key;   // null: no pair
        const char *value;
    };
    // Result 1 with no pair means a blank line or a comment starting with '#' or ';' after leading
    // blanks. Result 0 means a malformed line: an empty key or no '=' at all. The split is at the
    // first '='. Spaces, tabs and CR are trimmed from both ends of key and value, but inner spaces
    // stay, as in "my key".
    const Row rows[] = {
        {"key=value", 1, "key", "value"},
        {"  key  =  value  ", 1, "key", "value"},
        {"\tkey\t=\tvalue\t\r", 1, "key", "value"},
        {"key = a = b", 1, "key", "a = b"},
        {"my key = v", 1, "my key", "v"},
        {"key=", 1, "key", ""},
        {"key =    ", 1, "key", ""},
        {"", 1, nullptr, nullptr},
        {"     ", 1, nullptr, nullptr},
        {"# key=value", 1, nullptr, nullptr},
        {"   ; key=value", 1, nullptr, nullptr},
        {"=value", 0, nullptr, nullptr},
        {"   = value", 0, nullptr, nullptr},
        {"no equals sign", 0, nullptr, nullptr},
    };
    for (const Row &row : rows) {
        // The split writes into the buffer, so each row is copied into a writable string first.
        std::string line = row.line;
        // Both start null so the else branch can check that a line without a pair leaves `key`
        // untouched.
        char *key = nullptr;
        char *value = nullptr;
        EXPECT_EQ(split_key_value_string(line.data(), &key, &value), row.result) << '"' << row.line << '"';
        if (row.key) {
            ASSERT_NE(key, nullptr) << '"' << row.line << '"';
            EXPECT_STREQ(key, row.key);
            EXPECT_STREQ(value, row.value);
        } else {
            EXPECT_EQ(key, nullptr) << '"' << row.line << '"';
        }
    }
}

TEST_F(FileutilTest, SplitTextfileIntoLinesHandlesEveryTerminator)
{
    struct Row {
        std::string content;
        std::vector<std::string> lines;
    };
    // Each of \n, \r and \r\n ends one line, and a trailing terminator yields a final empty line.
    // "\r\r\n" is a CR followed by a CRLF, so it gives two breaks. "\n\r" is also two breaks, not
    // one. An empty file still gives a single empty line.
    const Row rows[] = {
        {"", {""}},
        {"one", {"one"}},
        {"a\r\nb\rc\n", {"a", "b", "c", ""}},
        {"a\n\nb", {"a", "", "b"}},
        {"\r\n\r\n", {"", "", ""}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
    };
    for (const Row &row : rows) {
        write_real("lines.txt", row.content);
        // Preset to a nonsense value so the test sees it overwritten.
        unsigned count = 99;
        char **lines = split_textfile_into_lines("lines.txt", &count);
        ASSERT_NE(lines, nullptr);
        std::vector<std::string> got(lines, lines + count);
        EXPECT_EQ(got, row.lines) << "content of length " << row.content.size();
        // The returned array carries a null entry after its `count` lines.
        EXPECT_EQ(lines[count], nullptr);
        free_split_textfile(lines);
    }
}

TEST_F(FileutilTest, SplitTextfileIntoLinesOfMissingFileGivesNothing)
{
    // Preset to nonzero to show that a failed load resets the count to 0.
    unsigned count = 5;
    EXPECT_EQ(split_textfile_into_lines("missing.txt", &count), nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(FileutilTest, LoadfileReturnsContentWithTerminatingZero)
{
    write_real("empty.bin", "");
    // The embedded zero shows that `loadfile` is binary and reports the length itself rather than
    // leaving it to strlen.
    write_real("data.bin", std::string("ab\0cd", 5));
    size_t len = 99;
    char *empty = (char *)loadfile("empty.bin", &len);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(len, 0u);
    // Even an empty file comes back as a buffer holding a terminating zero, freed with `SDL_free`
    // like every `loadfile` result.
    EXPECT_EQ(empty[0], '\0');
    SDL_free(empty);

    char *data = (char *)loadfile("data.bin", &len);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, len), std::string("ab\0cd", 5));
    EXPECT_EQ(data[len], '\0');
    SDL_free(data);

    len = 99;
    EXPECT_EQ(loadfile("missing.bin", &len), nullptr);
    EXPECT_EQ(len, 0u);
}

TEST_F(FileutilTest, StorefileCreatesNestedDirectoriesAndReplacesWholeFile)
{
    // Neither "saves" nor "slot1" exists yet, so `storefile` must create both.
    ASSERT_EQ(storefile("saves/slot1/state.txt", "first version", 13), 1);
    EXPECT_EQ(read_real(root / "saves/slot1/state.txt"), "first version");

    // The shorter second content must replace the file entirely, with no tail of the first version
    // left behind.
    ASSERT_EQ(storefile("saves/slot1/state.txt", "short", 5), 1);
    EXPECT_EQ(read_real(root / "saves/slot1/state.txt"), "short");

    ASSERT_EQ(storefile("empty.txt", "", 0), 1);
    EXPECT_TRUE(std::filesystem::exists(root / "empty.txt"));
    EXPECT_EQ(std::filesystem::file_size(root / "empty.txt"), 0u);

    // Only the targets remain: no temporary files are left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "saves/slot1"),
                            std::filesystem::directory_iterator()), 1);
}

TEST_F(FileutilTest, StorefileRefusesPathsOutsideTheWriteDirectory)
{
    // A parent-directory step is refused, and nothing is created beside `root`.
    EXPECT_EQ(storefile("../escape.txt", "x", 1), 0);
    EXPECT_FALSE(std::filesystem::exists(root.parent_path() / "escape.txt"));
}

TEST_F(FileutilTest, AppendfileAppends)
{
    // The first call also creates the "logs" directory, and the second adds to the file instead of
    // replacing it.
    ASSERT_EQ(appendfile("logs/history.txt", "one\n", 4), 1);
    ASSERT_EQ(appendfile("logs/history.txt", "two\n", 4), 1);
    EXPECT_EQ(read_real(root / "logs/history.txt"), "one\ntwo\n");
}

TEST_F(FileutilTest, WriteOverrideWritesBelowARealDirectory)
{
    const std::string dir = (root / "outside").string();
    // The directory is given as a real path, independent of the write directory, and its
    // subdirectories are created as needed.
    ASSERT_EQ(storefile_write_override(dir.c_str(), "a/b/file.txt", "long content", 12), 1);
    ASSERT_EQ(storefile_write_override(dir.c_str(), "a/b/file.txt", "new", 3), 1);
    EXPECT_EQ(read_real(root / "outside/a/b/file.txt"), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "outside/a/b"),
                            std::filesystem::directory_iterator()), 1);

    ASSERT_EQ(appendfile_write_override(dir.c_str(), "c/append.txt", "x", 1), 1);
    ASSERT_EQ(appendfile_write_override(dir.c_str(), "c/append.txt", "y", 1), 1);
    EXPECT_EQ(read_real(root / "outside/c/append.txt"), "xy");
}

TEST_F(FileutilTest, AStagedWriteAppearsWholeWhenKeptAndLeavesNothingWhenNot)
{
    const std::string dir = (root / "outside").string();
    ASSERT_EQ(storefile_write_override(dir.c_str(), "staged.txt", "before", 6), 1);
    // The discarded write runs first and the kept one second. `fileutil_finish_write` returns the
    // keep flag it was given.
    for (const int keep : {0, 1}) {
        FileutilStagedWrite staged;
        ASSERT_EQ(fileutil_begin_write(dir.c_str(), "staged.txt", &staged), 1);
        ASSERT_EQ(fileutil_write_fd(staged.fd, "in ", 3), 1);
        EXPECT_EQ(read_real(root / "outside/staged.txt"), "before"); // untouched while written
        ASSERT_EQ(fileutil_write_fd(staged.fd, "pieces", 6), 1);
        EXPECT_EQ(fileutil_finish_write(&staged, keep), keep);
        EXPECT_EQ(read_real(root / "outside/staged.txt"), keep ? "in pieces" : "before");
        // Whether kept or not, the temporary file is gone and only "staged.txt" remains.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "outside"), std::filesystem::directory_iterator()), 1);
    }
}

// Every file below dir with its content, and every directory and symlink by name.
static std::map<std::string, std::string> tree_of(const std::filesystem::path &dir)
{
    std::map<std::string, std::string> tree;
    // The recursive iterator does not follow directory symlinks by default, so a link is recorded
    // by its target and never entered.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = std::filesystem::relative(entry.path(), dir).string();
        if (entry.is_symlink()) {
            tree[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            tree[name] = "<dir>";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            tree[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return tree;
}

// The game directory gets symlinks into "outside": directory links at the top and nested, a
// dangling link, and a link standing for a file. Every write through them must fail and leave
// "outside" byte for byte as it was.
TEST_F(FileutilTest, WritesNeverLeaveTheDirectoryThroughASymlink)
{
    const std::filesystem::path game = root / "game";
    const std::filesystem::path outside = root / "outside";
    write_real("outside/victim.txt", "precious");
    write_real("outside/p.txt", "precious too");
    std::filesystem::create_directories(game / "sub/real");
    std::filesystem::create_directory_symlink(outside, game / "linkdir");
    std::filesystem::create_directory_symlink(outside, game / "sub/linkdir");
    std::filesystem::create_directory_symlink(outside / "missing", game / "dangling");
    std::filesystem::create_symlink(outside / "victim.txt", game / "linkfile.txt");
    const auto outside_before = tree_of(outside);
    // With the write directory moved to `game`, `storefile` and `appendfile` resolve paths there
    // just as the override calls do.
    ASSERT_NE(PHYSFS_setWriteDir(game.c_str()), 0);

    // Besides the symlinks, the list refuses parent steps, doubled slashes, backslashes, a
    // trailing slash and a final ".". An absolute path is added below.
    const char *const escapes[] = {
        "linkdir/p.txt",              // a symlinked directory first
        "sub/linkdir/p.txt",          // ... in the middle
        "sub/linkdir/deeper/p.txt",   // ... with directories to create beyond it
        "dangling/p.txt",             // ... pointing at nothing yet
        "dangling/made/p.txt",
        "linkfile.txt",               // a symlink as the file itself
        "../outside/p.txt",
        "sub/../../outside/p.txt",
        "sub//p.txt",
        "sub\\p.txt",
        "sub/real/",
        "sub/.",
    };
    const std::string absolute = (outside / "p.txt").string();
    std::vector<std::string> paths(std::begin(escapes), std::end(escapes));
    paths.push_back(absolute);
    // Each path goes through all four writers, covering both replacement and appending.
    for (const std::string &path : paths) {
        EXPECT_EQ(storefile_write_override(game.c_str(), path.c_str(), "stolen", 6), 0) << path;
        EXPECT_EQ(appendfile_write_override(game.c_str(), path.c_str(), "stolen", 6), 0) << path;
        EXPECT_EQ(storefile(path.c_str(), "stolen", 6), 0) << path;
        EXPECT_EQ(appendfile(path.c_str(), "stolen", 6), 0) << path;
    }
    EXPECT_EQ(tree_of(outside), outside_before);
    // The dangling link's target must not be brought into being by creating directories.
    EXPECT_FALSE(std::filesystem::exists(outside / "missing"));

    // Ordinary paths beside the symlinks still write, creating their directories.
    EXPECT_EQ(storefile_write_override(game.c_str(), "sub/real/new/deeper/ok.txt", "ok", 2), 1);
    // A "." inside a path is accepted when a file name follows it, unlike the "sub/." refused
    // above.
    EXPECT_EQ(appendfile("sub/./appended.txt", "ok", 2), 1);
    EXPECT_EQ(read_real(game / "sub/real/new/deeper/ok.txt"), "ok");
    EXPECT_EQ(read_real(game / "sub/appended.txt"), "ok");
}

// A stale file is named "<name>.<pid>-<counter>.tmp", where the pid belongs to no running process.
// The kept names each break one part of that pattern: a live pid, no pid, an empty counter, an
// upper-case extension, an extra suffix, an empty name, a pid not set off by a dot, or no counter.
TEST_F(FileutilTest, StaleTempFilesOfDeadWritersAreRemovedAndNothingElse)
{
    // No process has a pid this large, so its writes were interrupted.
    const std::string dead = "99999999";
    // This test's own process is alive, so a temporary file carrying its pid counts as in
    // progress.
    const std::string live = std::to_string(getpid());
    const char *const stale[] = {"save.txt." "99999999-0.tmp", "sub/deep/x.rb." "99999999-12.tmp"};
    const std::vector<std::string> kept = {
        "save.txt",
        "live.txt." + live + "-0.tmp", // its writer is still running
        "notes.tmp",
        "a." + dead + "-2.tmpx",
        "." + dead + "-1.tmp",
        "x." + dead + ".tmp",
        "x.-1.tmp",
        "x." + dead + "-.tmp",
        "x." + dead + "-1.TMP",
        "sub/y" + dead + "-1.tmp",
    };
    for (const char *name : stale) {
        write_real(std::string("game/") + name, "half");
    }
    for (const std::string &name : kept) {
        write_real("game/" + name, "keep");
    }
    write_real("outside/o.txt." + dead + "-1.tmp", "not ours to clean");
    // A directory and a symlink named like stale files must both survive. Removal neither deletes
    // them nor follows the link into "outside".
    std::filesystem::create_directories(root / ("game/d." + dead + "-1.tmp"));
    std::filesystem::create_directory_symlink(root / "outside", root / "game/linkdir");
    std::filesystem::create_symlink(root / ("outside/o.txt." + dead + "-1.tmp"),
                                    root / ("game/l.txt." + dead + "-1.tmp"));
    const auto outside_before = tree_of(root / "outside");

    // The result counts only the two stale regular files, one of them two directories deep.
    EXPECT_EQ(fileutil_remove_stale_temp_files((root / "game").c_str()), 2);
    for (const char *name : stale) {
        EXPECT_FALSE(std::filesystem::exists(root / "game" / name)) << name;
    }
    for (const std::string &name : kept) {
        EXPECT_EQ(read_real(root / "game" / name), "keep") << name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(root / ("game/d." + dead + "-1.tmp")));
    EXPECT_TRUE(std::filesystem::is_symlink(root / ("game/l.txt." + dead + "-1.tmp")));
    EXPECT_EQ(tree_of(root / "outside"), outside_before);
    // A directory that does not exist yields 0 removals.
    EXPECT_EQ(fileutil_remove_stale_temp_files((root / "missing").c_str()), 0);
}

TEST_F(FileutilTest, PathExistsAndLastmodtime)
{
    write_real("here.txt", "x");
    EXPECT_EQ(path_exists("here.txt"), 1);
    EXPECT_EQ(path_exists("gone.txt"), 0);
    // An existing file gives a positive timestamp, and a missing one gives -1.
    EXPECT_GT(lastmodtime("here.txt"), 0);
    EXPECT_EQ(lastmodtime("gone.txt"), -1);
}

TEST(SprintfAlloc, FormatsTextOfAnyLength)
{
    // The result is a newly allocated string, released with `SDL_free`.
    char *short_text = sprintf_alloc("%s-%d", "abc", 42);
    ASSERT_NE(short_text, nullptr);
    EXPECT_STREQ(short_text, "abc-42");
    SDL_free(short_text);

    const std::string long_arg(5000, 'z');
    // An argument of 5000 characters checks that long output comes back whole.
    char *long_text = sprintf_alloc("<%s>", long_arg.c_str());
    ASSERT_NE(long_text, nullptr);
    EXPECT_EQ(std::string(long_text), "<" + long_arg + ">");
    SDL_free(long_text);
}

TEST(CurrentDatetime, FillsOnlyTheRequestedOutputs)
{
    int32_t year = 0;
    // Null pointers mark outputs the caller does not want, and those are skipped.
    current_datetime(&year, nullptr, nullptr, nullptr, nullptr, nullptr);
    const time_t now = time(nullptr);
    EXPECT_EQ(year, localtime(&now)->tm_year + 1900);

    int32_t month = 0, day = 0, hour = -1, minute = -1, second = -1;
    // Year matches `tm_year + 1900`, and the checks here demand calendar values, so month runs 1
    // to 12 rather than from 0.
    current_datetime(nullptr, &month, &day, &hour, &minute, &second);
    EXPECT_TRUE(month >= 1 && month <= 12);
    EXPECT_TRUE(day >= 1 && day <= 31);
    EXPECT_TRUE(hour >= 0 && hour <= 23);
    EXPECT_TRUE(minute >= 0 && minute <= 59);
    EXPECT_TRUE(second >= 0 && second <= 59);
}
