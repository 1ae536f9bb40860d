// Skyline bottom-left packing of rectangles into one fixed-size page: the page's filled
// outline is a list of segments ordered by x that together span the page width.
#pragma once
#include <cstdint>

struct SkylineSegment {
    int32_t x, y, width;
};

struct Skyline {
    SkylineSegment *segments;
    int32_t count, capacity;
    int32_t width, height;             // the page
};

struct SkylinePlacement {
    int32_t index;                     // segment at the placement's left end
    int32_t x, y;                      // top-left corner of the placed rectangle
    int32_t top;                       // y + height: the new outline there
    int32_t segment_width;             // width of the starting segment, the tie-breaker
};

int skyline_init(Skyline *skyline, int32_t width, int32_t height);  // one segment (0, 0, width); 0 when memory runs out
void skyline_free(Skyline *skyline);
int skyline_find(const Skyline *skyline, int32_t w, int32_t h, SkylinePlacement *out); // lowest top, then narrowest starting segment; 0 when nothing fits
int skyline_better(const SkylinePlacement *a, const SkylinePlacement *b);            // a is preferred over b
int skyline_place(Skyline *skyline, const SkylinePlacement *at, int32_t w);          // raise the outline under the rectangle; 0 when memory runs out
