// Texture map: name hashing, the checkerboard fallback, images from the virtual file
// system, pixel arrays with their saved copies, unloads and device-reset recovery.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "log_capture.h"
#include "media/image.h"
#include "render_fixture.h"

namespace {

// Encodes the pixels as PNG bytes in memory. A null result from encode_png gives an empty string,
// so std::string is never built from a null pointer.
std::string png_bytes(const std::vector<uint32_t> &pixels, int w, int h)
{
    size_t len = 0;
    void *png = encode_png(pixels.data(), w, h, 0, 0, &len);
    std::string bytes(png ? (const char *)png : "", png ? len : 0);
    SDL_free(png);
    return bytes;
}

// A 1x1 PNG whose header claims w x h (the CRC made to match): the header is all a
// size check reads, and decoding it fails.
std::string png_claiming_size(uint32_t w, uint32_t h)
{
    // Starts from a real 1x1 image so the signature, chunk layout and trailing chunks stay valid,
    // and only the dimensions are overwritten.
    std::string bytes = png_bytes({0xFFFFFFFF}, 1, 1);
    const uint32_t sizes[2] = {w, h};
    // The PNG standard puts the IHDR width at bytes 16..19 and the height at 20..23, big-endian,
    // after the 8-byte signature, the chunk length and the chunk type. Here i / 4 picks the
    // dimension and 24 - 8 * (i % 4) picks the byte, so w = 16385 (0x4001) becomes 00 00 40 01.
    for (int i = 0; i < 8; i++) {
        bytes[16 + i] = (char)((sizes[i / 4] >> (24 - 8 * (i % 4))) & 0xFF);
    }
    // The IHDR chunk starts with its length field at offset 8. Recomputing its CRC keeps the
    // checksum valid, so a refusal comes from the claimed size and not from a CRC error.
    lodepng_chunk_generate_crc((unsigned char *)&bytes[8]);
    return bytes;
}

// Keeps only the warning-level messages, in order, so the tests compare the exact warnings a
// lookup produced and ignore other log lines.
std::vector<std::string> warnings_logged(void)
{
    std::vector<std::string> warnings;
    for (const CapturedLine &line : take_log_lines()) {
        if (line.level == LOG_WARN) {
            warnings.push_back(line.message);
        }
    }
    return warnings;
}

// True when the captured log holds the message written when a pixel array's texture is rebuilt
// from its saved copy after its texture was dropped.
bool has_reupload_message(const std::string &name)
{
    return has_message(take_log_messages(), "Reuploaded managed pixels for '" + name + "' after device reset");
}

}  // namespace

TEST(TextureNameHash, BucketsFollowTheTimes33XorHash)
{
    // Expected buckets worked out by hand from h = 5381, h = h * 33 ^ byte.
    struct Case {
        const char *name;
        uint32_t bucket;
    } cases[] = {
        {"", 5}, {"a", 196}, {"p", 213}, {"sprites/ship.png", 5}, {"font.ttf", 158}, {"$QVZIF$0", 199},
    };
    // Worked example: the empty name leaves h = 5381 = 0x1505, whose low byte is 5. For "a", 5381
    // * 33 = 177573 = 0x2B5A5, and 0xA5 ^ 0x61 = 0xC4 = 196. Only the low 8 bits choose the
    // bucket.
    for (const Case &c : cases) {
        EXPECT_EQ(texture_name_hash(c.name), c.bucket) << "name '" << c.name << "'";
    }
}

TEST(TextureNameHash, BytesAboveAsciiHashAsUnsigned)
{
    // "\xC3\xA9" (é): a signed char would xor in negative values and change the bucket.
    const uint32_t expected = ((((5381u * 33) ^ 0xC3u) * 33) ^ 0xA9u) & 0xFF;
    // The 0xFF mask matches the bucket being the hash's low byte, as in the empty-name case where
    // 5381 gives 5.
    EXPECT_EQ(texture_name_hash("\xC3\xA9"), expected);
}

