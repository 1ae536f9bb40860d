/*
 * Checks the logger from start-up to shutdown. It covers how a line is built from the log.*
 * switches and which entries the level threshold and the subsystem filter drop, before and after
 * log_ready. It also covers limited and multi-line writes, escaping of outside text, library error
 * suffixes, the start banner, where the log file goes, and emergency quitting. Every test starts
 * the log the way start-up does: metadata cvars are registered, log.* values are set while still
 * pending, log_init begins collecting, and log_ready applies the settings to what was collected.
 * take_log_lines and take_log_messages return only what was written since their last call.
 */
#include "core/cvar.h"
#include "core/git_revision.h"
#include "core/metadata.h"
#include "log_capture.h"
#include "vfs_fixture.h"

#include <regex>
#include <string>
#include <utility>
#include <vector>

using PendingCvars = std::vector<std::pair<const char *, const char *>>;

// Each test starts the log itself, the way start-up does: configuration values
// are set before the log.* variables exist, so they wait as pending values.
class LogTest : public VfsTest {
protected:
    void SetUp() override
    {
        VfsTest::SetUp();
        // The default log file goes under logs/, which has to exist before the log opens it.
        ASSERT_NE(PHYSFS_mkdir("logs"), 0);
    }

    void TearDown() override
    {
        // Torn down in the reverse order of init, the log first, since the log reads the log.*
        // cvars.
        log_quit();
        cvar_quit();
        VfsTest::TearDown();
    }

    void init(const PendingCvars &pending = {})
    {
        ASSERT_EQ(register_metadata_cvars(), 1);
        // Keeps test output off stdout; the colour test turns it back on itself.
        cvar_set("log.stdout", "false");
        for (const auto &[name, value] : pending) {
            cvar_set(name, value);
        }
        ASSERT_EQ(log_init(), 1);
        take_log_lines(); // the start banner
    }

    void start(const PendingCvars &pending = {})
    {
        init(pending);
        // After this the configured threshold and filters apply, and entries collected so far are
        // released through them.
        ASSERT_EQ(log_ready(), 1);
    }
};

static std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST_F(LogTest, FormatsLinesFromTheEnabledParts)
{
    start();
    struct Row {
        const char *level_char, *timing, *subsystem;
        int level;
        uint32_t ticks;
        const char *expected;
    };
    // Timing shows ticks divided by 1000 in six digits: 12500 gives 000012, 1234567 gives 001234,
    // and 999 gives 000000. The level marks are spam ., debug ?, info -, warn #, error ! and
    // unfiltered *. An unknown level such as 77 shows ?. Each part that is switched off takes its
    // following space with it.
    const Row rows[] = {
        {"true", "true", "true", LOG_INFO, 12500, "- 000012 [Engine] hello"},
        {"true", "true", "true", LOG_SPAM, 0, ". 000000 [Engine] hello"},
        {"true", "true", "true", LOG_DEBUG, 999, "? 000000 [Engine] hello"},
        {"true", "true", "true", LOG_WARN, 1234567, "# 001234 [Engine] hello"},
        {"true", "true", "true", LOG_ERROR, 1000, "! 000001 [Engine] hello"},
        {"true", "true", "true", LOG_UNFILTERED, 0, "* 000000 [Engine] hello"},
        {"true", "true", "true", 77, 0, "? 000000 [Engine] hello"},
        {"false", "false", "false", LOG_INFO, 12500, "hello"},
        {"false", "false", "true", LOG_INFO, 12500, "[Engine] hello"},
        {"false", "true", "false", LOG_INFO, 12500, "000012 hello"},
        {"true", "false", "false", LOG_INFO, 12500, "- hello"},
    };
    for (const Row &row : rows) {
        cvar_set("log.level_char", row.level_char);
        cvar_set("log.timing", row.timing);
        cvar_set("log.subsystem", row.subsystem);
        LogEntry entry = {row.level, row.ticks, "Engine", "hello", nullptr};
        char *line = log_format_line(&entry);
        ASSERT_NE(line, nullptr);
        EXPECT_STREQ(line, row.expected);
        // The line is allocated for the caller and freed with SDL_free.
        SDL_free(line);
    }
}

