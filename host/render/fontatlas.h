// Glyph atlases: one per font file, a cache of glyph images by (code point, pixel size)
// packed into page textures, and the render context's map of atlases by font path.
// Render thread only: scripts measure text through media/fontmetrics.h instead.
#pragma once
#include <SDL.h>
#include <cstdint>

#include "render/render_context.h"
#include "render/skyline.h"

struct Font;

enum { GLYPH_HASH_BUCKETS = 32, FONT_MAP_BUCKETS = 256, GLYPH_PAGE_MAX_SIZE = 1024 };
constexpr float GLYPH_MAX_SIZE = 8192.0f; // larger text has no glyphs (no page could hold one)

struct Glyph {
    SDL_Texture *texture;              // page texture; null when too large for a page, empty, or the page has none
    int32_t x, y, w, h;                // rectangle in the page
    float advance;                     // pixels at this size
    float left_side_bearing;
    float x_offset, y_offset;          // bitmap's top-left relative to the pen on the baseline, y down
    float x1, y1;                      // bitmap box's right and bottom
};

struct GlyphEntry {
    uint64_t key;                      // code point * 2^32 + trunc(size * 10000)
    Glyph glyph;
    GlyphEntry *next;
};

struct GlyphPage {
    SDL_Texture *texture;              // ARGB8888, white with coverage in alpha
    Skyline skyline;
    GlyphPage *next;                   // older page
};

struct GlyphCache {
    SDL_Renderer *renderer;
    int32_t page_width, page_height;   // the device's maximum, at most 1024 (1024 when it reports 0)
    GlyphPage *pages;                  // newest first
    GlyphEntry *buckets[GLYPH_HASH_BUCKETS];
};

struct FontAtlas {
    Font *font;                        // owned
    GlyphCache *cache;
};

struct FontMapEntry {
    char *path;
    FontAtlas *atlas;                  // null when the font could not be built: the default is used, no retry
    FontMapEntry *next;
};

struct FontMap {
    FontMapEntry *buckets[FONT_MAP_BUCKETS];
};

// ---- Font map (render context) -------------------------------------------------------
FontMap *font_map_allocate(void);                                                 // empty map; null with SDL's error set
void font_map_delete(FontMap *map);                                               // every atlas, path and entry, then the map
FontAtlas *lookup_font(RenderContext *context, const char *path);                 // atlas for the path, the default atlas for null or a font that fails

// ---- Atlas ----------------------------------------------------------------------------
FontAtlas *fontatlas_new(SDL_Renderer *renderer, const char *path);               // font from the virtual file system; null with SDL's error set
void fontatlas_delete(FontAtlas *atlas);                                          // pages, glyphs, cache and font data
void fontatlas_cacheglyphs(FontAtlas *atlas, const uint32_t *codepoints, int count, float size); // rasterise and pack those not cached yet
const Glyph *fontatlas_getglyph(FontAtlas *atlas, uint32_t codepoint, float size); // the glyph, cached on first use; null when the font has none
void fontatlas_calcstringrect(FontAtlas *atlas, const char *text, float *w, float *h, float size); // width (integer advances, cached glyphs first) and line height; outputs may be null

// ---- Glyph hash -----------------------------------------------------------------------
uint64_t fontatlas_glyph_key(uint32_t codepoint, float size);
uint32_t fontatlas_glyph_bucket(uint32_t codepoint, float size);
