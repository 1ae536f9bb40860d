/*
 * Packs rectangles into a fixed-size page by keeping its filled outline as x-ordered segments that
 * span the page width. skyline_init starts with one segment at height 0. skyline_find tries each
 * segment's left end as an x, rests the rectangle on the tallest segment under it, and keeps the
 * best fit by skyline_better. skyline_place then inserts the raised segment, trims or drops those
 * it covers, and merges equal-height neighbours. reserve grows the array as needed, and
 * skyline_free releases it.
 */
#include "render/skyline.h"

#include <SDL.h>

static int reserve(Skyline *skyline, int32_t count);
static void merge_equal_neighbours(Skyline *skyline);

int skyline_init(Skyline *skyline, int32_t width, int32_t height)
{
    *skyline = Skyline{};
    skyline->width = width;
    skyline->height = height;
    // If this fails, the skyline stays zeroed with count 0.
    if (!reserve(skyline, 8)) {
        return 0;
    }
    skyline->segments[0] = SkylineSegment{0, 0, width};
    skyline->count = 1;
    return 1;
}

void skyline_free(Skyline *skyline)
{
    SDL_free(skyline->segments);
    *skyline = Skyline{};
}

int skyline_find(const Skyline *skyline, int32_t w, int32_t h, SkylinePlacement *out)
{
    int found = 0;
    for (int32_t i = 0; i < skyline->count; i++) {
        const int32_t x = skyline->segments[i].x;
        if (x + w > skyline->width) {
            break; // segments only move further right
        }
        int32_t y = 0;
        // Every segment starting before x + w lies under the rectangle. For example, with (0,5,4)
        // and (4,2,6) and w = 6 at x = 0, y = max(5,2) = 5.
        for (int32_t j = i; j < skyline->count && skyline->segments[j].x < x + w; j++) {
            y = SDL_max(y, skyline->segments[j].y);
        }
        if (y + h > skyline->height) {
            continue;
        }
        const SkylinePlacement candidate{i, x, y, y + h, skyline->segments[i].width};
        if (!found || skyline_better(&candidate, out)) {
            *out = candidate;
            found = 1;
        }
    }
    return found;
}

int skyline_better(const SkylinePlacement *a, const SkylinePlacement *b)
{
    return a->top < b->top || (a->top == b->top && a->segment_width < b->segment_width);
}

int skyline_place(Skyline *skyline, const SkylinePlacement *at, int32_t w)
{
    // Room for one inserted segment is made before anything moves, so a failure leaves the skyline
    // unchanged.
    if (!reserve(skyline, skyline->count + 1)) {
        return 0;
    }
    SkylineSegment *s = skyline->segments;
    const int32_t i = at->index;
    SDL_memmove(&s[i + 1], &s[i], (size_t)(skyline->count - i) * sizeof(SkylineSegment));
    s[i] = SkylineSegment{at->x, at->top, w};
    skyline->count++;
    const int32_t right = at->x + w;
    // Segments now under the new one are shortened from the left or removed.
    while (i + 1 < skyline->count && s[i + 1].x < right) {
        SkylineSegment &next = s[i + 1];
        const int32_t next_right = next.x + next.width;
        // A covered segment is removed, and a partly covered one starts at right. For example,
        // placing at x = 0 with w = 6 turns (4,2,6) into (6,2,4).
        if (next_right <= right) {
            SDL_memmove(&s[i + 1], &s[i + 2], (size_t)(skyline->count - i - 2) * sizeof(SkylineSegment));
            skyline->count--;
        } else {
            next.width = next_right - right;
            next.x = right;
            break;
        }
    }
    merge_equal_neighbours(skyline);
    return 1;
}

static int reserve(Skyline *skyline, int32_t count)
{
    if (count <= skyline->capacity) {
        return 1;
    }
    // For example, capacity 8 asked for 9 grows to 16.
    const int32_t capacity = SDL_max(count, skyline->capacity * 2);
    SkylineSegment *grown = (SkylineSegment *)SDL_realloc(skyline->segments, (size_t)capacity * sizeof(SkylineSegment));
    if (!grown) {
        SDL_OutOfMemory();
        return 0;
    }
    skyline->segments = grown;
    skyline->capacity = capacity;
    return 1;
}

static void merge_equal_neighbours(Skyline *skyline)
{
    SkylineSegment *s = skyline->segments;
    int32_t kept = 0;
    // Compacts in place, where kept indexes the last segment kept.
    for (int32_t i = 1; i < skyline->count; i++) {
        if (s[i].y == s[kept].y) {
            s[kept].width += s[i].width;
        } else {
            s[++kept] = s[i];
        }
    }
    // An empty skyline stays at 0 rather than becoming 1.
    skyline->count = skyline->count > 0 ? kept + 1 : 0;
}
