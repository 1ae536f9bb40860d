#include "render/fontatlas.h"

#include <physfs.h>

#include <cmath>

#include "core/fileutil.h"
#include "core/log.h"
#include "render/texture.h"

// The rasteriser is compiled here, file-local and on SDL's allocator.
#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_malloc(x, u) ((void)(u), SDL_malloc(x))
#define STBTT_free(x, u) ((void)(u), SDL_free(x))
#define STBTT_assert(x) SDL_assert(x)
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// A glyph between rasterising and packing.
struct PendingGlyph {
    uint32_t codepoint;
    Glyph glyph;
    uint32_t *pixels;                  // w * h values, or null when nothing is uploaded
};

static FontMapEntry *find_font_entry(FontMap *map, const char *path);
static FontAtlas *add_font_entry(RenderContext *context, const char *path);
static const Glyph *find_glyph(const GlyphCache *cache, uint64_t key);
static uint32_t bucket_of_key(uint64_t key);
static int glyph_index(const FontAtlas *atlas, uint32_t codepoint);
static int is_pending(const PendingGlyph *pending, int count, uint32_t codepoint);
static int rasterise(FontAtlas *atlas, uint32_t codepoint, int index, float k, PendingGlyph *out);
static int compare_pending(const void *a, const void *b);
static void pack_glyph(GlyphCache *cache, PendingGlyph *glyph);
static GlyphPage *new_page(GlyphCache *cache);
static int insert_glyph(GlyphCache *cache, uint64_t key, const Glyph *glyph);
static int32_t page_side(int reported);
static float font_units(const unsigned char *table, int offset);
static int tables_inside(const unsigned char *data, size_t len, int offset);

FontMap *font_map_allocate(void)
{
    FontMap *map = (FontMap *)SDL_calloc(1, sizeof(FontMap));
    if (!map) {
        SDL_OutOfMemory();
    }
    return map;
}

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

// The lock (recursive) guards the map and the atlases' lifetime: the render thread
// replaces them on a device reset while the simulation thread may be measuring.
FontAtlas *lookup_font(RenderContext *context, const char *path)
{
    if (!context) {
        return nullptr;
    }
    if (!path) {
        return context->default_font;
    }
    SDL_LockMutex(context->font_lock);
    FontAtlas *atlas = context->default_font;
    FontMapEntry *entry = context->font_map ? find_font_entry(context->font_map, path) : nullptr;
    if (entry) {
        if (entry->atlas) {
            atlas = entry->atlas;
        }
    } else if (context->font_map) {
        FontAtlas *added = add_font_entry(context, path);
        if (added) {
            atlas = added;
        }
    }
    SDL_UnlockMutex(context->font_lock);
    return atlas;
}

int font_measure_text(RenderContext *context, const char *path, const char *text, float size, float *w, float *h)
{
    if (!context) {
        return 0;
    }
    SDL_LockMutex(context->font_lock);
    const FontAtlas *atlas = lookup_font(context, path);
    if (atlas) {
        fontatlas_calcstringrect_uncached(atlas, text, w, h, size);
    }
    SDL_UnlockMutex(context->font_lock);
    return atlas != nullptr;
}

