/*
 * Exercises the cvar registry. A value set before its name is registered waits as pending and is
 * used up by the first registration. Text is parsed by the declared type, a lock refuses changes
 * and logs the refusal, and a newer registration of a name shadows the older one. The tests also
 * cover the registration callback, loading name=value lines from a file through the virtual file
 * system, and the cap on the renderer's background sleep. Every test starts with an empty registry
 * and log, and reads log output back through the capture helpers.
 */
#include "core/cvar.h"
#include "log_capture.h"
#include "render/render_context.h"
#include "vfs_fixture.h"

#include <string>
#include <vector>

// The registry and the log start empty for every test; log lines are read back
// from the pending list, which keeps everything until the log is made ready.
// Storage lives in the fixture because the registry writes to it until cvar_quit.
class CvarTest : public VfsTest {
protected:
    // The registry writes into these until cvar_quit, so this storage must outlive every
    // registration a test makes.
    char *text = nullptr;
    char *other_text = nullptr;
    int32_t number = 0;
    int32_t other_number = 0;
    uint32_t unsigned_number = 0;
    float real = 0;
    int32_t flag = 0;

    void SetUp() override
    {
        VfsTest::SetUp();
        // log_init returns 1 on success; the lines logged during setup are then dropped so each
        // test sees only its own.
        ASSERT_EQ(log_init(), 1);
        take_log_lines();
    }

    void TearDown() override
    {
        // The registry is shut down before the log, and this runs even when the test has already
        // called cvar_quit itself.
        cvar_quit();
        log_quit();
        VfsTest::TearDown();
    }
};

TEST_F(CvarTest, PendingValueWinsOverDefaultAndIsConsumedAtRegistration)
{
    // Setting a name that nobody has registered still succeeds: the value waits, and the second
    // set replaces the first.
    ASSERT_EQ(cvar_set("log.level", "warn"), 1);
    ASSERT_EQ(cvar_set("log.level", "spam"), 1);
    ASSERT_EQ(cvar_register_string("log.level", "level", &text, "debug"), 1);
    EXPECT_STREQ(text, "spam");

    // The first registration used up the pending value, so this one gets its default.
    ASSERT_EQ(cvar_register_string("log.level", "level", &other_text, "debug"), 1);
    EXPECT_STREQ(other_text, "debug");
}

TEST_F(CvarTest, LockedVariableKeepsItsValueAndLogsTheRefusal)
{
    ASSERT_EQ(cvar_register_int("answer", "d", &number, 42), 1);
    ASSERT_EQ(cvar_lock("answer"), 1);
    EXPECT_EQ(cvar_islocked("answer"), 1);
    // A refused set returns 0 and leaves the storage untouched.
    EXPECT_EQ(cvar_set("answer", "7"), 0);
    EXPECT_EQ(number, 42);
    EXPECT_TRUE(has_message(take_log_messages(), "Refusing to set locked cvar 'answer' to '7'"));

    ASSERT_EQ(cvar_unlock("answer"), 1);
    EXPECT_EQ(cvar_set("answer", "7"), 1);
    EXPECT_EQ(number, 7);
}

TEST_F(CvarTest, LockingUnknownNamesFails)
{
    // All three calls give 0 for a name never registered, so cvar_islocked cannot tell an unknown
    // name from an unlocked one.
    EXPECT_EQ(cvar_lock("nope"), 0);
    EXPECT_EQ(cvar_unlock("nope"), 0);
    EXPECT_EQ(cvar_islocked("nope"), 0);
}

TEST_F(CvarTest, ParsesTextByType)
{
    struct Row {
        int type;
        const char *text;
        double expected;
    };
    // The bool rows expect 1 for any case of "true" and for any nonzero integer, and 0 otherwise,
    // so "yes" counts as false. The int and uint rows take a leading number and stop at the first
    // non-digit, so "12abc" gives 12 and "abc" gives 0. 4294967297 is 2^32 + 1, and its low 32
    // bits are 1.
    const Row rows[] = {
        {CVAR_TYPE_BOOL, "TRUE", 1},
        {CVAR_TYPE_BOOL, "True", 1},
        {CVAR_TYPE_BOOL, "1", 1},
        {CVAR_TYPE_BOOL, "7", 1},
        {CVAR_TYPE_BOOL, "-1", 1},
        {CVAR_TYPE_BOOL, "yes", 0},
        {CVAR_TYPE_BOOL, "0", 0},
        {CVAR_TYPE_BOOL, "false", 0},
        {CVAR_TYPE_BOOL, "", 0},
        {CVAR_TYPE_INT, "42", 42},
        {CVAR_TYPE_INT, "-7", -7},
        {CVAR_TYPE_INT, "12abc", 12},
        {CVAR_TYPE_INT, "abc", 0},
        {CVAR_TYPE_INT, "4294967297", 1}, // truncated to 32 bits
        {CVAR_TYPE_UINT, "4000000000", 4000000000.0},
        {CVAR_TYPE_UINT, "x", 0},
        {CVAR_TYPE_FLOAT, "1.5", 1.5},
        {CVAR_TYPE_FLOAT, "-0.25e1", -2.5},
        {CVAR_TYPE_FLOAT, "nope", 0},
    };
    for (const Row &row : rows) {
        // Null storage lets the registry supply its own, and registering "v" again on each row
        // shadows the previous row, so cvar_get below sees this row's value.
        ASSERT_EQ(cvar_register("v", row.type, "d", nullptr, row.text), 1) << row.text;
        int type = 0;
        void *storage = cvar_get("v", &type, nullptr);
        ASSERT_EQ(type, row.type);
        double got = 0;
        // Bool and int share a signed 32-bit slot, so both are read the same way.
        switch (row.type) {
        case CVAR_TYPE_BOOL:
        case CVAR_TYPE_INT:
            got = *(int32_t *)storage;
            break;
        case CVAR_TYPE_UINT:
            got = *(uint32_t *)storage;
            break;
        case CVAR_TYPE_FLOAT:
            got = *(float *)storage;
            break;
        }
        EXPECT_EQ(got, row.expected) << "type " << row.type << " text '" << row.text << "'";
    }
}

