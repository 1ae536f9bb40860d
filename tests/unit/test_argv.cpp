// The command line handed to the script runtime: 253 characters at most, and an
// argument that does not fit drops every later one too.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/argv.h"

namespace {

// Filled by capture_log and shared by the whole file; build clears it before each join.
std::vector<std::string> warnings;

// SDL log output function, so the warnings the join sends through SDL logging are collected here
// instead of printed.
void capture_log(void *, int, SDL_LogPriority, const char *message)
{
    warnings.emplace_back(message);
}

struct Built {
    std::string text;
    int left_out;
    std::vector<std::string> warnings;
};

// Runs argv_join_for_script on the strings in args, through pointers into that local vector, which
// lives until the return. Returns the joined text, the count of arguments left out and the
// warnings logged during the call.
Built build(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (std::string &arg : args) {
        argv.push_back(arg.data());
    }
    warnings.clear();
    // Set on every call and never reset in this file, so SDL logging stays redirected for the rest
    // of the test process.
    SDL_LogSetOutputFunction(capture_log, nullptr);
    char out[SCRIPT_ARGV_BUFFER];
    const int left_out = argv_join_for_script((int)argv.size(), argv.data(), out);
    for (int i = 0; i < SCRIPT_ARGV_BUFFER; i++) {
        // Everything after the text is zero bytes, which the runtime strips.
        if (out[i] == '\0') {
            for (int j = i; j < SCRIPT_ARGV_BUFFER; j++) {
                EXPECT_EQ(out[j], '\0') << "byte " << j;
            }
            break;
        }
    }
    // strnlen stops at the buffer size, so even a buffer with no zero byte gives a bounded string.
    return {std::string(out, strnlen(out, SCRIPT_ARGV_BUFFER)), left_out, warnings};
}

} // namespace

TEST(ScriptArgv, JoinsEveryArgumentWithTrailingBlanks)
{
    const Built built = build({"./quartzvale", "mygame", "--eval", "x.rb"});
    EXPECT_EQ(built.text, "./quartzvale mygame --eval x.rb ");
    EXPECT_EQ(built.left_out, 0);
}

TEST(ScriptArgv, NoArgumentsGiveAllZeroBytes)
{
    const Built built = build({});
    EXPECT_EQ(built.text, "");
}

// Worked example: "./quartzvale" and its blank take 13 characters, and 200 a's with a blank bring
// the total to 214. The 60 b's would reach 274, past 253, so they are left out. c alone would fit
// at 215, yet it is dropped too.
TEST(ScriptArgv, OverflowingArgumentAndAllLaterOnesAreLeftOutWithAWarningEach)
{
    const std::string long_arg(200, 'a');
    const Built built = build({"./quartzvale", long_arg, std::string(60, 'b'), "c"});
    EXPECT_EQ(built.text, "./quartzvale " + long_arg + " ");
    EXPECT_EQ(built.left_out, 2);
    ASSERT_EQ(built.warnings.size(), 2u);
    EXPECT_EQ(built.warnings[0], "WARNING: ARGV is too long. The following argument will not be sent over: " + std::string(60, 'b') + ".");
    EXPECT_EQ(built.warnings[1], "WARNING: ARGV is too long. The following argument will not be sent over: c.");
}

TEST(ScriptArgv, TheLimitCountsArgumentLengthsBeforeTheirBlank)
{
    // 12 + 1 + 240 = 253 characters fit exactly; one more character does not.
    EXPECT_EQ(build({"./quartzvale", std::string(240, 'x')}).left_out, 0);
    // 12 + 1 + 241 = 254 is one past the limit, so that last argument is dropped and left_out is
    // 1.
    EXPECT_EQ(build({"./quartzvale", std::string(241, 'x')}).left_out, 1);
}
