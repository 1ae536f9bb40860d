// Extension libraries found through the virtual file system: opened in place from a
// mounted directory, never from the write directory, and the loader's log lines.
// (Archives and the sample extension are exercised end to end: tests/e2e/test_extensions.py.)
#include <gtest/gtest.h>

#include <filesystem>

#include "core/dlfile.h"
#include "log_capture.h"
#include "logged_vfs_fixture.h"

namespace {

// Any real shared object will do; this one is on every machine the engine builds on.
const char *const SYSTEM_LIBRARY = "/lib/x86_64-linux-gnu/libz.so.1";

class DlFileTest : public LoggedVfsTest {
protected:
    std::filesystem::path game;

    void SetUp() override
    {
        LoggedVfsTest::SetUp();
        char pattern[] = "/tmp/qzv-unit-game-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        game = pattern;
        ASSERT_NE(PHYSFS_mount(game.c_str(), nullptr, 1), 0);
        take_log_messages();
    }

    void TearDown() override
    {
        LoggedVfsTest::TearDown();
        std::filesystem::remove_all(game);
    }

    void install_library(const std::filesystem::path &dir, const char *relative)
    {
        std::filesystem::create_directories((dir / relative).parent_path());
        std::filesystem::copy_file(SYSTEM_LIBRARY, dir / relative);
    }
};

TEST_F(DlFileTest, OpensALibraryOfAMountedDirectoryInPlace)
{
    install_library(game, "lib/z.so");
    DlFile *lib = dlopenfile("lib/z");
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(dlsymfile(lib, "zlibVersion"), nullptr);
    EXPECT_EQ(dlsymfile(lib, "no_such_symbol"), nullptr);
    dlclosefile(lib);
    const auto messages = take_log_messages();
    EXPECT_TRUE(has_message(messages, "dlopenfile lib/z"));
    EXPECT_TRUE(has_message(messages, "fname_with_extension lib/z.so"));
    EXPECT_TRUE(has_message(messages, "PHYSFS_getRealDir is " + game.string()));
    const std::string real = std::filesystem::canonical(game / "lib/z.so").string();
    EXPECT_TRUE(has_message(messages, "load_shared_object " + real));
    EXPECT_TRUE(std::filesystem::exists(game / "lib/z.so")) << "a library in place is never deleted";
}

TEST_F(DlFileTest, NeverOpensALibraryFromTheWriteDirectory)
{
    install_library(root, "lib/planted.so"); // root is the write directory (and mounted first)
    EXPECT_EQ(dlopenfile("lib/planted"), nullptr);
    auto messages = take_log_messages();
    EXPECT_TRUE(has_message(messages, "Not loading lib/planted.so from the write directory: extensions come from the game only"));
    EXPECT_TRUE(has_message(messages, "dlopenfile dlopenfile was NULL!"));

    // The game's own library of the same name is found behind the planted one.
    install_library(root, "lib/z.so");
    install_library(game, "lib/z.so");
    DlFile *lib = dlopenfile("lib/z");
    ASSERT_NE(lib, nullptr);
    dlclosefile(lib);
    messages = take_log_messages();
    EXPECT_TRUE(has_message(messages, "load_shared_object " + std::filesystem::canonical(game / "lib/z.so").string()));
}

TEST_F(DlFileTest, MissingLibrariesAndNullHandles)
{
    std::filesystem::create_directories(game / "lib");
    std::filesystem::create_symlink(SYSTEM_LIBRARY, game / "lib/link.so");
    EXPECT_EQ(dlopenfile("lib/missing"), nullptr);
    EXPECT_EQ(dlopenfile("lib/link"), nullptr) << "a symbolic link may point anywhere";
    auto messages = take_log_messages();
    EXPECT_TRUE(has_message(messages, "PHYSFS_getRealDir is (null)"));
    EXPECT_TRUE(has_message(messages, "dlopenfile dlopenfile was NULL!"));

    EXPECT_EQ(dlsymfile(nullptr, "anything"), nullptr);
    messages = take_log_messages();
    EXPECT_TRUE(has_message(messages, "dlsymfile"));
    EXPECT_TRUE(has_message(messages, "lib was NULL!"));
    dlclosefile(nullptr);
}

} // namespace