TEST_F(CvarTest, TypedRegistrationsFormatTheirDefaults)
{
    // Each default must come back unchanged after registration: 4000000000 is beyond the int32
    // range and fits only the unsigned slot, and 0.25 is exact in a float.
    ASSERT_EQ(cvar_register_int("i", "d", &number, -3), 1);
    ASSERT_EQ(cvar_register_uint("u", "d", &unsigned_number, 4000000000u), 1);
    ASSERT_EQ(cvar_register_float("f", "d", &real, 0.25f), 1);
    ASSERT_EQ(cvar_register_bool("b", "d", &flag, 1), 1);
    EXPECT_EQ(number, -3);
    EXPECT_EQ(unsigned_number, 4000000000u);
    EXPECT_EQ(real, 0.25f);
    EXPECT_EQ(flag, 1);
}

TEST_F(CvarTest, GettersCheckTheType)
{
    ASSERT_EQ(cvar_register_float("speed", "How fast", &real, 2.0f), 1);
    EXPECT_EQ(cvar_get_float("speed"), &real);
    // A typed getter returns null when the registered type differs, instead of a pointer of the
    // wrong type.
    EXPECT_EQ(cvar_get_int("speed"), nullptr);
    EXPECT_EQ(cvar_get_string("speed"), nullptr);

    int type = -1;
    const char *desc = nullptr;
    EXPECT_EQ(cvar_get("speed", &type, &desc), &real);
    EXPECT_EQ(type, CVAR_TYPE_FLOAT);
    EXPECT_STREQ(desc, "How fast");

    EXPECT_EQ(cvar_get("unknown", &type, &desc), nullptr);
    // A miss also resets the out parameters to 0 and null.
    EXPECT_EQ(type, 0);
    EXPECT_EQ(desc, nullptr);
    EXPECT_EQ(cvar_get_bool("unknown"), nullptr);
}

TEST_F(CvarTest, RejectsIncompleteRegistrations)
{
    // Registration fails without a name, without default text, or with an unknown type number, and
    // none of these leaves anything for cvar_get to find.
    EXPECT_EQ(cvar_register(nullptr, CVAR_TYPE_INT, "d", nullptr, "1"), 0);
    EXPECT_EQ(cvar_register("no_default", CVAR_TYPE_INT, "d", nullptr, nullptr), 0);
    EXPECT_EQ(cvar_register("bad_type", 9, "d", nullptr, "1"), 0);
    EXPECT_EQ(cvar_get("no_default", nullptr, nullptr), nullptr);
    EXPECT_EQ(cvar_get("bad_type", nullptr, nullptr), nullptr);
    EXPECT_EQ(cvar_set(nullptr, "1"), 0);
    EXPECT_EQ(cvar_set("x", nullptr), 0);
}

TEST_F(CvarTest, NewerRegistrationShadowsTheOlder)
{
    ASSERT_EQ(cvar_register_int("dup", "d", &number, 1), 1);
    // Both registrations remain, but a set reaches only the most recent storage.
    ASSERT_EQ(cvar_register_int("dup", "d", &other_number, 2), 1);
    ASSERT_EQ(cvar_set("dup", "5"), 1);
    EXPECT_EQ(other_number, 5);
    EXPECT_EQ(number, 1);
}

TEST_F(CvarTest, StringStorageIsOwnedByTheRegistry)
{
    ASSERT_EQ(cvar_register_string("name", "d", &text, "first"), 1);
    ASSERT_EQ(cvar_set("name", "second"), 1);
    EXPECT_STREQ(text, "second");
    cvar_quit();
    // cvar_quit writes null into the string pointer, because the registry owned the text it
    // pointed to.
    EXPECT_EQ(text, nullptr);
}

