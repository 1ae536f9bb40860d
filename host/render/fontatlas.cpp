/*
 * Turns font files into glyph atlases, kept per path in a chained hash map, with the context's
 * default font standing in for any missing path or failed load. Glyphs are cached per code point
 * and size. On a miss, fontatlas_getglyph calls fontatlas_cacheglyphs, which collects metrics and
 * pixels for each new code point, sorts them tallest first and packs each into a texture page by
 * skyline. It then stores the glyph in the cache's hash table under a key that combines code point
 * and size. Pages and glyph entries live until fontatlas_delete.
 */
#include "render/fontatlas.h"

#include <cmath>

#include "core/fileutil.h"
#include "core/log.h"
#include "media/font.h"
#include "render/texture.h"

// A glyph between rasterising and packing.
struct PendingGlyph {
    // Kept with the glyph so that a later code point in the same call can be recognised as a
    // duplicate.
    uint32_t codepoint;
    Glyph glyph;
    uint32_t *pixels;                  // w * h values, or null when nothing is uploaded
};

static FontMapEntry *find_font_entry(FontMap *map, const char *path);
static FontAtlas *add_font_entry(RenderContext *context, const char *path);
static const Glyph *find_glyph(const GlyphCache *cache, uint64_t key);
static uint32_t bucket_of_key(uint64_t key);
static int is_pending(const PendingGlyph *pending, int count, uint32_t codepoint);
static int rasterise(FontAtlas *atlas, uint32_t codepoint, int index, float k, PendingGlyph *out);
static int compare_pending(const void *a, const void *b);
static void pack_glyph(GlyphCache *cache, PendingGlyph *glyph);
static GlyphPage *new_page(GlyphCache *cache);
static int insert_glyph(GlyphCache *cache, uint64_t key, const Glyph *glyph);
static int32_t page_side(int reported);

FontMap *font_map_allocate(void)
{
    FontMap *map = (FontMap *)SDL_calloc(1, sizeof(FontMap));
    if (!map) {
        SDL_OutOfMemory();
    }
    return map;
}

// Deletes each entry's atlas, which releases its pages, glyph entries and font, and then the map.
void font_map_delete(FontMap *map)
{
    if (!map) {
        return;
    }
    for (FontMapEntry *&bucket : map->buckets) {
        FontMapEntry *entry = bucket;
        while (entry) {
            FontMapEntry *next = entry->next;
            fontatlas_delete(entry->atlas);
            SDL_free(entry->path);
            SDL_free(entry);
            entry = next;
        }
        bucket = nullptr;
    }
    SDL_free(map);
}

FontAtlas *lookup_font(RenderContext *context, const char *path)
{
    if (!context) {
        return nullptr;
    }
    // A null path asks for the default font and never touches the map.
    if (!path) {
        return context->default_font;
    }
    FontAtlas *atlas = context->default_font;
    // Without a font map nothing is looked up or added, so the default font is returned.
    FontMapEntry *entry = context->font_map ? find_font_entry(context->font_map, path) : nullptr;
    if (entry) {
        // An entry whose atlas is null records a font that failed to load, so the default font is
        // used and the file is not read again.
        if (entry->atlas) {
            atlas = entry->atlas;
        }
    } else if (context->font_map) {
        FontAtlas *added = add_font_entry(context, path);
        if (added) {
            atlas = added;
        }
    }
    return atlas;
}

FontAtlas *fontatlas_new(SDL_Renderer *renderer, const char *path)
{
    Font *font = font_load(path);
    if (!font) {
        return nullptr;
    }
    FontAtlas *atlas = (FontAtlas *)SDL_calloc(1, sizeof(FontAtlas));
    GlyphCache *cache = (GlyphCache *)SDL_calloc(1, sizeof(GlyphCache));
    if (!atlas || !cache) {
        SDL_free(atlas);
        SDL_free(cache);
        font_delete(font);
        SDL_OutOfMemory();
        return nullptr;
    }
    atlas->font = font;
    atlas->cache = cache;
    SDL_RendererInfo info;
    SDL_zero(info);
    // Without a renderer the info stays zeroed, and page_side(0) gives GLYPH_PAGE_MAX_SIZE for
    // both sides. Pages will then have no texture.
    if (renderer) {
        SDL_GetRendererInfo(renderer, &info);
    }
    cache->renderer = renderer;
    cache->page_width = page_side(info.max_texture_width);
    cache->page_height = page_side(info.max_texture_height);
    return atlas;
}

