// Image files through the virtual file system, and PNG encoding. Pixels are RGBA bytes
// in memory (SDL_PIXELFORMAT_ABGR8888 as 32-bit values), rows top to bottom, allocated
// with SDL's allocator.
#pragma once
#include <cstddef>
#include <cstdint>

void *load_image(const char *path, int *w, int *h);                 // decoded RGBA pixels, or null for a missing or undecodable file
int load_image_only_dimensions(const char *path, int *w, int *h);   // 1 with the size read from the image header, else 0
int image_file_version(const char *path, int64_t *modtime, int64_t *size); // 1 with the file's modification time and size, else 0 (both -1)
void free_image(void *pixels);                                      // releases what load_image returned
void *encode_png(const void *pixels, int w, int h, int out_w, int out_h, size_t *len); // PNG file bytes (scaled when both output sizes differ), or null
