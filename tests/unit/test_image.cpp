// Images from the virtual file system and PNG encoding of pixels.
#include <gtest/gtest.h>
#include <SDL.h>
#include <lodepng.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "media/image.h"
#include "vfs_fixture.h"

namespace {

struct Decoded {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
};

Decoded decode(const std::string &path)
{
    Decoded image;
    uint32_t *pixels = (uint32_t *)load_image(path.c_str(), &image.w, &image.h);
    if (pixels) {
        image.pixels.assign(pixels, pixels + (size_t)image.w * image.h);
        free_image(pixels);
    }
    return image;
}

std::string encoded(const std::vector<uint32_t> &pixels, int w, int h, int out_w, int out_h)
{
    size_t len = 0;
    void *png = encode_png(pixels.data(), w, h, out_w, out_h, &len);
    std::string bytes = png ? std::string((const char *)png, len) : std::string();
    SDL_free(png);
    return bytes;
}

}  // namespace

class ImageTest : public VfsTest {};

TEST_F(ImageTest, EncodedPixelsDecodeToTheSameRgbaValues)
{
    const std::vector<uint32_t> pixels = {0xFF0000FF, 0x8000FF00, 0x00FF0000, 0xFFFFFFFF, 0x01020304, 0xFF000000};
    const std::string png = encoded(pixels, 3, 2, 0, 0);
    ASSERT_EQ(png.substr(1, 3), "PNG");
    write_real("shot.png", png);
    const Decoded image = decode("shot.png");
    EXPECT_EQ(image.w, 3);
    EXPECT_EQ(image.h, 2);
    EXPECT_EQ(image.pixels, pixels);
}

TEST_F(ImageTest, OutputSizeScalesOnlyWhenBothSidesDiffer)
{
    const std::vector<uint32_t> pixels = {0xFF0000FF, 0x8000FF00, 0x40FF0000, 0xFFFFFFFF};
    struct Case {
        int out_w, out_h;
        int w, h;
    } cases[] = {{4, 4, 4, 4}, {4, 2, 2, 2}, {2, 4, 2, 2}, {0, 0, 2, 2}, {6, 0, 2, 2}, {1, 1, 1, 1}};
    for (const Case &c : cases) {
        write_real("scaled.png", encoded(pixels, 2, 2, c.out_w, c.out_h));
        const Decoded image = decode("scaled.png");
        EXPECT_EQ(image.w, c.w) << "asked for " << c.out_w << "x" << c.out_h;
        EXPECT_EQ(image.h, c.h) << "asked for " << c.out_w << "x" << c.out_h;
    }
    write_real("scaled.png", encoded(pixels, 2, 2, 4, 4));
    const Decoded image = decode("scaled.png");
    ASSERT_EQ(image.pixels.size(), 16u);
    EXPECT_EQ(image.pixels[0], 0xFF0000FFu);
    EXPECT_EQ(image.pixels[3], 0x8000FF00u) << "scaling copies, so translucent pixels keep their alpha";
    EXPECT_EQ(image.pixels[12], 0x40FF0000u);
}

TEST_F(ImageTest, EncodingRefusesMissingOrEmptyPixels)
{
    const uint32_t pixel = 0;
    size_t len = 99;
    EXPECT_EQ(encode_png(nullptr, 1, 1, 0, 0, &len), nullptr);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(encode_png(&pixel, 0, 1, 0, 0, &len), nullptr);
    EXPECT_EQ(encode_png(&pixel, 1, -1, 0, 0, &len), nullptr);
}

TEST_F(ImageTest, SixteenBitImagesKeepTheHighByteOfEachChannel)
{
    // Big-endian 16-bit channels: R 0x12AB, G 0x3400, B 0xFFFF, A 0x80FF.
    const unsigned char pixel[8] = {0x12, 0xAB, 0x34, 0x00, 0xFF, 0xFF, 0x80, 0xFF};
    unsigned char *png = nullptr;
    size_t len = 0;
    ASSERT_EQ(lodepng_encode_memory(&png, &len, pixel, 1, 1, LCT_RGBA, 16), 0u);
    write_real("deep.png", std::string((const char *)png, len));
    free(png);
    const Decoded image = decode("deep.png");
    ASSERT_EQ(image.pixels.size(), 1u);
    EXPECT_EQ(image.pixels[0], 0x80FF3412u);
}

