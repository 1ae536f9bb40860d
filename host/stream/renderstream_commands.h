// Top-level commands of the scene format, written to renderstream_command_pack()
// (nothing without a current scene). Texts are byte strings with a length; a null
// text is written as a null buffer.
#pragma once
#include <cstddef>
#include <cstdint>

void renderstream_screenshot(const char *path, size_t path_len, float x, float y, float w, float h, int32_t tolerance,
                             int32_t r, int32_t g, int32_t b, int32_t a);      // tag 6
void renderstream_set_grid(float origin_x, float origin_y, int32_t y_direction); // tag 7
void renderstream_unload_sprite(const char *path, size_t len);                // tag 10
void renderstream_show_cursor(int show);                                       // tag 11
void renderstream_fullscreen(int enable);                                      // tag 12
void renderstream_window_scale(float scale);                                   // tag 13
void renderstream_open_url(const char *url, size_t len);                       // tag 15
void renderstream_set_cursor(const char *path, size_t len, int32_t hot_x, int32_t hot_y); // tag 16
void renderstream_system_cursor(const char *name, size_t len);                 // tag 17
void renderstream_mouse_grab(int32_t mode);                                    // tag 19
// tag 14: width × height pixels of 4 bytes each. fill(pixels, count, data) writes the
// pixels straight into the scene, so no temporary copy is made. 0 when nothing was
// written because the sizes cannot be represented (the caller checked them already).
typedef void (*PixelFill)(uint32_t *pixels, uint64_t count, void *data);
int renderstream_pixel_array(const char *name, size_t name_len, int32_t width, int32_t height, PixelFill fill, void *data);
int renderstream_pixel_array_size(int32_t width, int32_t height, uint64_t *bytes); // 0 for negative sizes or more bytes than a buffer holds
