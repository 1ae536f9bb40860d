/*
 * Keeps laid-out text between calls, keyed by font pointer, label size, device size and text. Each
 * kept entry sits in two structures at once: hash buckets chained through bucket_next for look-up,
 * and a doubly linked use list from newest to oldest for eviction. text_cache_layout is the only
 * way in. It hashes the key and looks for an entry. A key becomes a kept entry only on its second
 * sighting in the seen table, and text seen once is laid into the shared scratch layout. It then
 * drops least recently used entries until both bounds hold.
 */
#include "render/text_cache.h"

#include <cstring>

#include "core/fileutil.h"
#include "media/font.h"
#include "render/fontatlas.h"

static uint32_t key_hash(const FontAtlas *font, const char *text, float size, float device_size);
static TextCacheEntry *find_entry(TextCache *cache, uint32_t hash, const FontAtlas *font, const char *text, float size,
                                  float device_size);
static TextCacheEntry *add_entry(TextCache *cache, uint32_t hash, FontAtlas *font, const char *text, float size,
                                 float device_size);
static int lay_out(FontAtlas *font, const char *text, float size, float device_size, TextLayout *layout,
                   int32_t *capacity);
static int32_t count_code_points(const char *text);
static int seen_before(TextCache *cache, uint32_t hash);
static float text_width(FontAtlas *font, const char *text, float size);
static float kerning_after(FontAtlas *font, uint32_t codepoint, const char *next, float k);
static void make_newest(TextCache *cache, TextCacheEntry *entry);
static void unlink_use(TextCache *cache, TextCacheEntry *entry);
static void drop_oldest(TextCache *cache);
static void free_entry(TextCacheEntry *entry);

TextCache *text_cache_new(size_t max_bytes, int32_t max_entries)
{
    // Zeroed memory is the empty state: no buckets, no use list, no seen marks, zero counts, and a
    // scratch layout with no glyph array and capacity 0, which lay_out grows on first use.
    TextCache *cache = (TextCache *)SDL_calloc(1, sizeof(TextCache));
    if (!cache) {
        SDL_OutOfMemory();
        return nullptr;
    }
    cache->max_bytes = max_bytes;
    cache->max_entries = max_entries;
    return cache;
}

void text_cache_delete(TextCache *cache)
{
    if (cache) {
        // Clearing frees the entries but not the scratch glyph array, so that array is freed here
        // on its own.
        text_cache_clear(cache);
        SDL_free(cache->scratch.glyphs);
        SDL_free(cache);
    }
}

void text_cache_clear(TextCache *cache)
{
    if (!cache) {
        return;
    }
    while (cache->oldest) {
        drop_oldest(cache);
    }
    // Seen marks are reset too, so after a clear every key needs two sightings again before it is
    // kept; the scratch array stays allocated and only its count is zeroed.
    SDL_memset(cache->seen, 0, sizeof cache->seen);
    cache->scratch.count = 0;
}

const TextLayout *text_cache_layout(TextCache *cache, FontAtlas *font, const char *text, float size, float device_size)
{
    const uint32_t hash = key_hash(font, text, size, device_size);
    TextCacheEntry *entry = find_entry(cache, hash, font, text, size, device_size);
    if (!entry) {
        // A first sighting is laid out into the one scratch layout and not kept; the next
        // first-sighting look-up overwrites it, which is why results last only until the next
        // call.
        if (!seen_before(cache, hash)) {
            return lay_out(font, text, size, device_size, &cache->scratch, &cache->scratch_capacity) ? &cache->scratch
                                                                                                  : nullptr;
        }
        // seen_before answered 1 and cleared the mark, so this is the second sighting and the
        // layout is made and kept.
        entry = add_entry(cache, hash, font, text, size, device_size);
        if (!entry) {
            return nullptr;
        }
    }
    make_newest(cache, entry);
    // The entry just used stays even when it alone is over the bound: it goes with the next.
    while ((cache->bytes > cache->max_bytes || cache->count > cache->max_entries) && cache->oldest != entry) {
        drop_oldest(cache);
    }
    return &entry->layout;
}