TEST(Checkerboard, RedFrameAroundSixteenPixelSquaresOffsetByOneColumn)
{
    // Sized for CHECKERBOARD_SIZE squared pixels; the fallback lookup below reports this image as
    // 256 x 256.
    std::vector<uint32_t> pixels(CHECKERBOARD_SIZE * CHECKERBOARD_SIZE);
    texture_checkerboard_pixels(pixels.data());
    const uint32_t red = 0xFF0000FF, white = 0xFFFFFFFF, black = 0xFF000000;
    // The cases pin down the layout. There is a one-pixel red frame on all four edges. Inside it a
    // square is white when (x - 1) / 16 + y / 16 is even, so columns count from 1 and rows from 0.
    // For (17, 16), 1 + 1 = 2 gives white; for (254, 1), 15 + 0 gives black.
    struct Case {
        int x, y;
        uint32_t expected;
    } cases[] = {
        {0, 0, red},     {255, 0, red},   {0, 255, red},  {255, 255, red}, {128, 0, red}, {0, 77, red},
        {1, 1, white},   {16, 1, white},  {17, 1, black}, {32, 1, black},  {33, 1, white},
        {1, 15, white},  {1, 16, black},  {17, 16, white}, {254, 254, white}, {254, 1, black},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(pixels[c.y * CHECKERBOARD_SIZE + c.x], c.expected) << "pixel (" << c.x << ", " << c.y << ")";
    }
}

TEST(PixelArraySize, ExactlyFourBytesPerPixelCheckedIn64Bits)
{
    // A length is accepted only when it equals w * h * 4 and both sides are positive. The 32-bit
    // wrap cases show the product must be formed in 64 bits, or a wrapped product of 0 would match
    // a length of 0.
    struct Case {
        int64_t w, h, length;
        bool ok;
    } cases[] = {
        {2, 2, 16, true},
        {2, 2, 15, false},
        {2, 2, 17, false},
        {0, 2, 0, false},
        {2, 0, 0, false},
        {-2, -2, 16, false},
        {0x40000000, 4, 0, false},                    // 2^32 * 4 wraps to 0 in 32 bits
        {65536, 65536, 0, false},                     // likewise
        {65536, 65536, (int64_t)1 << 34, true},
        {(int64_t)1 << 31, 1, (int64_t)1 << 33, false}, // wider than any int
        {INT32_MAX, INT32_MAX, 4, false},             // w * h * 4 is past 64 bits
    };
    for (const Case &c : cases) {
        EXPECT_EQ(texture_pixel_array_size_ok(c.w, c.h, c.length) != 0, c.ok)
            << c.w << " x " << c.h << " with " << c.length << " bytes";
    }
}

TEST_F(RenderTest, EntriesAreFoundAgainAndNullNamesGetNone)
{
    // The first lookup of a name creates an entry that has no texture yet. Later lookups of the
    // same name return that same entry, and a null name gets nothing.
    TextureEntry *first = lookup_texture_no_fallback(&context, "sprites/a.png");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "sprites/a.png");
    EXPECT_EQ(first->texture, nullptr);
    EXPECT_EQ(lookup_texture_no_fallback(&context, "sprites/a.png"), first);
    EXPECT_NE(lookup_texture_no_fallback(&context, "sprites/b.png"), first);
    EXPECT_EQ(lookup_texture_no_fallback(&context, nullptr), nullptr);
    // The new entry sits in the bucket that texture_name_hash picks, so the map is indexed by that
    // hash directly.
    EXPECT_EQ(context.texture_map->buckets[texture_name_hash("sprites/a.png")], first);
}

TEST_F(RenderTest, MissingImageDrawsTheCheckerboardAndIsRetriedOnEveryLookup)
{
    // Value-initialised so that no field holds garbage before the first lookup fills it.
    TextureLookup found{};
    // With no file present the lookup falls back to the shared checkerboard: no entry, 256 x 256
    // and kind image.
    lookup_texture(&found, &context, "sprites/later.png");
    EXPECT_EQ(found.texture, context.checkerboard);
    EXPECT_EQ(found.entry, nullptr);
    EXPECT_EQ(found.width, 256);
    EXPECT_EQ(found.height, 256);
    EXPECT_EQ(found.kind, TEXTURE_KIND_IMAGE);

    // Writing the file afterwards is enough; the next lookup loads it instead of keeping the
    // earlier miss.
    write_real("sprites/later.png", png_bytes({0xFF0000FF, 0xFF00FF00, 0xFFFF0000}, 3, 1));
    lookup_texture(&found, &context, "sprites/later.png");
    ASSERT_NE(found.entry, nullptr);
    EXPECT_NE(found.texture, context.checkerboard);
    EXPECT_EQ(found.width, 3);
    EXPECT_EQ(found.height, 1);
    EXPECT_EQ(texture_pixels(found.texture, 3, 1), (std::vector<uint32_t>{0xFF0000FF, 0xFF00FF00, 0xFFFF0000}));
}

