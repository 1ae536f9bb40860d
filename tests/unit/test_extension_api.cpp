// The functions native extensions call.
#include <gtest/gtest.h>

#include <cstring>

#include "app/extension_api.h"
#include "stream/renderstream.h"

TEST(ExtensionPixelArray, AppendsThePixelArrayCommandToTheSceneBeingWritten)
{
    ASSERT_TRUE(threadstream_init());
    const uint32_t pixels[2] = {0x11223344, 0x55667788};
    qzv_upload_pixel_array("p", 2, 1, pixels); // no scene: nothing happens

    ThreadStreamPack *pack = renderstream_scene_open();
    ASSERT_NE(pack, nullptr);
    qzv_upload_pixel_array("p", 2, 1, pixels);
    qzv_upload_pixel_array("bad", 0, 1, pixels);
    ASSERT_EQ(renderstream_scene_close(), pack);

    pack->readpos = SCENE_HEADER_BYTES;
    EXPECT_EQ(threadstream_unpack_int(pack), SCENE_TAG_PIXEL_ARRAY);
    EXPECT_STREQ(threadstream_unpack_string(pack, nullptr), "p");
    EXPECT_EQ(threadstream_unpack_int(pack), 2);
    EXPECT_EQ(threadstream_unpack_int(pack), 1);
    int32_t len = 0;
    const void *data = threadstream_unpack_buffer(pack, &len);
    ASSERT_EQ(len, 8);
    EXPECT_EQ(std::memcmp(data, pixels, 8), 0);
    EXPECT_TRUE(threadstream_eos(pack)) << "an invalid size must not be written";
    threadstream_free(pack);
    threadstream_quit();
}

// An extension called from a draw override runs while a pass is being written: its
// command must not land among the pass's records, where the renderer would read it as one.
TEST(ExtensionPixelArray, AnUploadDuringAPassLandsAfterThePasses)
{
    ASSERT_TRUE(threadstream_init());
    const uint32_t pixels[1] = {0xFF0000FF};
    ThreadStreamPack *scene = renderstream_scene_open();
    ASSERT_NE(scene, nullptr);
    threadstream_pack_int(scene, SCENE_TAG_RENDER_PASSES);
    renderstream_passes_begin();
    renderstream_pass_begin(scene, 1);
    qzv_upload_pixel_array("p", 1, 1, pixels);
    renderstream_pass_end();
    threadstream_pack_int(scene, SCENE_TAG_END_OF_PASS);
    renderstream_passes_end(scene);
    ASSERT_EQ(renderstream_scene_close(), scene);

    scene->readpos = SCENE_HEADER_BYTES;
    EXPECT_EQ(threadstream_unpack_int(scene), SCENE_TAG_RENDER_PASSES);
    EXPECT_EQ(threadstream_unpack_int(scene), SCENE_TAG_END_OF_PASS) << "the pass holds no records";
    EXPECT_EQ(threadstream_unpack_int(scene), SCENE_TAG_PIXEL_ARRAY);
    EXPECT_STREQ(threadstream_unpack_string(scene, nullptr), "p");
    threadstream_free(scene);
    threadstream_quit();
}

TEST(ExtensionImages, LoadingThroughTheOldEntryPointAnswersNothing)
{
    int w = 7, h = 7;
    EXPECT_EQ(qzv_load_image("anything.png", &w, &h), nullptr);
    qzv_free_image(nullptr);
}