TEST_F(LogTest, ThresholdFiltersEntriesFromBeforeAndAfterReady)
{
    typedef void (*LevelFn)(const char *, const char *, ...);
    const std::pair<int, LevelFn> writers[] = {
        {LOG_SPAM, log_spam},   {LOG_DEBUG, log_debug}, {LOG_INFO, log_info},
        {LOG_WARN, log_warn},   {LOG_ERROR, log_error}, {LOG_UNFILTERED, log_unfiltered},
    };
    const std::pair<const char *, int> rows[] = {
        {"spam", LOG_SPAM},   {"debug", LOG_DEBUG}, {"info", LOG_INFO},
        {"warn", LOG_WARN},   {"error", LOG_ERROR}, {"unfiltered", LOG_UNFILTERED},
        {"nothing", LOG_NOTHING},
    };
    for (const auto &[level_name, threshold] : rows) {
        // log.level locks once the log is ready, so each threshold needs a fresh log and a fresh
        // cvar set.
        log_quit();
        cvar_quit();
        init({{"log.level", level_name}});
        for (const auto &[level, fn] : writers) {
            // Written with log_write before ready, so the threshold is applied to these only when
            // log_ready runs.
            log_write("Test", level, ("before " + std::to_string(level)).c_str());
        }
        ASSERT_EQ(log_ready(), 1);
        for (const auto &[level, fn] : writers) {
            fn("Test", "after %d", level);
        }
        std::vector<std::string> expected;
        // Held entries come out ahead of later ones. So the expected list is every kept "before"
        // entry, then every kept "after" one, each at or above the threshold. With warn, that is
        // warn, error and unfiltered, twice.
        for (const char *when : {"before ", "after "}) {
            for (const auto &[level, fn] : writers) {
                if (level >= threshold) {
                    expected.push_back(when + std::to_string(level));
                }
            }
        }
        std::vector<std::string> got;
        for (const CapturedLine &line : take_log_lines()) {
            // Only this test's subsystem is compared, leaving out lines that other subsystems
            // write.
            if (line.subsystem == "Test") {
                got.push_back(line.message);
            }
        }
        EXPECT_EQ(got, expected) << "log.level " << level_name;
    }
}

TEST_F(LogTest, UnknownLevelNameFallsBackToDebug)
{
    start({{"log.level", "verbose"}});
    EXPECT_TRUE(has_message(take_log_messages(), "Cvar log.level value 'verbose' is unknown. Defaulting to 'debug'."));
    // Debug is now the threshold: spam is dropped and debug is not.
    EXPECT_EQ(log_should_be_filtered("Test", LOG_SPAM), 1);
    EXPECT_EQ(log_should_be_filtered("Test", LOG_DEBUG), 0);
}

TEST_F(LogTest, BeforeReadyLevelFunctionsDropSpamButEntriesAreKept)
{
    init();
    // Before ready nothing counts as filtered, yet log_spam still drops its entry while log_write
    // keeps a spam one.
    EXPECT_EQ(log_should_be_filtered("Test", LOG_SPAM), 0);
    log_spam("Test", "dropped at once");
    log_write("Test", LOG_SPAM, "kept until ready");
    log_debug("Test", "debug passes");
    EXPECT_EQ(take_log_messages(), (std::vector<std::string>{"kept until ready", "debug passes"}));
}

TEST_F(LogTest, FilteredSubsystemsIgnoreCaseAndBlanks)
{
    // Names are trimmed and compared without case; the empty item and the repeated render do no
    // harm.
    init({{"log.filter_subsystems", " Render , http ,, render "}});
    log_write("RENDER", LOG_ERROR, "pre render");
    log_write("Engine", LOG_INFO, "pre engine");
    ASSERT_EQ(log_ready(), 1);
    log_error("render", "post render");
    log_error("Http", "post http");
    log_error("HTTP", "post HTTP");
    log_info("Game", "post game");
    // The RENDER entry written before ready is dropped too, once the filter takes effect.
    EXPECT_EQ(take_log_messages(), (std::vector<std::string>{"pre engine", "post game"}));
    EXPECT_EQ(log_should_be_filtered("hTTp", LOG_ERROR), 1);
    // Whole names only: HTTPServer is not caught by http.
    EXPECT_EQ(log_should_be_filtered("HTTPServer", LOG_ERROR), 0);
}