TEST_F(ImageTest, MissingAndUndecodableFilesGiveNothing)
{
    write_real("text.png", "just some text, long enough to be read as a header");
    write_real("cut.png", encoded({0xFFFFFFFF, 0xFFFFFFFF}, 2, 1, 0, 0).substr(0, 30));
    // A BMP 8 pixels wide and 0 high, which the decoder answers with an empty buffer.
    std::string flat("BM\x76\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x08\0\0\0\0\0\0\0\x01\0\x18\0", 30);
    write_real("flat.bmp", flat + std::string(24 + 64, '\0'));
    const char *paths[] = {"missing.png", "text.png", "cut.png", "flat.bmp", ""};
    for (const char *path : paths) {
        int w = -1, h = -1;
        EXPECT_EQ(load_image(path, &w, &h), nullptr) << path;
        EXPECT_EQ(w, -1) << "sizes are left alone on failure: " << path;
    }
    int w = 0, h = 0;
    EXPECT_FALSE(load_image_only_dimensions("flat.bmp", &w, &h)) << "an image of no pixels has no size";
    EXPECT_EQ(load_image(nullptr, nullptr, nullptr), nullptr);
}

TEST_F(ImageTest, DimensionsComeFromTheHeaderAlone)
{
    write_real("sprites/wide.png", encoded(std::vector<uint32_t>(12, 0xFF00FF00), 4, 3, 0, 0));
    int w = 0, h = 0;
    ASSERT_TRUE(load_image_only_dimensions("sprites/wide.png", &w, &h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    EXPECT_FALSE(load_image_only_dimensions("sprites/none.png", &w, &h));
}

// The size of an image too large to decode is still read, so that it can be refused
// by name; a PNG header claiming no pixels gives nothing.
TEST_F(ImageTest, DimensionsOfImagesTooLargeToDecodeAreRead)
{
    struct Case {
        uint32_t w, h;
        bool found;
    } cases[] = {{16385, 16385, true}, {1, 0x7FFFFFFF, true}, {0, 4, false}, {0x80000000u, 1, false}};
    for (const Case &c : cases) {
        std::string png = encoded({0xFFFFFFFF}, 1, 1, 0, 0);
        const uint32_t sizes[2] = {c.w, c.h};
        for (int i = 0; i < 8; i++) {
            png[16 + i] = (char)((sizes[i / 4] >> (24 - 8 * (i % 4))) & 0xFF);
        }
        lodepng_chunk_generate_crc((unsigned char *)&png[8]);
        write_real("claims.png", png);
        int w = 0, h = 0;
        EXPECT_EQ(load_image_only_dimensions("claims.png", &w, &h) != 0, c.found) << c.w << "x" << c.h;
        if (c.found) {
            EXPECT_EQ((uint32_t)w, c.w);
            EXPECT_EQ((uint32_t)h, c.h);
        }
    }
}

// A 2x2 grey JPEG; its second Huffman table segment starts at byte 124 ("FF C4", the
// length, the table class, then the sixteen code counts).
static const char TINY_JPEG_HEX[] =
    "ffd8ffe000104a46494600010100000100010000ffdb0043000302020302020303030304030304050805050404050a07"
    "0706080c0a0c0c0b0a0b0b0d0e12100d0e110e0b0b1016101113141515150c0f171816141812141514ffc0000b0800"
    "02000201011100ffc40014000100000000000000000000000000000003ffc4001a1000030101010100000000000000"
    "00000001020304112100ffda0008010100003f002cd9a38b34b3e792433c504e7292854450381401e00079c1f7ffd9";

// The decoder would write the symbols of a table whose counts add up past 256 past the
// end of its tables: such a JPEG is refused, by the size query as by the decoder.
TEST_F(ImageTest, JpegWithAHuffmanTableOfMoreThan256CodesIsRefused)
{
    std::string jpeg;
    for (size_t i = 0; i + 1 < sizeof(TINY_JPEG_HEX); i += 2) {
        jpeg += (char)std::stoi(std::string(TINY_JPEG_HEX + i, 2), nullptr, 16);
    }
    write_real("fine.jpg", jpeg);
    for (int i = 0; i < 16; i++) {
        jpeg[129 + i] = 0x11; // sixteen counts of 17: 272 codes
    }
    write_real("hostile.jpg", jpeg);

    int w = 0, h = 0;
    ASSERT_TRUE(load_image_only_dimensions("fine.jpg", &w, &h));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(decode("fine.jpg").pixels.size(), 4u);
    EXPECT_FALSE(load_image_only_dimensions("hostile.jpg", &w, &h));
    EXPECT_EQ(load_image("hostile.jpg", &w, &h), nullptr);
}
