// Controller mapping lines: which lines are taken, the mapping files read at start-up
// (a bad line is skipped with its file and line named), and the user's file.
#include <SDL.h>

#include <string>
#include <vector>

#include "input/padmappings.h"
#include "log_capture.h"
#include "vfs_fixture.h"

namespace {

// A 32-hex-digit GUID that most cases share; a mapping line is this GUID followed by a comma, a
// name, and comma-separated bindings.
const std::string GUID = "03000000aaaa0000bbbb000000000000";

// Each test starts with the logger and SDL's game-controller subsystem running, and with the
// captured log emptied, so any log assertion sees only what the test itself produced.
class PadMappings : public VfsTest {
protected:
    void SetUp() override
    {
        VfsTest::SetUp();
        ASSERT_EQ(log_init(), 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // Takes and drops the lines logged while starting up, so a later take_log_lines call
        // returns only the test's own messages.
        take_log_lines();
    }

    void TearDown() override
    {
        // Shuts things down in the reverse order of SetUp.
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        log_quit();
        VfsTest::TearDown();
    }

    // Returns SDL's current mapping text for a GUID string, or an empty string when SDL has none,
    // which is how tests check that a line was not added. SDL allocates the text, so it is copied
    // before SDL_free releases it.
    static std::string mapping_for(const std::string &guid)
    {
        char *mapping = SDL_GameControllerMappingForGUID(SDL_JoystickGetGUIDFromString(guid.c_str()));
        std::string text = mapping ? mapping : "";
        SDL_free(mapping);
        return text;
    }
};

TEST_F(PadMappings, OnlyWellFormedLinesAreTaken)
{
    // Each line is checked without being added; valid tells whether padmappings_check should
    // accept it.
    const struct {
        std::string line;
        bool valid;
    } cases[] = {
        {GUID + ",Pad,platform:Linux,a:b0,leftx:a0,lefty:a1~,dpup:h0.1,-rightx:-a2,+rightx:+a3", true},
        {GUID + ",Pad,platform:Linux,", true},                        // every control skipped
        {GUID + ",,a:b0", true},                                      // a nameless device
        {"xinput,XInput Controller,a:b0", true},
        {GUID + ",Pad,a:b0,crc:57f6,hint:!SDL_GAMECONTROLLER_USE_BUTTON_LABELS:=1,sdk>=:21", true},
        {GUID + ",Pad,a:q0", false},                                  // SDL would take it and never use it
        {GUID + ",Pad,a:b", false},
        {GUID + ",Pad,dpup:h0", false},
        {GUID + ",Pad,a:+b0", false},
        {GUID + ",Pad,a:b0,,b:b1", false},
        {GUID + ",Pad,a", false},
        {GUID + ",Pad,a:", false},
        {GUID + ",Pad\nnext line,a:b0", false},                       // a newline would split the file's line
        {GUID + ",Pad\r,a:b0", false},
        {GUID + ",Pad", false},                                       // no comma after the name
        {"030000aa,Pad,a:b0", false},                                 // short GUID
        {"03000000aaaa0000bbbb00000000000g,Pad,a:b0", false},
        {"", false},
        {GUID + ",Pad,a b:b0", false},
    };
    for (const auto &c : cases) {
        // why starts empty so the STRNE check below can tell whether a refused line was given a
        // reason; the reason is also printed when a case fails.
        char why[256] = "";
        EXPECT_EQ(padmappings_check(c.line.c_str(), why, sizeof(why)) == 1, c.valid) << c.line << " (" << why << ")";
        if (!c.valid) {
            EXPECT_STRNE(why, "") << c.line;
        }
    }
}

TEST_F(PadMappings, FilesSkipBadLinesNamingFileAndLineAndOtherPlatformsSilently)
{
    const std::string other = "03000000cccc0000dddd000000000000";
    const std::string third = "03000000eeee0000ffff000000000000";
    write_real("metadata/game_controller_mappings.txt",
               "# a comment\n"
               "\n" +
                   GUID + ",Good Pad,a:b0,b:b1,platform:Linux,\r\n" +
                   other + ",Broken Pad,a:zz,platform:Linux,\n" +
                   third + ",Mac Pad,a:b0,platform:Mac OS X,\n" +
                   "  " + third + ",Anywhere Pad,a:b3  \n");
    EXPECT_EQ(padmappings_add_file("metadata/game_controller_mappings.txt"), 2);
    EXPECT_NE(mapping_for(GUID).find("Good Pad"), std::string::npos);
    EXPECT_EQ(mapping_for(other), "");
    // The same GUID appears on the Mac OS X line and on the platform-less line. The mapping
    // holding a:b3 shows the Mac OS X line was not taken while the platform-less one was.
    EXPECT_NE(mapping_for(third).find("a:b3"), std::string::npos) << "a line for no platform in particular applies";
    std::vector<CapturedLine> lines = take_log_lines();
    // Only the broken line warns. The comment, the blank line and the other-platform line log
    // nothing.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LOG_WARN);
    EXPECT_NE(lines[0].message.find("metadata/game_controller_mappings.txt line 4"), std::string::npos) << lines[0].message;
    // A file that does not exist adds nothing and returns 0.
    EXPECT_EQ(padmappings_add_file("metadata/missing.txt"), 0);
}

// The hand-written file has no final line feed, so the first save must start on a new line. Each
// save appends, keeping earlier lines.
TEST_F(PadMappings, TheUserFileKeepsEveryEarlierLineAndGetsWholeLines)
{
    const std::string first = GUID + ",Pad,platform:Linux,a:b0";
    const std::string second = GUID + ",Pad,platform:Linux,a:b1";
    write_real(PADMAPPINGS_USER_FILE, "# written by hand, no final line feed");
    EXPECT_EQ(padmappings_save_user(root.c_str(), first.c_str()), 1);
    EXPECT_EQ(padmappings_save_user(root.c_str(), second.c_str()), 1);
    // An embedded newline would split the mapping over two file lines. The save is refused with 0
    // and the file stays as the second save left it.
    EXPECT_EQ(padmappings_save_user(root.c_str(), (second + "\nb:b2").c_str()), 0);
    EXPECT_EQ(read_real(root / PADMAPPINGS_USER_FILE),
              "# written by hand, no final line feed\n" + first + "\n" + second + "\n");
}

TEST_F(PadMappings, SdlKeepsTheLaterOfTwoMappingsForOneController)
{
    char why[256];
    ASSERT_EQ(padmappings_add((GUID + ",Pad,platform:Linux,a:b0").c_str(), why, sizeof(why)), 1) << why;
    ASSERT_EQ(padmappings_add((GUID + ",Pad,platform:Linux,a:b5").c_str(), why, sizeof(why)), 1) << why;
    EXPECT_NE(mapping_for(GUID).find("a:b5"), std::string::npos);
    // a:x9 fails the check, so it is refused. The next line shows SDL still holds the a:b5
    // mapping.
    EXPECT_EQ(padmappings_add((GUID + ",Pad,a:x9").c_str(), why, sizeof(why)), 0);
    EXPECT_NE(mapping_for(GUID).find("a:b5"), std::string::npos) << "a refused line changed the database";
}

TEST_F(PadMappings, TheLastBindingSurvivesTheChecksumSdlAppends)
{
    // A GUID with a checksum of the name in its third and fourth bytes, as devices have.
    const std::string guid = "0300a063aaaa0000bbbb000000000000";
    char why[256];
    ASSERT_EQ(padmappings_add((guid + ",Pad,platform:Linux,a:b0,start:b11").c_str(), why, sizeof(why)), 1) << why;
    const std::string mapping = mapping_for(guid);
    // Searching with a comma on each side shows that start:b11 is stored as a whole field, not run
    // together with what SDL appends after it.
    EXPECT_NE(mapping.find(",start:b11,"), std::string::npos) << mapping;
}

} // namespace
