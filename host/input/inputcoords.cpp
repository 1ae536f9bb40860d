#include "input/inputcoords.h"

static float scale_of(const CanvasMapping *mapping);
static int32_t truncate_clamped(float value);

void inputcoords_from_window(const CanvasMapping *mapping, int32_t x, int32_t y, int32_t *out_x, int32_t *out_y)
{
    const float s = scale_of(mapping);
    *out_x = truncate_clamped((float)x / s - (float)mapping->letterbox_x / s);
    *out_y = truncate_clamped((float)y / s - (float)mapping->letterbox_y / s);
}

void inputcoords_from_touch(const CanvasMapping *mapping, float fx, float fy, int32_t *out_x, int32_t *out_y)
{
    const int32_t px = truncate_clamped((float)mapping->output_width * fx);
    const int32_t py = truncate_clamped((float)mapping->output_height * fy);
    inputcoords_from_window(mapping, px, py, out_x, out_y);
}

// A render context that has not been sized yet maps one to one.
static float scale_of(const CanvasMapping *mapping)
{
    return mapping->scale > 0.0f ? mapping->scale : 1.0f;
}

// Event values are untrusted: NaN and out-of-range results must not reach an int cast.
static int32_t truncate_clamped(float value)
{
    if (!(value == value)) {
        return 0;
    }
    if (value >= 2147483520.0f) {
        return INT32_MAX;
    }
    if (value <= -2147483648.0f) {
        return INT32_MIN;
    }
    return (int32_t)value;
}