// Said once per path (lookups come every frame); a render target not drawn yet is no file.
TEST_F(RenderTest, AMissingImageIsSaidOnceAndARenderTargetNameNever)
{
    // Taken first so that only the warnings from the loop below are compared.
    take_log_lines();
    TextureLookup found{};
    // Three frames of lookups for each name must still produce exactly one warning in total.
    for (int frame = 0; frame < 3; frame++) {
        lookup_texture(&found, &context, "sprites/typo.png");
        lookup_texture(&found, &context, "minimap");
    }
    EXPECT_EQ(warnings_logged(), std::vector<std::string>{
                            "Image 'sprites/typo.png' is missing or can't be read: drawing a checkerboard in its place."});
}

TEST_F(RenderTest, CorruptImageFallsBackLikeAMissingOne)
{
    // A valid PNG signature followed by junk, so the file is recognised as PNG and the failure
    // comes from decoding it.
    write_real("sprites/broken.png", "\x89PNG\r\n\x1a\nnot really");
    TextureLookup found{};
    lookup_texture(&found, &context, "sprites/broken.png");
    EXPECT_EQ(found.texture, context.checkerboard);
    EXPECT_EQ(found.entry, nullptr);
}

// Decoding a 16385x16385 image takes a gigabyte and seconds, every frame it is drawn;
// the header says so first. The software renderer reports no limit (0).
TEST_F(RenderTest, ImagesLargerThanTheDeviceTakesAreRefusedFromTheirHeaderOnce)
{
    // A maximum of 0 means no limit was reported. The expected messages show it is then treated as
    // 16384 x 16384.
    struct Case {
        int max_w, max_h;
        uint32_t w, h;
        const char *warning; // null when the image loads
    } cases[] = {
        {0, 0, 16385, 16385, "is 16385x16385, larger than the largest texture this device takes (16384x16384)"},
        {0, 0, 1, 16385, "is 1x16385, larger than the largest texture this device takes (16384x16384)"},
        {8192, 4096, 1, 4097, "is 1x4097, larger than the largest texture this device takes (8192x4096)"},
        {4, 2, 4, 2, nullptr},
        {0, 0, 4, 2, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " on a device taking " +
                     std::to_string(c.max_w) + "x" + std::to_string(c.max_h));
        // The name includes both the size and the device width, so each case gets a fresh entry
        // and its single warning is not swallowed by an earlier case's path.
        const std::string name = "sprites/" + std::to_string(c.w) + "x" + std::to_string(c.h) + "-" +
                                 std::to_string(c.max_w) + ".png";
        // Refused cases get a PNG with only a header and no decodable data. If the size were not
        // checked from the header, decoding would fail and log the generic missing-or-unreadable
        // warning, and the exact text would not match.
        write_real(name, c.warning ? png_claiming_size(c.w, c.h)
                                   : png_bytes(std::vector<uint32_t>((size_t)c.w * c.h, 0xFFFFFFFF), (int)c.w, (int)c.h));
        // Set before the lookups so the size check sees this case's limit.
        context.max_texture_width = c.max_w;
        context.max_texture_height = c.max_h;
        take_log_lines();
        TextureLookup found{};
        // Three lookups, as over three frames, must produce one warning at most.
        for (int frame = 0; frame < 3; frame++) {
            lookup_texture(&found, &context, name.c_str());
        }
        const std::vector<std::string> warnings = warnings_logged();
        // The 4 x 2 case on a 4 x 2 device sits exactly at the limit and must load, so only sizes
        // beyond the limit are refused.
        if (!c.warning) {
            EXPECT_NE(found.entry, nullptr);
            EXPECT_TRUE(warnings.empty());
            continue;
        }
        EXPECT_EQ(found.texture, context.checkerboard);
        EXPECT_EQ(warnings, std::vector<std::string>{"Image '" + name + "' " + c.warning +
                                                     ": drawing a checkerboard in its place."});
    }
}