// FNV-1a over the text, then the font and both sizes mixed in.
static uint32_t key_hash(const FontAtlas *font, const char *text, float size, float device_size)
{
    // 2166136261 and 16777619 are the 32-bit FNV offset basis and prime.
    uint32_t hash = 2166136261u;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++) {
        hash = (hash ^ *p) * 16777619u;
    }
    uint32_t size_bits, device_bits;
    memcpy(&size_bits, &size, sizeof size_bits);
    memcpy(&device_bits, &device_size, sizeof device_bits);
    // The sizes enter by their bit patterns, copied rather than converted. The font pointer is
    // split into its low and high 32 bits so both halves reach the hash on 64-bit builds; with
    // 32-bit pointers the high part is 0.
    const uint32_t extra[] = {(uint32_t)(uintptr_t)font, (uint32_t)((uint64_t)(uintptr_t)font >> 32), size_bits, device_bits};
    for (uint32_t value : extra) {
        hash = (hash ^ value) * 16777619u;
    }
    return hash;
}

static TextCacheEntry *find_entry(TextCache *cache, uint32_t hash, const FontAtlas *font, const char *text, float size,
                                  float device_size)
{
    // The stored hash is a cheap first filter; a match also needs the same font pointer, equal
    // sizes and equal text, since different keys can share a hash.
    for (TextCacheEntry *entry = cache->buckets[hash % TEXT_CACHE_BUCKETS]; entry; entry = entry->bucket_next) {
        if (entry->hash == hash && entry->font == font && entry->size == size && entry->device_size == device_size &&
            strcmp(entry->text, text) == 0) {
            return entry;
        }
    }
    return nullptr;
}

static TextCacheEntry *add_entry(TextCache *cache, uint32_t hash, FontAtlas *font, const char *text, float size,
                                 float device_size)
{
    TextCacheEntry *entry = (TextCacheEntry *)SDL_calloc(1, sizeof(TextCacheEntry));
    int32_t capacity = 0;
    // Short-circuiting means lay_out runs only once the entry and its text copy exist; free_entry
    // copes with whatever was allocated, the rest being null from calloc.
    if (!entry || !(entry->text = SDL_strdup(text)) ||
        !lay_out(font, text, size, device_size, &entry->layout, &capacity)) {
        free_entry(entry);
        SDL_OutOfMemory();
        return nullptr;
    }
    entry->font = font;
    entry->size = size;
    entry->device_size = device_size;
    entry->hash = hash;
    // The entry is charged for its struct, the text with its terminator and the glyphs it
    // allocated: for "Hello" that is sizeof(TextCacheEntry) + 6 + 5 * sizeof(LaidGlyph). Empty
    // text still holds one glyph slot.
    entry->bytes = sizeof(TextCacheEntry) + strlen(text) + 1 + (size_t)capacity * sizeof(LaidGlyph);
    TextCacheEntry **bucket = &cache->buckets[hash % TEXT_CACHE_BUCKETS];
    entry->bucket_next = *bucket;
    *bucket = entry;
    cache->bytes += entry->bytes;
    cache->count++;
    return entry;
}

// Whether the key was seen before and not kept: the second sighting keeps it. Keys whose
// hashes share a slot push each other out, which at worst keeps text seen once.
static int seen_before(TextCache *cache, uint32_t hash)
{
    // Hash 0 is stored as 1 because 0 marks an empty slot. A first call stores the mark and
    // answers 0; a second call with the same hash finds it, empties the slot and answers 1.
    const uint32_t mark = hash ? hash : 1;
    uint32_t *slot = &cache->seen[hash % TEXT_CACHE_SEEN_SLOTS];
    if (*slot == mark) {
        *slot = 0;
        return 1;
    }
    *slot = mark;
    return 0;
}