FontAtlas *fontatlas_new(SDL_Renderer *renderer, const char *path)
{
    size_t len = 0;
    unsigned char *data = (unsigned char *)loadfile(path, &len);
    if (!data) {
        SDL_SetError("Couldn't load '%s': %s", path, PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode()));
        return nullptr;
    }
    FontAtlas *atlas = (FontAtlas *)SDL_calloc(1, sizeof(FontAtlas));
    stbtt_fontinfo *font = (stbtt_fontinfo *)SDL_calloc(1, sizeof(stbtt_fontinfo));
    GlyphCache *cache = (GlyphCache *)SDL_calloc(1, sizeof(GlyphCache));
    if (!atlas || !font || !cache) {
        SDL_free(atlas);
        SDL_free(font);
        SDL_free(cache);
        SDL_free(data);
        SDL_OutOfMemory();
        return nullptr;
    }
    atlas->data = data;
    atlas->font = font;
    atlas->cache = cache;
    const int offset = len >= 12 ? stbtt_GetFontOffsetForIndex(data, 0) : -1;
    if (!tables_inside(data, len, offset) || !stbtt_InitFont(font, data, offset) || font->hhea <= 0 ||
        (size_t)font->hhea + 10 > len) {
        fontatlas_delete(atlas);
        SDL_SetError("Font '%s' is bogus or corrupt", path);
        return nullptr;
    }
    atlas->ascender = font_units(data, font->hhea + 4);
    atlas->descender = font_units(data, font->hhea + 6);
    atlas->line_gap = font_units(data, font->hhea + 8);
    if (atlas->ascender - atlas->descender <= 0) {
        fontatlas_delete(atlas);
        SDL_SetError("Font '%s' is bogus or corrupt", path);
        return nullptr;
    }
    SDL_RendererInfo info;
    SDL_zero(info);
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
    SDL_free(atlas->font);
    SDL_free(atlas->data);
    SDL_free(atlas);
}

float fontatlas_get_scale(const FontAtlas *atlas, float size)
{
    return size / (atlas->ascender - atlas->descender);
}

float fontatlas_get_ascent(const FontAtlas *atlas, float scale)
{
    return atlas->ascender * scale;
}

int fontatlas_has_kerning(const FontAtlas *atlas)
{
    return atlas->font->kern != 0 || atlas->font->gpos != 0;
}

int fontatlas_kerning(const FontAtlas *atlas, uint32_t a, uint32_t b)
{
    if (a == 0 || b == 0 || !fontatlas_has_kerning(atlas)) {
        return 0;
    }
    const int first = glyph_index(atlas, a);
    const int second = glyph_index(atlas, b);
    if (first == 0 || second == 0) {
        return 0;
    }
    return stbtt_GetGlyphKernAdvance(atlas->font, first, second);
}

float fontatlas_get_kerningadvance(const FontAtlas *atlas, uint32_t a, uint32_t b, float scale)
{
    return (float)fontatlas_kerning(atlas, a, b) * scale;
}

void fontatlas_cacheglyphs(FontAtlas *atlas, const uint32_t *codepoints, int count, float size)
{
    if (!atlas || count <= 0 || !(size > 0) || !std::isfinite(size)) {
        return;
    }
    PendingGlyph *pending = (PendingGlyph *)SDL_calloc((size_t)count, sizeof(PendingGlyph));
    if (!pending) {
        SDL_OutOfMemory();
        return;
    }
    const float k = fontatlas_get_scale(atlas, size);
    int made = 0;
    for (int i = 0; i < count; i++) {
        const uint32_t cp = codepoints[i];
        if (cp == 0 || find_glyph(atlas->cache, fontatlas_glyph_key(cp, size)) || is_pending(pending, made, cp)) {
            continue;
        }
        const int index = glyph_index(atlas, cp);
        if (index != 0 && rasterise(atlas, cp, index, k, &pending[made])) {
            made++;
        }
    }
    // Tallest first (then widest) packs the skyline tightly.
    if (made > 1) {
        SDL_qsort(pending, (size_t)made, sizeof(PendingGlyph), compare_pending);
    }
    for (int i = 0; i < made; i++) {
        pack_glyph(atlas->cache, &pending[i]);
        insert_glyph(atlas->cache, fontatlas_glyph_key(pending[i].codepoint, size), &pending[i].glyph);
        SDL_free(pending[i].pixels);
    }
    SDL_free(pending);
}

const Glyph *fontatlas_getglyph(FontAtlas *atlas, uint32_t codepoint, float size)
{
    if (!atlas) {
        return nullptr;
    }
    const uint64_t key = fontatlas_glyph_key(codepoint, size);
    const Glyph *glyph = find_glyph(atlas->cache, key);
    if (!glyph) {
        fontatlas_cacheglyphs(atlas, &codepoint, 1, size);
        glyph = find_glyph(atlas->cache, key);
    }
    return glyph;
}