TEST_F(LogTest, ConfigurationIsLockedOnceReady)
{
    start();
    EXPECT_EQ(cvar_islocked("log.level"), 1);
    EXPECT_EQ(cvar_islocked("log.filename"), 1);
    EXPECT_EQ(cvar_islocked("log.filter_subsystems"), 1);
    // log.timing stays open to change after ready.
    EXPECT_EQ(cvar_islocked("log.timing"), 0);
}

TEST_F(LogTest, UninitialisedLogIgnoresWrites)
{
    // Before log_init every level counts as filtered, and writes are dropped.
    EXPECT_EQ(log_should_be_filtered("Test", LOG_ERROR), 1);
    log_write("Test", LOG_ERROR, "ignored");
    log_error("Test", "ignored");
    EXPECT_EQ(log_get_entries(), nullptr);
}

TEST_F(LogTest, MissingSubsystemAndMessageAreNamed)
{
    start();
    log_write(nullptr, LOG_INFO, nullptr);
    const std::vector<CapturedLine> lines = take_log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].subsystem, "???");
    EXPECT_EQ(lines[0].message, "(null)");
}

TEST_F(LogTest, LimitedLoggerStopsAfterThirtyWithANotice)
{
    start();
    uint32_t counter = 0;
    for (int i = 1; i <= 40; i++) {
        log_limited(&counter, "Test", LOG_WARN, "flood %d", i);
    }
    // The counter stops at 30. Calls 1 to 30 are logged, the 31st logs one notice in their place,
    // and calls 32 to 40 log nothing.
    EXPECT_EQ(counter, 30u);
    std::vector<std::string> expected;
    for (int i = 1; i <= 30; i++) {
        expected.push_back("flood " + std::to_string(i));
    }
    expected.push_back("(Too many logs entries like this, not logging it again.)");
    const std::vector<CapturedLine> lines = take_log_lines();
    std::vector<std::string> got;
    for (const CapturedLine &line : lines) {
        got.push_back(line.message);
        // The notice keeps the level of the messages it stands in for.
        EXPECT_EQ(line.level, LOG_WARN);
    }
    EXPECT_EQ(got, expected);
}

TEST_F(LogTest, LimitedLoggerCountsMessagesBelowTheThreshold)
{
    start({{"log.level", "warn"}});
    uint32_t counter = 0;
    for (int i = 0; i < 40; i++) {
        log_limited(&counter, "Test", LOG_INFO, "quiet");
    }
    // Filtered messages still count, so the budget is spent even though nothing shows.
    EXPECT_EQ(counter, 30u);
    EXPECT_TRUE(take_log_lines().empty());
}

TEST_F(LogTest, MultilineWritesOneEntryPerLine)
{
    start();
    struct Row {
        const char *text;
        std::vector<std::string> entries;
    };
    // One trailing newline adds no entry and an inner empty line does. An empty string or a lone
    // newline makes one empty entry, and null text writes nothing.
    const Row rows[] = {
        {"one\ntwo", {"one", "two"}},
        {"one\ntwo\n", {"one", "two"}},
        {"one\n\ntwo", {"one", "", "two"}},
        {"", {""}},
        {"\n", {""}},
        {nullptr, {}},
    };
    for (const Row &row : rows) {
        log_multiline("Test", LOG_INFO, row.text);
        EXPECT_EQ(take_log_messages(), row.entries) << (row.text ? row.text : "(no text)");
    }
}