// Appends "name:desc:type" to the vector passed as context, giving an ordered record of every
// callback.
static void record_registration(void *ctx, const char *name, const char *desc, int type)
{
    static_cast<std::vector<std::string> *>(ctx)->push_back(std::string(name) + ":" + desc + ":" +
                                                            std::to_string(type));
}

TEST_F(CvarTest, RegisterCallbackReplaysExistingRecordsThenFollowsNewOnes)
{
    ASSERT_EQ(cvar_register("a", CVAR_TYPE_INT, "first", nullptr, "1"), 1);
    ASSERT_EQ(cvar_register("b", CVAR_TYPE_BOOL, "second", nullptr, "1"), 1);
    std::vector<std::string> seen;
    cvar_set_register_callback(record_registration, &seen);
    ASSERT_EQ(cvar_register("c", CVAR_TYPE_STRING, "third", nullptr, "x"), 1);
    // Existing records are replayed newest first (b before a), then new registrations are reported
    // as they happen; the strings show bool as 5, int as 2 and string as 1.
    EXPECT_EQ(seen, (std::vector<std::string>{"b:second:5", "a:first:2", "c:third:1"}));

    // Clearing the callback stops further reports, so registering "d" adds nothing.
    cvar_set_register_callback(nullptr, nullptr);
    ASSERT_EQ(cvar_register("d", CVAR_TYPE_INT, "fourth", nullptr, "1"), 1);
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(CvarTest, FileSetsValuesAndReportsInvalidLinesByNumber)
{
    write_real("cvars.txt", "# a comment\r\n"
                            "; another comment\r\n"
                            "   spaced.key   =  a = b  \r\n"
                            "=starts with equals\r\n"
                            "no equals here\r\n"
                            "\r\n"
                            "good.int=42\r\n");
    ASSERT_EQ(load_cvars_from_file("cvars.txt"), 1);
    const std::vector<std::string> messages = take_log_messages();

    // The file only set pending values, so these registrations are what take them up.
    ASSERT_EQ(cvar_register_string("spaced.key", "d", &text, "default"), 1);
    ASSERT_EQ(cvar_register_int("good.int", "d", &number, 0), 1);
    EXPECT_STREQ(text, "a = b");
    EXPECT_EQ(number, 42);

    std::vector<std::string> warnings;
    for (const std::string &m : messages) {
        if (m.find("invalid data") != std::string::npos) {
            warnings.push_back(m);
        }
    }
    EXPECT_EQ(warnings, (std::vector<std::string>{"cvars.txt: invalid data on line 4, ignored",
                                                  "cvars.txt: invalid data on line 5, ignored"}));
    // The line number reported is the file line, 7, not a count of valid entries.
    EXPECT_TRUE(has_message(messages, "File 'cvars.txt' line 7 setting cvar 'good.int' to '42'"));
    EXPECT_EQ(messages.front(), "Loading cvars from file 'cvars.txt' ...");
    EXPECT_EQ(messages.back(), "File 'cvars.txt' complete");
}

TEST_F(CvarTest, FileCannotChangeALockedVariable)
{
    ASSERT_EQ(cvar_register_bool("renderer.fullscreen", "d", &flag, 0), 1);
    cvar_lock("renderer.fullscreen");
    write_real("cvars.txt", "renderer.fullscreen=true\n");
    ASSERT_EQ(load_cvars_from_file("cvars.txt"), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(has_message(take_log_messages(), "Refusing to set locked cvar 'renderer.fullscreen' to 'true'"));
}

TEST_F(CvarTest, MissingFileIsSkippedSilently)
{
    // A missing file returns 0 and logs nothing.
    EXPECT_EQ(load_cvars_from_file("user_cvars.txt"), 0);
    EXPECT_TRUE(take_log_messages().empty());
}

// A sleep of 4294967295 ms (or -1, which reads as that) would keep the window from
// drawing, and the program from quitting, for weeks.
TEST_F(CvarTest, BackgroundSleepTakesAnyValueButSleepsAtMostASecond)
{
    // Registers the renderer's cvars, including renderer.background_sleep, which the cases below
    // set.
    ASSERT_EQ(register_renderer_cvars(), 1);
    struct Case {
        const char *value;
        uint32_t sleep_ms;
    } cases[] = {
        {"0", 0}, {"50", 50}, {"1000", 1000}, {"1001", 1000}, {"4294967295", 1000}, {"-1", 1000}, {"99999999999", 1000},
    };
    for (const Case &c : cases) {
        // Text out of range is still accepted; the limit applies when the sleep is read, capping
        // every case above 1000 ms at 1000.
        ASSERT_EQ(cvar_set("renderer.background_sleep", c.value), 1) << c.value;
        EXPECT_EQ(render_context_background_sleep_ms(), c.sleep_ms) << "renderer.background_sleep = " << c.value;
    }
}