void fontatlas_delete(FontAtlas *atlas)
{
    if (!atlas) {
        return;
    }
    GlyphCache *cache = atlas->cache;
    // Pages are freed before the glyph entries. The textures that the entries point to go with
    // their pages.
    if (cache) {
        GlyphPage *page = cache->pages;
        while (page) {
            GlyphPage *older = page->next;
            if (page->texture) {
                SDL_DestroyTexture(page->texture);
            }
            skyline_free(&page->skyline);
            SDL_free(page);
            page = older;
        }
        for (GlyphEntry *bucket : cache->buckets) {
            while (bucket) {
                GlyphEntry *next = bucket->next;
                SDL_free(bucket);
                bucket = next;
            }
        }
        SDL_free(cache);
    }
    font_delete(atlas->font);
    SDL_free(atlas);
}

void fontatlas_cacheglyphs(FontAtlas *atlas, const uint32_t *codepoints, int count, float size)
{
    // The check !(size > 0) also rejects NaN, and isfinite rejects infinities.
    if (!atlas || count <= 0 || !(size > 0) || !std::isfinite(size)) {
        return;
    }
    // There is one slot per requested code point, so made never exceeds count.
    PendingGlyph *pending = (PendingGlyph *)SDL_calloc((size_t)count, sizeof(PendingGlyph));
    if (!pending) {
        SDL_OutOfMemory();
        return;
    }
    const float k = font_scale(atlas->font, size);
    int made = 0;
    for (int i = 0; i < count; i++) {
        const uint32_t cp = codepoints[i];
        // Skipped are code point 0, code points already cached at this size, and repeats earlier
        // in this call. For example, "aa" rasterises 'a' once.
        if (cp == 0 || find_glyph(atlas->cache, fontatlas_glyph_key(cp, size)) || is_pending(pending, made, cp)) {
            continue;
        }
        const int index = font_glyph_index(atlas->font, cp);
        // Index 0 means the font has no glyph, so nothing is cached and a later call asks again.
        // When rasterise fails, made is not advanced and the next code point overwrites the slot.
        if (index != 0 && rasterise(atlas, cp, index, k, &pending[made])) {
            made++;
        }
    }
    // Tallest first (then widest) packs the skyline tightly.
    if (made > 1) {
        SDL_qsort(pending, (size_t)made, sizeof(PendingGlyph), compare_pending);
    }
    // Every pending glyph is inserted, even when packing left it without a texture. That glyph
    // still keeps its metrics and advance.
    for (int i = 0; i < made; i++) {
        pack_glyph(atlas->cache, &pending[i]);
        insert_glyph(atlas->cache, fontatlas_glyph_key(pending[i].codepoint, size), &pending[i].glyph);
        // The pixels are freed once uploaded, so the page texture is the only copy.
        SDL_free(pending[i].pixels);
    }
    SDL_free(pending);
}

const Glyph *fontatlas_getglyph(FontAtlas *atlas, uint32_t codepoint, float size)
{
    // This also rejects NaN and sizes above GLYPH_MAX_SIZE, whose keys would all be the same.
    if (!atlas || !(size > 0) || !(size <= GLYPH_MAX_SIZE)) {
        return nullptr;
    }
    const uint64_t key = fontatlas_glyph_key(codepoint, size);
    const Glyph *glyph = find_glyph(atlas->cache, key);
    if (!glyph) {
        // On a miss one glyph is made. The result is null when the font lacks it or making it
        // failed. Otherwise it points into a cache entry that stays put until the atlas is
        // deleted.
        fontatlas_cacheglyphs(atlas, &codepoint, 1, size);
        glyph = find_glyph(atlas->cache, key);
    }
    return glyph;
}