TEST_F(LogTest, OutsideTextIsEscapedSoItCannotSteerATerminal)
{
    struct Row {
        std::string text;
        const char *escaped;
    };
    const Row rows[] = {
        {"plain text, \\ and \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82", "plain text, \\ and \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82"},
        {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7F"},
        {"c1 \xc2\x9b" "2J", "c1 \\u{9B}2J"},                             // the one-character CSI
        {"rtl \xe2\x80\xae fdp.exe \xe2\x80\xa8", "rtl \\u{202E} fdp.exe \\u{2028}"},
        {"bad \xff \xc0\xaf \xed\xa0\x80 cut \xe2\x82", "bad \\xFF \\xC0\\xAF \\xED\\xA0\\x80 cut \\xE2\\x82"},
        {"", ""},
    };
    for (const Row &row : rows) {
        // Takes a pointer and a length, so an embedded NUL is escaped rather than ending the text.
        char *escaped = log_escape(row.text.data(), row.text.size());
        ASSERT_NE(escaped, nullptr);
        EXPECT_STREQ(escaped, row.escaped);
        SDL_free(escaped);
    }
}

TEST_F(LogTest, OutsideLinesAreMarkedWithWhereTheyCameFrom)
{
    start();
    // The explicit length of 41 keeps the NUL. It counts 5 for "one" with CR LF, 21 for the text
    // that looks like a log line, 4 for the ESC sequence, 1 for LF, 1 for the empty line, then 3
    // for nul, 1 for NUL, 4 for byte and 1 for the final LF.
    const std::string text("one\r\n- 000001 [Engine] two\x1b[2J\n\nnul\0byte\n", 41);
    log_outside("Game", LOG_INFO, "dev server 127.0.0.1", text.data(), text.size());
    // Each line is split at LF with any CR before it dropped, then escaped and prefixed with its
    // origin. The text that looks like a log line therefore stays inside a marked message. The
    // final LF adds no entry.
    EXPECT_EQ(take_log_messages(), (std::vector<std::string>{"[from dev server 127.0.0.1] one",
                                                             "[from dev server 127.0.0.1] - 000001 [Engine] two\\x1B[2J",
                                                             "[from dev server 127.0.0.1] ",
                                                             "[from dev server 127.0.0.1] nul\\x00byte"}));
    // Spam is below the default threshold, so nothing is written.
    log_outside("Game", LOG_SPAM, "below the threshold", "x", 1);
    // Null text with length 0 still writes one prefixed empty entry.
    log_outside("Game", LOG_INFO, "nowhere", nullptr, 0);
    EXPECT_EQ(take_log_messages(), (std::vector<std::string>{"[from nowhere] "}));
}

TEST_F(LogTest, ErrorVariantsAppendTheLibraryErrorText)
{
    start();
    SDL_SetError("device lost");
    // The library's error text is appended in parentheses; once the error is cleared, (no error)
    // is appended instead.
    log_sdl_error("Render", LOG_ERROR, "Present failed %d", 3);
    SDL_ClearError();
    log_sdl_error("Render", LOG_ERROR, "Present failed %d", 4);
    PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
    // The PhysicsFS error code is turned into its text, here (not found).
    log_physfs_error("Engine", LOG_WARN, "Open '%s'", "x.txt");
    EXPECT_EQ(take_log_messages(), (std::vector<std::string>{"Present failed 3 (device lost)",
                                                             "Present failed 4 (no error)",
                                                             "Open 'x.txt' (not found)"}));
}

TEST_F(LogTest, BannerOpensTheLog)
{
    ASSERT_EQ(register_metadata_cvars(), 1);
    ASSERT_EQ(log_init(), 1);
    const std::vector<CapturedLine> lines = take_log_lines();
    // Four lines, all unfiltered and from Engine: the start time, the build hash and date, the
    // platform, and a blank line.
    ASSERT_EQ(lines.size(), 4u);
    for (const CapturedLine &line : lines) {
        EXPECT_EQ(line.level, LOG_UNFILTERED);
        EXPECT_EQ(line.subsystem, "Engine");
    }
    EXPECT_TRUE(std::regex_match(lines[0].message, std::regex(R"(Log started at \d{4}/\d+/\d+ \d+:\d+:\d+)")))
        << lines[0].message;
    // rfind at position 0 can only match at the start, so this is a starts-with check.
    EXPECT_EQ(lines[1].message.rfind("This copy of the engine is git hash " QZV_GIT_HASH ", built on ", 0), 0u)
        << lines[1].message;
    EXPECT_EQ(lines[2].message, "Platform: Linux");
    EXPECT_EQ(lines[3].message, "");
}

TEST_F(LogTest, FileIsPlacedInLogsUnlessTheNameHasASlash)
{
    ASSERT_NE(PHYSFS_mkdir("sub"), 0);
    // With no log.filename the file is hello-SDL.log in logs/. A bare name also goes into logs/,
    // and a name with a slash is used as given.
    const std::pair<const char *, const char *> rows[] = {
        {nullptr, "logs/hello-SDL.log"},
        {"custom.log", "logs/custom.log"},
        {"sub/direct.log", "sub/direct.log"},
    };
    for (const auto &[filename, expected_path] : rows) {
        log_quit();
        cvar_quit();
        PendingCvars pending;
        if (filename) {
            pending.push_back({"log.filename", filename});
        }
        start(pending);
        log_info("Test", "written to file");
        LogEntry *entries = log_get_entries();
        // Publishing writes the entries to the file; the list belongs to the caller and is freed
        // afterwards.
        log_publish(entries);
        log_free_entries(entries);
        // Quitting writes the shutdown line and closes the file before it is read back.
        log_quit();
        const std::vector<std::string> lines = lines_of(read_real(root / expected_path));
        ASSERT_FALSE(lines.empty()) << expected_path;
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(- \d{6} \[Test\] written to file)"))) << lines[0];
        // substr(9) skips the level mark, a space, six timing digits and another space.
        EXPECT_EQ(lines.back().substr(9), "[Engine] Logging shutting down");
    }
}

TEST_F(LogTest, LogFileThatCannotBeOpenedIsReported)
{
    // A plain file named blocker stands where the directory would have to be, so the log file
    // cannot be opened.
    write_real("blocker", "a file where the log's directory would go");
    start({{"log.filename", "blocker/x.log"}});
    const std::vector<std::string> messages = take_log_messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind("Failed to open logfile 'blocker/x.log' (", 0), 0u) << messages[0];
    EXPECT_EQ(messages[1], "Continuing on without log file, hoping this log info is going elsewhere, too.");
}

