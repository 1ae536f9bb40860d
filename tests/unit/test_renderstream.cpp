// The scene writer: a scene's header and frame stamp, and where records written at any
// moment of a tick end up (primitives only inside passes, commands only outside them).
#include <gtest/gtest.h>

#include <vector>

#include "stream/renderstream.h"
#include "stream/renderstream_commands.h"

namespace {

class SceneWriter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(threadstream_init()); }
    void TearDown() override { threadstream_quit(); }

    // The int32 words of a scene after its header.
    static std::vector<int32_t> words_after_header(ThreadStreamPack *scene)
    {
        std::vector<int32_t> words;
        scene->readpos = SCENE_HEADER_BYTES;
        while (!threadstream_eos(scene)) {
            words.push_back(threadstream_unpack_int(scene));
        }
        return words;
    }
};

}  // namespace

TEST(RenderStream, TickOffsetIsTakenOnceAtFirstCall)
{
    uint32_t before = SDL_GetTicks();
    uint32_t base = renderstream_tick_offset();
    EXPECT_GE(base, before);
    SDL_Delay(20);
    EXPECT_EQ(renderstream_tick_offset(), base);
}

TEST_F(SceneWriter, ASceneStartsWithItsFrameTimeAndVersion)
{
    EXPECT_EQ(renderstream_current_scene(), nullptr);
    EXPECT_EQ(renderstream_command_pack(), nullptr) << "no scene, nowhere to write";
    ThreadStreamPack *opened = renderstream_scene_open();
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(renderstream_current_scene(), opened);
    SDL_Delay(5);
    ThreadStreamPack *scene = renderstream_scene_close();
    ASSERT_EQ(scene, opened);
    EXPECT_EQ(renderstream_current_scene(), nullptr);
    const int32_t stamp = threadstream_unpack_int(scene);
    EXPECT_GE(stamp, 0);
    EXPECT_LE((uint32_t)stamp, SDL_GetTicks() - renderstream_tick_offset());
    EXPECT_EQ(threadstream_unpack_int(scene), SCENE_VERSION);
    EXPECT_TRUE(threadstream_eos(scene));
    threadstream_free(scene);
}

TEST_F(SceneWriter, AFailedSceneIsDroppedWhole)
{
    ThreadStreamPack *scene = renderstream_scene_open();
    ASSERT_NE(scene, nullptr);
    scene->error = 1;
    EXPECT_EQ(renderstream_command_pack(), nullptr);
    EXPECT_EQ(renderstream_scene_close(), nullptr);
}

// Written in this order: a primitive before the passes, a command inside a pass, a
// primitive inside the screen pass. The scene holds the command after the passes and
// both primitives inside the screen pass, the early one first.
TEST_F(SceneWriter, RecordsWrittenOutOfPlaceMoveToWhereTheFormatAllowsThem)
{
    ThreadStreamPack *scene = renderstream_scene_open();
    ASSERT_NE(scene, nullptr);
    threadstream_pack_int(renderstream_primitive_pack(), 101); // before any pass
    threadstream_pack_int(scene, SCENE_TAG_RENDER_PASSES);
    renderstream_passes_begin();
    threadstream_pack_int(scene, 7); // a pass header
    renderstream_pass_begin(scene, 1);
    renderstream_show_cursor(1); // a command inside a pass
    threadstream_pack_int(renderstream_primitive_pack(), 102);
    renderstream_pass_end();
    threadstream_pack_int(scene, SCENE_TAG_END_OF_PASS);
    renderstream_passes_end(scene);
    ThreadStreamPack *done = renderstream_scene_close();
    ASSERT_EQ(done, scene);
    const std::vector<int32_t> expected = {SCENE_TAG_RENDER_PASSES, 7, 101, 102, SCENE_TAG_END_OF_PASS,
                                           SCENE_TAG_SHOW_CURSOR, 1};
    EXPECT_EQ(words_after_header(scene), expected);
    threadstream_free(scene);
}

TEST_F(SceneWriter, WhatHadNoPlaceIsDroppedWhenTheSceneCloses)
{
    ThreadStreamPack *scene = renderstream_scene_open();
    ASSERT_NE(scene, nullptr);
    threadstream_pack_int(renderstream_primitive_pack(), 101); // never followed by a screen pass
    ThreadStreamPack *done = renderstream_scene_close();
    ASSERT_EQ(done, scene);
    EXPECT_TRUE(words_after_header(done).empty());
    threadstream_free(done);

    ThreadStreamPack *next = renderstream_scene_open();
    ASSERT_NE(next, nullptr);
    threadstream_pack_int(next, SCENE_TAG_RENDER_PASSES);
    renderstream_passes_begin();
    renderstream_pass_begin(next, 1);
    renderstream_pass_end();
    renderstream_passes_end(next);
    EXPECT_EQ(words_after_header(renderstream_scene_close()), std::vector<int32_t>{SCENE_TAG_RENDER_PASSES})
        << "the last scene's leftovers must not reach the next";
    threadstream_free(next);
}