// Code points the font has no glyph for (and invalid UTF-8) add nothing. Cached glyphs
// give their rasterised advance, others the font's, both truncated to whole pixels.
void fontatlas_calcstringrect(FontAtlas *atlas, const char *text, float *w, float *h, float size)
{
    const Font *font = atlas->font;
    const float k = font_scale(font, size);
    const int kerning = font_has_kerning(font);
    float width = 0;
    const char *cursor = text ? text : "";
    // One code point of lookahead gives the pair for kerning. The loop ends on 0, which is also
    // what the existing comment says invalid UTF-8 yields.
    uint32_t cp = utf8codepoint(&cursor);
    while (cp != 0) {
        const uint32_t next = utf8codepoint(&cursor);
        const int index = font_glyph_index(font, cp);
        if (index != 0) {
            const Glyph *glyph = find_glyph(atlas->cache, fontatlas_glyph_key(cp, size));
            // For example, an advance of 7.6 adds 7. The kerning term that follows is scaled but
            // not truncated.
            width += (float)(int)(glyph ? glyph->advance : (float)font_advance_units(font, index) * k);
            if (next != 0 && kerning) {
                width += (float)font_kerning(font, cp, next) * k;
            }
        }
        cp = next;
    }
    if (w) {
        *w = width;
    }
    if (h) {
        *h = font_line_height(font, k);
    }
}

// Sizes outside what a glyph can have (NaN, infinities, beyond GLYPH_MAX_SIZE) share
// key 0 of their code point; no glyph is ever cached for them.
uint64_t fontatlas_glyph_key(uint32_t codepoint, float size)
{
    // For example, size 12.5 scales to 125000, so 'A' (65) gets the key (65 << 32) + 125000. Sizes
    // closer together than 0.0001 can truncate to the same key.
    const double scaled = size > 0 && size <= GLYPH_MAX_SIZE ? (double)size * 10000.0 : 0.0;
    return ((uint64_t)codepoint << 32) + (uint64_t)(uint32_t)(int64_t)scaled;
}

uint32_t fontatlas_glyph_bucket(uint32_t codepoint, float size)
{
    // This is the same bucket the cache itself uses for this code point and size.
    return bucket_of_key(fontatlas_glyph_key(codepoint, size));
}

static FontMapEntry *find_font_entry(FontMap *map, const char *path)
{
    // The bucket index is texture_name_hash(path) itself. add_font_entry indexes the same way, so
    // both land in one bucket.
    for (FontMapEntry *entry = map->buckets[texture_name_hash(path)]; entry; entry = entry->next) {
        if (SDL_strcmp(entry->path, path) == 0) {
            return entry;
        }
    }
    return nullptr;
}

// The entry stays even when the font fails, so a broken font is read only once.
static FontAtlas *add_font_entry(RenderContext *context, const char *path)
{
    FontMapEntry *entry = (FontMapEntry *)SDL_calloc(1, sizeof(FontMapEntry));
    // If allocation fails, nothing is recorded, so lookup_font falls back to the default font and
    // the next call tries the path again.
    if (!entry || !(entry->path = SDL_strdup(path))) {
        SDL_free(entry);
        return nullptr;
    }
    entry->atlas = fontatlas_new(context->renderer, path);
    if (!entry->atlas) {
        log_warn("Render", "Font '%s' can't be used, drawing with the default font instead: %s", path, SDL_GetError());
    }
    FontMapEntry **bucket = &context->font_map->buckets[texture_name_hash(path)];
    entry->next = *bucket;
    *bucket = entry;
    return entry->atlas;
}