TEST_F(LogTest, EmergencyQuitWritesWhatWasCollected)
{
    init();
    log_write("Test", LOG_INFO, "collected before ready");
    log_write("Test", LOG_SPAM, "below the default level");
    // Without log_ready, emergency quit still writes the collected entries to the default file,
    // dropping those under the default threshold, such as spam.
    log_emergency_quit();
    const std::string file = read_real(root / "logs/hello-SDL.log");
    EXPECT_NE(file.find("[Test] collected before ready\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("below the default level"), std::string::npos) << file;
}

TEST_F(LogTest, StdoutLinesAreColouredByLevel)
{
    start();
    cvar_set("log.stdout", "true");
    struct Row {
        const char *colour;
        int level;
        const char *expected;
    };
    // Info lines are wrapped in code 97 and spam lines in 90. An unknown level, or
    // log.stdout_color set to false, gives a bare line. Ticks of 12000 print as 000012.
    const Row rows[] = {
        {"true", LOG_INFO, "\033[97m- 000012 [Engine] hi\033[m\n"},
        {"true", LOG_SPAM, "\033[90m. 000012 [Engine] hi\033[m\n"},
        {"true", 77, "? 000012 [Engine] hi\n"},
        {"false", LOG_ERROR, "! 000012 [Engine] hi\n"},
    };
    for (const Row &row : rows) {
        cvar_set("log.stdout_color", row.colour);
        LogEntry entry = {row.level, 12000, "Engine", "hi", nullptr};
        // Captures stdout so the exact bytes, escape codes and newline included, can be compared.
        testing::internal::CaptureStdout();
        log_publish(&entry);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.expected);
    }
}
