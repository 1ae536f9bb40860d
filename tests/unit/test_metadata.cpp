/*
 * Checks loading the game metadata file into the game_metadata.* cvars. It covers required keys
 * with their defaults and a derived package id, keys in any case with trimmed values, boolean
 * parsing, unknown and malformed lines, reloading from defaults, and an absent file. Each test
 * writes the file on disk under the fixture's root and loads it through the virtual file system.
 * load_metadata returns 0 when required keys are missing or when the file is absent.
 */
#include "core/cvar.h"
#include "core/metadata.h"
#include "log_capture.h"
#include "vfs_fixture.h"

#include <string>
#include <vector>

class MetadataTest : public VfsTest {
protected:
    void SetUp() override
    {
        VfsTest::SetUp();
        ASSERT_EQ(log_init(), 1);
        ASSERT_EQ(register_metadata_cvars(), 1);
        // Drops the log's start-up lines so tests see only the loader's messages.
        take_log_lines();
    }

    void TearDown() override
    {
        cvar_quit();
        log_quit();
        VfsTest::TearDown();
    }

    int load(const std::string &content)
    {
        write_real("metadata/game_metadata.txt", content);
        return load_metadata("metadata/game_metadata.txt");
    }
};

static const char COMPLETE[] = "devid=studio\n"
                               "devtitle=Studio Ltd\n"
                               "gameid=rocket\n"
                               "gametitle=Rocket\n"
                               "version=2.1\n";

TEST_F(MetadataTest, MissingRequiredKeysKeepDefaultsAndDerivePackageId)
{
    EXPECT_EQ(load("gameid=mygame\n"), 0);
    EXPECT_TRUE(has_message(take_log_messages(), "Metadata file does not have all required fields!"));
    EXPECT_STREQ(cvar_game_metadata_gameid, "mygame");
    EXPECT_STREQ(cvar_game_metadata_devid, "quartzvale");
    EXPECT_STREQ(cvar_game_metadata_devtitle, "QuartzVale LLC");
    EXPECT_STREQ(cvar_game_metadata_version, "1.0");
    // With no packageid line, the id is built from devid and gameid, here org.quartzvale.mygame.
    EXPECT_STREQ(cvar_game_metadata_packageid, "org.quartzvale.mygame");
}

TEST_F(MetadataTest, CompleteFileLoadsAndKeysIgnoreCase)
{
    // The key is matched without case, and spaces and the CR are trimmed. The line is split at the
    // first =, so the value keeps its own =. This later gametitle replaces the one in COMPLETE.
    EXPECT_EQ(load(std::string(COMPLETE) + "  GameTitle  =  Rocket = Fast  \r\n"
                                           "PackageID=com.example.rocket\n"
                                           "Orientation=portrait\n"
                                           "allscreen_max_scale=150\n"),
              1);
    EXPECT_STREQ(cvar_game_metadata_gametitle, "Rocket = Fast");
    EXPECT_STREQ(cvar_game_metadata_packageid, "com.example.rocket");
    EXPECT_STREQ(cvar_game_metadata_orientation, "portrait");
    EXPECT_EQ(cvar_game_metadata_allscreen_max_scale, 150);
    EXPECT_FALSE(has_message(take_log_messages(), "Metadata file does not have all required fields!"));
}

TEST_F(MetadataTest, BooleanKeysFollowCvarParsing)
{
    const std::pair<const char *, int32_t> rows[] = {
        {"TRUE", 1}, {"true", 1}, {"1", 1}, {"yes", 0}, {"false", 0}, {"0", 0},
    };
    for (const auto &[text, expected] : rows) {
        load(std::string(COMPLETE) + "hd=" + text + "\n");
        EXPECT_EQ(cvar_game_metadata_hd, expected) << "hd=" << text;
    }
}

TEST_F(MetadataTest, UnknownAndInvalidLinesAreReportedAndSkipped)
{
    EXPECT_EQ(load(std::string(COMPLETE) + "itchiox=1\n"
                                           "deployment=true\n"
                                           "not a pair\n"
                                           "# comment\n"),
              1);
    const std::vector<std::string> messages = take_log_messages();
    EXPECT_TRUE(has_message(messages, "Unknown game metadata key 'itchiox', ignoring"));
    EXPECT_TRUE(has_message(messages, "Unknown game metadata key 'deployment', ignoring"));
    EXPECT_TRUE(has_message(messages, "Invalid metadata on line 8, ignored"));
    // deployment is refused as a file key, so its cvar keeps 0.
    EXPECT_EQ(cvar_game_metadata_deployment, 0);
}

TEST_F(MetadataTest, VariablesAreLockedBeforeAndAfterLoading)
{
    EXPECT_EQ(cvar_islocked("game_metadata.gameid"), 1);
    // Locked before any load, so sets from outside fail while the loader can still write the
    // value.
    EXPECT_EQ(cvar_set("game_metadata.gameid", "other"), 0);
    load(COMPLETE);
    EXPECT_EQ(cvar_set("game_metadata.gameid", "other"), 0);
    EXPECT_STREQ(cvar_game_metadata_gameid, "rocket");
    EXPECT_EQ(cvar_islocked("game_metadata.remote_hotload"), 1);
}

TEST_F(MetadataTest, ReloadingStartsFromTheDefaults)
{
    load(std::string(COMPLETE) + "icon=custom.png\nvrmode=2\n");
    EXPECT_STREQ(cvar_game_metadata_icon, "custom.png");
    load(COMPLETE);
    // The second load starts from defaults: icon and vrmode go back to theirs, and the package id
    // is derived again, now org.studio.rocket.
    EXPECT_STREQ(cvar_game_metadata_icon, "metadata/icon.png");
    EXPECT_EQ(cvar_game_metadata_vrmode, 0);
    EXPECT_STREQ(cvar_game_metadata_packageid, "org.studio.rocket");
}

TEST_F(MetadataTest, MissingFileChangesNothing)
{
    EXPECT_EQ(load_metadata("metadata/game_metadata.txt"), 0);
    EXPECT_STREQ(cvar_game_metadata_gameid, "hello-SDL");
    // The package id stays empty until a load derives it.
    EXPECT_STREQ(cvar_game_metadata_packageid, "");
    EXPECT_STREQ(cvar_game_metadata_sprites_directory, "sprites");
    EXPECT_TRUE(take_log_messages().empty());
}