static const Glyph *find_glyph(const GlyphCache *cache, uint64_t key)
{
    for (const GlyphEntry *entry = cache->buckets[bucket_of_key(key)]; entry; entry = entry->next) {
        // Distinct keys can share a bucket, for example code points 65536 apart at one size, so
        // the full 64-bit key is compared.
        if (entry->key == key) {
            return &entry->glyph;
        }
    }
    return nullptr;
}

// The key's low 32 bits are the truncated scaled size, so its low 16 bits are the ones
// the bucket formula takes.
static uint32_t bucket_of_key(uint64_t key)
{
    // For 'A' at 12.5, 125000 is 0x1E848, so v = (0x41 << 16) | 0xE848 = 0x0041E848 before mixing.
    uint32_t v = (((uint32_t)(key >> 32) & 0xFFFFu) << 16) | ((uint32_t)key & 0xFFFFu);
    v = (v ^ 61u ^ (v >> 16)) * 9u;
    v = v ^ (v >> 4);
    v = v * 0x27D4EB2Du;
    return (v ^ (v >> 15)) % GLYPH_HASH_BUCKETS;
}

static int is_pending(const PendingGlyph *pending, int count, uint32_t codepoint)
{
    for (int i = 0; i < count; i++) {
        if (pending[i].codepoint == codepoint) {
            return 1;
        }
    }
    return 0;
}

// Glyphs too large for a page (absurd sizes from scripts) keep their metrics but are
// never rasterised.
static int rasterise(FontAtlas *atlas, uint32_t codepoint, int index, float k, PendingGlyph *out)
{
    // The slot is reset first, so a failed earlier attempt in the same slot leaves no stale
    // pixels.
    const GlyphMetrics m = font_glyph_metrics(atlas->font, index, k);
    *out = PendingGlyph{};
    out->codepoint = codepoint;
    out->glyph.w = m.w;
    out->glyph.h = m.h;
    out->glyph.advance = m.advance;
    out->glyph.left_side_bearing = m.left_side_bearing;
    out->glyph.x_offset = m.x0;
    out->glyph.y_offset = m.y0;
    out->glyph.x1 = m.x1;
    out->glyph.y1 = m.y1;

    const GlyphCache *cache = atlas->cache;
    // The 2 leaves the 1-pixel margin on each side that pack_glyph adds. A glyph returned here has
    // metrics but null pixels, and it is kept.
    if (m.w == 0 || m.h == 0 || m.w + 2 > cache->page_width || m.h + 2 > cache->page_height) {
        return 1; // nothing to upload
    }
    // The buffer holds one 32-bit pixel per glyph pixel, which is what font_rasterise fills and
    // pack_glyph uploads with a pitch of w * 4.
    out->pixels = (uint32_t *)SDL_malloc((size_t)m.w * (size_t)m.h * 4);
    if (!out->pixels) {
        SDL_OutOfMemory();
        return 0;
    }
    if (!font_rasterise(atlas->font, index, k, &m, out->pixels)) {
        SDL_free(out->pixels);
        out->pixels = nullptr;
        // Returning 0 makes the caller drop the slot, so nothing is cached for this code point.
        return 0;
    }
    return 1;
}

static int compare_pending(const void *a, const void *b)
{
    const Glyph &ga = ((const PendingGlyph *)a)->glyph;
    const Glyph &gb = ((const PendingGlyph *)b)->glyph;
    // Sorts descending by height and then by width. Equal sizes compare as 0, so their order is
    // unspecified under qsort.
    if (ga.h != gb.h) {
        return ga.h > gb.h ? -1 : 1;
    }
    if (ga.w != gb.w) {
        return ga.w > gb.w ? -1 : 1;
    }
    return 0;
}