// Code points the font has no glyph for (and invalid UTF-8) add nothing.
void fontatlas_calcstringrect(FontAtlas *atlas, const char *text, float *w, float *h, float size)
{
    const float k = fontatlas_get_scale(atlas, size);
    const int kerning = fontatlas_has_kerning(atlas);
    float width = 0;
    const char *cursor = text ? text : "";
    uint32_t cp = utf8codepoint(&cursor);
    while (cp != 0) {
        const uint32_t next = utf8codepoint(&cursor);
        const int index = glyph_index(atlas, cp);
        if (index != 0) {
            const Glyph *glyph = find_glyph(atlas->cache, fontatlas_glyph_key(cp, size));
            if (glyph) {
                width += (float)(int)glyph->advance;
            } else {
                int advance = 0, bearing = 0;
                stbtt_GetGlyphHMetrics(atlas->font, index, &advance, &bearing);
                width += (float)(int)((float)advance * k);
            }
            if (next != 0 && kerning) {
                width += (float)fontatlas_kerning(atlas, cp, next) * k;
            }
        }
        cp = next;
    }
    if (w) {
        *w = width;
    }
    if (h) {
        *h = (atlas->ascender - atlas->descender + atlas->line_gap) * k;
    }
}

void fontatlas_calcstringrect_uncached(const FontAtlas *atlas, const char *text, float *w, float *h, float size)
{
    const float k = fontatlas_get_scale(atlas, size);
    const int kerning = fontatlas_has_kerning(atlas);
    float hundredths = 0;
    const char *cursor = text ? text : "";
    uint32_t cp = utf8codepoint(&cursor);
    while (cp != 0) {
        const uint32_t next = utf8codepoint(&cursor);
        const int index = glyph_index(atlas, cp);
        if (index != 0) {
            int advance = 0, bearing = 0;
            stbtt_GetGlyphHMetrics(atlas->font, index, &advance, &bearing);
            hundredths += (float)(int)(k * 100 * (float)advance);
            if (next != 0 && kerning) {
                hundredths += k * 100 * (float)fontatlas_kerning(atlas, cp, next);
            }
        }
        cp = next;
    }
    if (w) {
        *w = hundredths / 100;
    }
    if (h) {
        *h = ((atlas->ascender - atlas->descender + atlas->line_gap) * k * 100) / 100;
    }
}

uint64_t fontatlas_glyph_key(uint32_t codepoint, float size)
{
    return ((uint64_t)codepoint << 32) + (uint64_t)(uint32_t)(int64_t)((double)size * 10000.0);
}

uint32_t fontatlas_glyph_bucket(uint32_t codepoint, float size)
{
    return bucket_of_key(fontatlas_glyph_key(codepoint, size));
}

static FontMapEntry *find_font_entry(FontMap *map, const char *path)
{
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
    uint32_t v = (((uint32_t)(key >> 32) & 0xFFFFu) << 16) | ((uint32_t)key & 0xFFFFu);
    v = (v ^ 61u ^ (v >> 16)) * 9u;
    v = v ^ (v >> 4);
    v = v * 0x27D4EB2Du;
    return (v ^ (v >> 15)) % GLYPH_HASH_BUCKETS;
}