// A file that failed is not decoded again each frame: only a new modification time
// (or size) makes it worth another try.
TEST_F(RenderTest, AFailedImageIsTriedAgainOnlyOnceTheFileChanges)
{
    const std::string good = png_bytes({0xFF00FF00, 0xFF0000FF}, 2, 1);
    std::string broken = good;
    broken[25] = 7; // no such colour type: the header itself is refused
    // Offset 25 is the colour-type byte of the IHDR data that starts at 16. Recomputing the CRC
    // keeps the refusal on the colour type rather than on the checksum.
    lodepng_chunk_generate_crc((unsigned char *)&broken[8]);
    write_real("sprites/later.png", broken);
    const std::filesystem::path path = root / "sprites/later.png";
    // Recorded so the good file can later be given the broken file's modification time.
    const auto written = std::filesystem::last_write_time(path);

    TextureLookup found{};
    lookup_texture(&found, &context, "sprites/later.png");
    EXPECT_EQ(found.texture, context.checkerboard);

    write_real("sprites/later.png", good); // same size; put back the old time
    std::filesystem::last_write_time(path, written);
    // The length is unchanged (only one byte differed) and so is the time. The entry must not
    // decode again, so the checkerboard stays even though the content is now valid.
    lookup_texture(&found, &context, "sprites/later.png");
    EXPECT_EQ(found.texture, context.checkerboard) << "decoded again although the file looks unchanged";

    // Moving the time forward is the only change, and that alone must trigger a fresh decode.
    std::filesystem::last_write_time(path, written + std::chrono::seconds(5));
    lookup_texture(&found, &context, "sprites/later.png");
    ASSERT_NE(found.entry, nullptr);
    EXPECT_EQ(texture_pixels(found.texture, 2, 1), (std::vector<uint32_t>{0xFF00FF00, 0xFF0000FF}));
}

TEST_F(RenderTest, LoadedImageClearsWarningFlagsAndTakesKindImage)
{
    write_real("p.png", png_bytes({0xFFFFFFFF}, 1, 1));
    // The entry is created first so its kind and both warning flags can be set to non-default
    // values before the image loads.
    TextureEntry *entry = lookup_texture_no_fallback(&context, "p.png");
    entry->kind = TEXTURE_KIND_RENDER_TARGET;
    entry->boundary_warning_given = 1;
    entry->consecutive_warning_given = 1;
    TextureLookup found{};
    // Loading the file into this entry must reset kind to image and clear both flags, so a reused
    // entry keeps none of its earlier state.
    lookup_texture(&found, &context, "p.png");
    EXPECT_EQ(found.entry, entry);
    EXPECT_EQ(entry->kind, TEXTURE_KIND_IMAGE);
    EXPECT_EQ(entry->boundary_warning_given, 0);
    EXPECT_EQ(entry->consecutive_warning_given, 0);
}

TEST_F(RenderTest, PixelArrayUploadReplacesTheTextureWhenTheSizeChanges)
{
    // The last pixel's top byte is 0x80 rather than 0xFF, so a non-opaque value must come back
    // unchanged.
    const uint32_t small[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80FFFFFF};
    ASSERT_TRUE(texture_upload_pixels(&context, "p", 2, 2, small));
    TextureLookup found{};
    lookup_texture(&found, &context, "p");
    ASSERT_NE(found.entry, nullptr);
    EXPECT_EQ(found.width, 2);
    EXPECT_EQ(found.height, 2);
    EXPECT_EQ(texture_pixels(found.texture, 2, 2), std::vector<uint32_t>(small, small + 4));
    // The upload keeps its own saved copy of the bytes; the device-reset test below rebuilds the
    // texture from it.
    ASSERT_NE(found.entry->saved, nullptr);
    EXPECT_EQ(std::memcmp(found.entry->saved, small, sizeof(small)), 0);

    std::vector<uint32_t> big(16, 0xFF123456);
    // A 4 x 4 upload to the same name must replace the 2 x 2 texture and grow the saved copy.
    ASSERT_TRUE(texture_upload_pixels(&context, "p", 4, 4, big.data()));
    lookup_texture(&found, &context, "p");
    EXPECT_EQ(found.width, 4);
    EXPECT_EQ(found.height, 4);
    EXPECT_EQ(texture_pixels(found.texture, 4, 4), big);
    // 4 x 4 pixels at 4 bytes each need 64 bytes. The capacity may be larger, so only a lower
    // bound is checked.
    EXPECT_GE(found.entry->saved_capacity, 64u);
}