// The same look-ups, in the same order and arithmetic, as drawing glyph by glyph makes:
// the pen lands on the same positions. Code points without a glyph are left out. The
// glyph array (*capacity glyphs) grows to hold the text, and one grown past
// TEXT_CACHE_SCRATCH_GLYPHS is cut back to it; 0 when out of memory.
static int lay_out(FontAtlas *font, const char *text, float size, float device_size, TextLayout *layout,
                   int32_t *capacity)
{
    // Code points are counted first, at least 1 so empty text still gets an array; each stored
    // glyph is one of them, so the array is never written past its end.
    const int32_t code_points = SDL_max(count_code_points(text), 1);
    layout->count = 0;
    // From capacity 0, ten code points allocate 10; from 5000, twenty shrink it to 20; from 100,
    // twenty keep 100. A failed realloc leaves the old array and capacity as they were, with count
    // already 0.
    if (code_points > *capacity || (*capacity > TEXT_CACHE_SCRATCH_GLYPHS && code_points < *capacity)) {
        LaidGlyph *grown = (LaidGlyph *)SDL_realloc(layout->glyphs, sizeof(LaidGlyph) * (size_t)code_points);
        if (!grown) {
            return 0;
        }
        layout->glyphs = grown;
        *capacity = code_points;
    }
    layout->width = text_width(font, text, size);
    fontatlas_calcstringrect(font, "W", nullptr, &layout->line_height, device_size);
    const float device_k = font_scale(font->font, device_size);
    const char *cursor = text;
    for (uint32_t cp = utf8codepoint(&cursor); cp != 0; cp = utf8codepoint(&cursor)) {
        const Glyph *glyph = fontatlas_getglyph(font, cp, device_size);
        if (!glyph) {
            continue;
        }
        // Each advance already holds the kerning against the following code point, so a drawer
        // only adds advance to the pen.
        layout->glyphs[layout->count++] = {glyph->texture, {glyph->x, glyph->y, glyph->w, glyph->h}, glyph->x_offset,
                                           glyph->y_offset, glyph->advance + kerning_after(font, cp, cursor, device_k)};
    }
    return 1;
}

static int32_t count_code_points(const char *text)
{
    int32_t count = 0;
    const char *cursor = text;
    while (utf8codepoint(&cursor) != 0) {
        count++;
    }
    return count;
}

static float text_width(FontAtlas *font, const char *text, float size)
{
    const float k = font_scale(font->font, size);
    float width = 0;
    const char *cursor = text;
    for (uint32_t cp = utf8codepoint(&cursor); cp != 0; cp = utf8codepoint(&cursor)) {
        const Glyph *glyph = fontatlas_getglyph(font, cp, size);
        if (glyph) {
            width += glyph->advance + kerning_after(font, cp, cursor, k);
        }
    }
    return width;
}

static float kerning_after(FontAtlas *font, uint32_t codepoint, const char *next, float k)
{
    // The cursor is copied so the peek does not move the caller's loop; the last code point gets
    // no kerning.
    const char *peek = next;
    const uint32_t following = utf8codepoint(&peek);
    if (following == 0) {
        return 0;
    }
    return font_kerning_advance(font->font, codepoint, following, k);
}

static void make_newest(TextCache *cache, TextCacheEntry *entry)
{
    if (cache->newest == entry) {
        return;
    }
    // Unlinking first lets this both move an entry already in the list and link a new one, whose
    // links are null from calloc.
    unlink_use(cache, entry);
    entry->older = cache->newest;
    entry->newer = nullptr;
    if (cache->newest) {
        cache->newest->newer = entry;
    }
    cache->newest = entry;
    if (!cache->oldest) {
        cache->oldest = entry;
    }
}

static void unlink_use(TextCache *cache, TextCacheEntry *entry)
{
    if (entry->newer) {
        entry->newer->older = entry->older;
    } else if (cache->newest == entry) {
        cache->newest = entry->older;
    }
    if (entry->older) {
        entry->older->newer = entry->newer;
    } else if (cache->oldest == entry) {
        cache->oldest = entry->newer;
    }
    entry->newer = entry->older = nullptr;
}

static void drop_oldest(TextCache *cache)
{
    // Both callers ensure there is an oldest entry: clear loops while one exists, and the layout
    // loop stops before the list could empty.
    TextCacheEntry *entry = cache->oldest;
    unlink_use(cache, entry);
    TextCacheEntry **link = &cache->buckets[entry->hash % TEXT_CACHE_BUCKETS];
    while (*link != entry) {
        link = &(*link)->bucket_next;
    }
    *link = entry->bucket_next;
    cache->bytes -= entry->bytes;
    cache->count--;
    free_entry(entry);
}

static void free_entry(TextCacheEntry *entry)
{
    if (entry) {
        SDL_free(entry->layout.glyphs);
        SDL_free(entry->text);
        SDL_free(entry);
    }
}
