// Window pixels and normalised touch positions to logical canvas coordinates (origin
// top-left, y down), through the render context's scale and letterbox.
#pragma once
#include <cstdint>

struct CanvasMapping {
    float scale;                          // window pixels per logical unit
    int32_t letterbox_x, letterbox_y;     // bars left/right and top/bottom, in window pixels
    int32_t output_width, output_height;  // the renderer's output size
};

void inputcoords_from_window(const CanvasMapping *mapping, int32_t x, int32_t y, int32_t *out_x, int32_t *out_y); // a mouse position
void inputcoords_from_touch(const CanvasMapping *mapping, float fx, float fy, int32_t *out_x, int32_t *out_y);   // fx, fy in 0..1 of the output
