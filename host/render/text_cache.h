// Laid-out label text kept between frames: a label's glyphs, where each lands relative to
// the pen and how far the pen moves after it, looked up by font, sizes and text. Laying
// out (glyph and kerning look-ups, the width for alignment) is then done once for text
// that stays the same, however many frames draw it. Text is kept from the second time it
// is seen (text new every frame is laid out in one reused buffer, allocating nothing);
// the cache is bounded in entries and bytes, the least recently used layouts making
// room. Render thread only.
#pragma once
#include <SDL.h>
#include <cstddef>
#include <cstdint>

struct FontAtlas;

enum { TEXT_CACHE_BUCKETS = 4096, TEXT_CACHE_SEEN_SLOTS = 16384, TEXT_CACHE_SCRATCH_GLYPHS = 4096 };
constexpr size_t TEXT_CACHE_MAX_BYTES = 8u << 20;
constexpr int32_t TEXT_CACHE_MAX_ENTRIES = 8192;

struct LaidGlyph {
    SDL_Texture *texture;              // page texture; null when nothing is drawn for it
    SDL_Rect src;                      // rectangle in the page
    float x_offset, y_offset;          // bitmap's top-left relative to the pen on the baseline, y down
    float advance;                     // pen movement after it: its advance and the kerning before the next
};

struct TextLayout {
    float width;                       // at the label's size: what alignment measures
    float line_height;                 // at the device size
    int32_t count;
    LaidGlyph *glyphs;                 // at the device size, in drawing order
};

struct TextCacheEntry {
    FontAtlas *font;
    float size, device_size;
    uint32_t hash;
    char *text;
    size_t bytes;                      // what this entry holds, counted against the bound
    TextLayout layout;
    TextCacheEntry *bucket_next;
    TextCacheEntry *newer, *older;     // use order
};

struct TextCache {
    size_t max_bytes;
    int32_t max_entries;
    size_t bytes;                      // held by all entries
    int32_t count;
    TextCacheEntry *newest, *oldest;
    TextCacheEntry *buckets[TEXT_CACHE_BUCKETS];
    uint32_t seen[TEXT_CACHE_SEEN_SLOTS];  // keys seen once and not kept, by hash (0: none)
    TextLayout scratch;                    // the layout of text seen for the first time
    int32_t scratch_capacity;              // glyphs it has room for: at most TEXT_CACHE_SCRATCH_GLYPHS once longer text is gone
};

TextCache *text_cache_new(size_t max_bytes, int32_t max_entries); // empty; null with SDL's error set
void text_cache_delete(TextCache *cache);
void text_cache_clear(TextCache *cache);                          // every layout dropped (their glyph pages are gone)
// The text laid out with the font at size (width) and device_size (glyphs), from the cache
// or made now. Valid until the next look-up or clear; null when out of memory.
const TextLayout *text_cache_layout(TextCache *cache, FontAtlas *font, const char *text, float size, float device_size);