TEST_F(RenderTest, SameSizeUploadsReuseTextureAndSavedCopy)
{
    std::vector<uint32_t> pixels(9, 0xFF000000);
    ASSERT_TRUE(texture_upload_pixels(&context, "p", 3, 3, pixels.data()));
    TextureEntry *entry = lookup_texture_no_fallback(&context, "p");
    SDL_Texture *texture = entry->texture;
    void *saved = entry->saved;
    pixels[4] = 0xFFFFFFFF;
    ASSERT_TRUE(texture_upload_pixels(&context, "p", 3, 3, pixels.data()));
    // With the same dimensions, the texture and the saved buffer must be the same pointers, and
    // only the content changes (the centre pixel turned white).
    EXPECT_EQ(entry->texture, texture);
    EXPECT_EQ(entry->saved, saved);
    EXPECT_EQ(texture_pixels(entry->texture, 3, 3), pixels);
}

TEST_F(RenderTest, UnusablePixelArraysAreIgnored)
{
    const uint32_t pixels[4] = {};
    // Each case breaks one rule: a null or empty name, a zero or negative size, null data, or 2^30
    // x 4 pixels whose byte count overflows 32 bits.
    struct Case {
        const char *name;
        int w, h;
        const void *data;
    } cases[] = {
        {nullptr, 2, 2, pixels}, {"", 2, 2, pixels}, {"q", 0, 2, pixels},
        {"q", 2, -1, pixels},    {"q", 2, 2, nullptr}, {"q", 0x40000000, 4, pixels},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(texture_upload_pixels(&context, c.name, c.w, c.h, c.data)) << (c.name ? c.name : "(null)") << " " << c.w << "x" << c.h;
    }
    TextureLookup found{};
    // No refused upload may leave a texture behind for "q", so its lookup still falls back.
    lookup_texture(&found, &context, "q");
    EXPECT_EQ(found.texture, context.checkerboard);
}

TEST_F(RenderTest, DeviceResetBringsPixelArraysBackFromTheirSavedCopy)
{
    take_log_lines();
    const uint32_t pixels[2] = {0xFF0000FF, 0xFFFF0000};
    ASSERT_TRUE(texture_upload_pixels(&context, "p", 2, 1, pixels));
    // Dropping images also releases a pixel array's texture, but keeps the entry and its saved
    // copy.
    texture_map_drop_images(&context);
    EXPECT_EQ(lookup_texture_no_fallback(&context, "p")->texture, nullptr);

    TextureLookup found{};
    // The next lookup rebuilds the texture from the saved copy and logs that it did so.
    lookup_texture(&found, &context, "p");
    ASSERT_NE(found.entry, nullptr);
    EXPECT_EQ(texture_pixels(found.texture, 2, 1), std::vector<uint32_t>(pixels, pixels + 2));
    EXPECT_TRUE(has_reupload_message("p"));
}

TEST_F(RenderTest, UnloadKeepsTheEntryAndReloadsTheImageOnNextUse)
{
    write_real("u.png", png_bytes({0xFF0000FF}, 1, 1));
    TextureLookup found{};
    lookup_texture(&found, &context, "u.png");
    TextureEntry *entry = found.entry;
    ASSERT_NE(entry, nullptr);
    // Unloading frees only the texture; the entry and its recorded width survive.
    texture_unload(&context, "u.png");
    EXPECT_EQ(entry->texture, nullptr);
    EXPECT_EQ(entry->width, 1);

    // Replacing the file with a 2 x 1 image shows the reload reads the file again rather than
    // reusing the old size.
    write_real("u.png", png_bytes({0xFF00FF00, 0xFF00FF00}, 2, 1));
    lookup_texture(&found, &context, "u.png");
    EXPECT_EQ(found.entry, entry);
    EXPECT_EQ(found.width, 2);
    EXPECT_EQ(texture_pixels(found.texture, 2, 1), (std::vector<uint32_t>{0xFF00FF00, 0xFF00FF00}));
}