static int glyph_index(const FontAtlas *atlas, uint32_t codepoint)
{
    if (codepoint == 0 || codepoint > 0x10FFFF) {
        return 0;
    }
    return stbtt_FindGlyphIndex(atlas->font, (int)codepoint);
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

// The bitmap box is computed in double and clamped, so absurd sizes from scripts give a
// (textureless) oversized glyph instead of overflowing; such glyphs are never rasterised.
static int rasterise(FontAtlas *atlas, uint32_t codepoint, int index, float k, PendingGlyph *out)
{
    int advance = 0, bearing = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphHMetrics(atlas->font, index, &advance, &bearing);
    stbtt_GetGlyphBox(atlas->font, index, &x0, &y0, &x1, &y1);
    const double limit = 1 << 30;
    const double left = SDL_clamp(std::floor(x0 * (double)k), -limit, limit);
    const double top = SDL_clamp(std::floor(-y1 * (double)k), -limit, limit);
    const double right = SDL_clamp(std::ceil(x1 * (double)k), -limit, limit);
    const double bottom = SDL_clamp(std::ceil(-y0 * (double)k), -limit, limit);
    const int32_t w = (int32_t)SDL_min(SDL_max(right - left, 0.0), limit);
    const int32_t h = (int32_t)SDL_min(SDL_max(bottom - top, 0.0), limit);

    *out = PendingGlyph{};
    out->codepoint = codepoint;
    out->glyph.w = w;
    out->glyph.h = h;
    out->glyph.advance = (float)advance * k;
    out->glyph.left_side_bearing = (float)bearing * k;
    out->glyph.x_offset = (float)left;
    out->glyph.y_offset = (float)top;
    out->glyph.x1 = (float)right;
    out->glyph.y1 = (float)bottom;

    const GlyphCache *cache = atlas->cache;
    if (w == 0 || h == 0 || w + 2 > cache->page_width || h + 2 > cache->page_height) {
        return 1; // nothing to upload
    }
    unsigned char *coverage = (unsigned char *)SDL_calloc((size_t)w * (size_t)h, 1);
    out->pixels = (uint32_t *)SDL_malloc((size_t)w * (size_t)h * 4);
    if (!coverage || !out->pixels) {
        SDL_free(coverage);
        SDL_free(out->pixels);
        SDL_OutOfMemory();
        return 0;
    }
    stbtt_MakeGlyphBitmap(atlas->font, coverage, w, h, w, k, k, index);
    for (size_t i = 0; i < (size_t)w * (size_t)h; i++) {
        out->pixels[i] = ((uint32_t)coverage[i] << 24) | 0xFFFFFFu;
    }
    SDL_free(coverage);
    return 1;
}

static int compare_pending(const void *a, const void *b)
{
    const Glyph &ga = ((const PendingGlyph *)a)->glyph;
    const Glyph &gb = ((const PendingGlyph *)b)->glyph;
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
    if (!pending->pixels) {
        return; // empty, or larger than a page
    }
    const int32_t need_w = glyph.w + 2, need_h = glyph.h + 2;
    GlyphPage *best_page = nullptr;
    SkylinePlacement best{};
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
    glyph.x = best.x + 1;
    glyph.y = best.y + 1;
    glyph.texture = best_page->texture;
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
    if (cache->renderer) {
        page->texture = SDL_CreateTexture(cache->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                          cache->page_width, cache->page_height);
    }
    if (page->texture) {
        SDL_SetTextureBlendMode(page->texture, SDL_BLENDMODE_BLEND);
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
    return reported <= 0 ? GLYPH_PAGE_MAX_SIZE : SDL_min(reported, (int)GLYPH_PAGE_MAX_SIZE);
}

static float font_units(const unsigned char *table, int offset)
{
    return (float)(int16_t)(uint16_t)((table[offset] << 8) | table[offset + 1]);
}

// stb_truetype trusts the table directory: every table it may read must lie inside the file.
static int tables_inside(const unsigned char *data, size_t len, int offset)
{
    if (offset < 0 || (size_t)offset + 12 > len) {
        return 0;
    }
    const size_t count = ((size_t)data[offset + 4] << 8) | data[offset + 5];
    const size_t directory = (size_t)offset + 12;
    if (directory + count * 16 > len) {
        return 0;
    }
    for (size_t i = 0; i < count; i++) {
        const unsigned char *record = data + directory + i * 16;
        const uint64_t start = ((uint64_t)record[8] << 24) | ((uint64_t)record[9] << 16) | ((uint64_t)record[10] << 8) | record[11];
        const uint64_t length = ((uint64_t)record[12] << 24) | ((uint64_t)record[13] << 16) | ((uint64_t)record[14] << 8) | record[15];
        if (start + length > len) {
            return 0;
        }
    }
    return 1;
}