// Skyline bottom-left over every page, with a 1-pixel margin around each glyph.
static void pack_glyph(GlyphCache *cache, PendingGlyph *pending)
{
    Glyph &glyph = pending->glyph;
    glyph.texture = nullptr;
    glyph.x = 0;
    glyph.y = 0;
    // A glyph without pixels keeps a null texture and position 0,0, and drawing it shows nothing
    // but still advances.
    if (!pending->pixels) {
        return; // empty, or larger than a page
    }
    const int32_t need_w = glyph.w + 2, need_h = glyph.h + 2;
    GlyphPage *best_page = nullptr;
    SkylinePlacement best{};
    // Attempt 0 searches the existing pages. Attempt 1 first adds an empty page at the head of the
    // list and then searches all pages again. If the page cannot be made, the glyph keeps no
    // texture.
    for (int attempt = 0; attempt < 2 && !best_page; attempt++) {
        if (attempt == 1 && !new_page(cache)) {
            return;
        }
        for (GlyphPage *page = cache->pages; page; page = page->next) {
            SkylinePlacement placement;
            if (skyline_find(&page->skyline, need_w, need_h, &placement) &&
                (!best_page || skyline_better(&placement, &best))) {
                best = placement;
                best_page = page;
            }
        }
    }
    if (!best_page || !skyline_place(&best_page->skyline, &best, need_w)) {
        return;
    }
    // The placement includes the margin, so the glyph sits one pixel in from each edge of its
    // rectangle.
    glyph.x = best.x + 1;
    glyph.y = best.y + 1;
    glyph.texture = best_page->texture;
    // A page made without a renderer has no texture. The glyph still takes space but nothing is
    // uploaded.
    if (glyph.texture) {
        const SDL_Rect rect{glyph.x, glyph.y, glyph.w, glyph.h};
        SDL_UpdateTexture(glyph.texture, &rect, pending->pixels, glyph.w * 4);
    }
}

// A page starts fully transparent, so filtering at glyph edges never picks up garbage.
static GlyphPage *new_page(GlyphCache *cache)
{
    GlyphPage *page = (GlyphPage *)SDL_calloc(1, sizeof(GlyphPage));
    if (!page || !skyline_init(&page->skyline, cache->page_width, cache->page_height)) {
        SDL_free(page);
        SDL_OutOfMemory();
        return nullptr;
    }
    // A page is added even when no texture could be made, so packing proceeds the same way with or
    // without a renderer.
    if (cache->renderer) {
        page->texture = SDL_CreateTexture(cache->renderer, SDL_PIXELFORMAT_ARGB8888,
                                          texture_access(cache->renderer, SDL_TEXTUREACCESS_STATIC),
                                          cache->page_width, cache->page_height);
    }
    if (page->texture) {
        SDL_SetTextureBlendMode(page->texture, SDL_BLENDMODE_BLEND);
        // This zero buffer takes page_width * page_height * 4 bytes for one upload. If it cannot
        // be allocated, the clear is skipped.
        void *clear = SDL_calloc((size_t)cache->page_width * (size_t)cache->page_height, 4);
        if (clear) {
            SDL_UpdateTexture(page->texture, nullptr, clear, cache->page_width * 4);
            SDL_free(clear);
        }
    }
    page->next = cache->pages;
    cache->pages = page;
    return page;
}

static int insert_glyph(GlyphCache *cache, uint64_t key, const Glyph *glyph)
{
    // There is no duplicate check here, because fontatlas_cacheglyphs only inserts keys that
    // find_glyph missed.
    GlyphEntry *entry = (GlyphEntry *)SDL_malloc(sizeof(GlyphEntry));
    if (!entry) {
        SDL_OutOfMemory();
        return 0;
    }
    entry->key = key;
    entry->glyph = *glyph;
    GlyphEntry **bucket = &cache->buckets[bucket_of_key(key)];
    entry->next = *bucket;
    *bucket = entry;
    return 1;
}

static int32_t page_side(int reported)
{
    // A report of 0 or less, as from zeroed renderer info, gives GLYPH_PAGE_MAX_SIZE. Otherwise
    // the renderer's limit caps the page side.
    return reported <= 0 ? GLYPH_PAGE_MAX_SIZE : SDL_min(reported, (int)GLYPH_PAGE_MAX_SIZE);
}