TEST_F(RenderTest, RenderTargetRestoredFromItsCopyCanBeDrawnIntoAgain)
{
    // The entry is made by hand into a 2 x 2 render target with a 16-byte saved copy (2 * 2 * 4
    // bytes) filled with one colour.
    TextureEntry *entry = lookup_texture_no_fallback(&context, "rt");
    SDL_Texture *target = SDL_CreateTexture(context.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, 2, 2);
    texture_entry_set(&context, entry, target, TEXTURE_KIND_RENDER_TARGET, 2, 2);
    ASSERT_TRUE(texture_entry_reserve_saved(&context, entry, 16));
    const uint32_t saved[4] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
    std::memcpy(entry->saved, saved, sizeof(saved));

    // After the drop, the lookup must recreate the texture, keep kind render target and fill it
    // from the saved copy.
    texture_map_drop_render_targets(&context);
    EXPECT_EQ(entry->texture, nullptr);
    TextureLookup found{};
    lookup_texture(&found, &context, "rt");
    ASSERT_EQ(found.entry, entry);
    EXPECT_EQ(found.kind, TEXTURE_KIND_RENDER_TARGET);
    EXPECT_EQ(texture_pixels(found.texture, 2, 2), std::vector<uint32_t>(saved, saved + 4));
    // SDL_SetRenderTarget returns 0 on success, so this checks the rebuilt texture was created
    // with target access.
    EXPECT_EQ(SDL_SetRenderTarget(context.renderer, found.texture), 0) << SDL_GetError();
    // Puts rendering back on the default target.
    SDL_SetRenderTarget(context.renderer, nullptr);
}

TEST_F(RenderTest, DroppingImagesLeavesRenderTargetsAndTheOtherWayRound)
{
    const uint32_t pixel = 0xFFFFFFFF;
    // An entry made from a pixel array counts as an image for the drop functions.
    ASSERT_TRUE(texture_upload_pixels(&context, "image", 1, 1, &pixel));
    TextureEntry *target = lookup_texture_no_fallback(&context, "target");
    texture_entry_set(&context, target,
                      SDL_CreateTexture(context.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, 1, 1),
                      TEXTURE_KIND_RENDER_TARGET, 1, 1);
    // Dropping render targets releases only the target's texture.
    texture_map_drop_render_targets(&context);
    EXPECT_NE(lookup_texture_no_fallback(&context, "image")->texture, nullptr);
    EXPECT_EQ(target->texture, nullptr);

    // The target gets a fresh texture before the second half, where dropping images must leave it
    // alone.
    texture_entry_set(&context, target,
                      SDL_CreateTexture(context.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, 1, 1),
                      TEXTURE_KIND_RENDER_TARGET, 1, 1);
    texture_map_drop_images(&context);
    EXPECT_EQ(lookup_texture_no_fallback(&context, "image")->texture, nullptr);
    EXPECT_NE(target->texture, nullptr);
}

TEST_F(RenderTest, SizeQueryAnswersFromTexturesSavedCopiesAndImageHeaders)
{
    const uint32_t pixels[6] = {};
    ASSERT_TRUE(texture_upload_pixels(&context, "array", 3, 2, pixels));
    write_real("sprites/unloaded.png", png_bytes(std::vector<uint32_t>(20, 0xFFFFFFFF), 5, 4));
    texture_map_drop_images(&context); // "array" keeps its saved copy

    // Three ways to answer a size query: the saved copy for "array", the PNG header for a file
    // never looked up, and nothing for an absent file. The absent file returns 0, and its w and h
    // are not checked.
    struct Case {
        const char *name;
        bool found;
        int w, h;
    } cases[] = {
        {"array", true, 3, 2},
        {"sprites/unloaded.png", true, 5, 4},
        {"sprites/missing.png", false, 0, 0},
    };
    for (const Case &c : cases) {
        int w = 0, h = 0;
        EXPECT_EQ(texture_size(&context, c.name, &w, &h) != 0, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(w, c.w) << c.name;
            EXPECT_EQ(h, c.h) << c.name;
        }
    }
}
