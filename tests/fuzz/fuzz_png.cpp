// An image file of a game (sprites are PNGs, though the decoder takes other formats):
// the input is the file, read through the virtual file system by the size query the
// simulation thread makes and by the decoder the render thread uses. Decoded pixels
// must fill the buffer, and a size the query answered must be the size decoded.
//
// An image the query says is larger than 4096x4096 is not decoded: the engine refuses
// images larger than the device takes from their header alone, and the bound keeps the
// fuzzer's memory in check (a GIF of a dozen bytes can claim a gigabyte of pixels).
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "media/image.h"
#include "fuzz_support.h"

static const int64_t DECODED_PIXELS_LIMIT = 4096 * 4096;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::mount_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::write_file("image.png", data, size);
    int header_w = 0, header_h = 0;
    const int known = load_image_only_dimensions("image.png", &header_w, &header_h);
    if (known && (int64_t)header_w * header_h > DECODED_PIXELS_LIMIT) {
        return 0;
    }
    int w = 0, h = 0;
    const uint32_t *pixels = (const uint32_t *)load_image("image.png", &w, &h);
    if (!pixels) {
        return 0;
    }
    if (w <= 0 || h <= 0) {
        fuzz::die("decoded an image of no size");
    }
    // The first and the last pixel: the address sanitizer checks the buffer holds w*h.
    volatile uint32_t ends = pixels[0] ^ pixels[(size_t)w * (size_t)h - 1];
    (void)ends;
    free_image((void *)pixels);
    if (known && (header_w != w || header_h != h)) {
        fprintf(stderr, "size query %dx%d, decoded %dx%d\n", header_w, header_h, w, h);
        fuzz::die("the size query and the decoder disagree");
    }
    return 0;
}
