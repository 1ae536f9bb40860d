/*
 * Caches measuring-only fonts by path in a fixed table of hash chains, all under one mutex.
 * fontmetrics_measure finds or loads the requested font, falls back to the default path when that
 * entry has no font, and measures with whichever font it ends on. An entry is made once per path
 * and kept, failed or not, until fontmetrics_delete frees every chain, font and path.
 */
#include "media/fontmetrics.h"

#include <SDL.h>

#include "core/log.h"
#include "media/font.h"

static const char DEFAULT_FONT_PATH[] = "font.ttf";

static FontMetricsEntry *find_or_load(FontMetrics *metrics, const char *path);
static FontMetricsEntry *load_entry(const char *path);
static uint32_t path_bucket(const char *path);

FontMetrics *fontmetrics_new(void)
{
    FontMetrics *metrics = (FontMetrics *)SDL_calloc(1, sizeof(FontMetrics));
    if (!metrics) {
        SDL_OutOfMemory();
        return nullptr;
    }
    // Without its mutex the cache could not be shared between threads, so creation fails as a
    // whole.
    metrics->lock = SDL_CreateMutex();
    if (!metrics->lock) {
        SDL_free(metrics);
        return nullptr;
    }
    return metrics;
}

void fontmetrics_delete(FontMetrics *metrics)
{
    if (!metrics) {
        return;
    }
    for (FontMetricsEntry *entry : metrics->buckets) {
        while (entry) {
            FontMetricsEntry *next = entry->next;
            font_delete(entry->font);
            SDL_free(entry->path);
            SDL_free(entry);
            entry = next;
        }
    }
    SDL_DestroyMutex(metrics->lock);
    SDL_free(metrics);
}

int fontmetrics_measure(FontMetrics *metrics, const char *path, const char *text, float size, float *w, float *h)
{
    if (!metrics) {
        return 0;
    }
    // The lock is held through lookup, load and measuring, so two threads never insert into one
    // chain or use one Font together.
    SDL_LockMutex(metrics->lock);
    FontMetricsEntry *entry = path ? find_or_load(metrics, path) : nullptr;
    // A failed entry stays cached with a null font, so a broken path falls to the default on every
    // call without being read again; if the default fails too, 0 is returned.
    if (!entry || !entry->font) {
        entry = find_or_load(metrics, DEFAULT_FONT_PATH);
    }
    const Font *font = entry ? entry->font : nullptr;
    if (font) {
        font_measure_text(font, text, size, w, h);
    }
    SDL_UnlockMutex(metrics->lock);
    return font != nullptr;
}

// The entry stays even when the font fails, so a broken font is read only once.
static FontMetricsEntry *find_or_load(FontMetrics *metrics, const char *path)
{
    // New entries go at the head of their chain.
    FontMetricsEntry **bucket = &metrics->buckets[path_bucket(path)];
    for (FontMetricsEntry *entry = *bucket; entry; entry = entry->next) {
        if (SDL_strcmp(entry->path, path) == 0) {
            return entry;
        }
    }
    FontMetricsEntry *entry = load_entry(path);
    // Only an entry that could not be allocated is not cached, so that path is tried again on the
    // next call.
    if (entry) {
        entry->next = *bucket;
        *bucket = entry;
    }
    return entry;
}

static FontMetricsEntry *load_entry(const char *path)
{
    FontMetricsEntry *entry = (FontMetricsEntry *)SDL_calloc(1, sizeof(FontMetricsEntry));
    if (!entry || !(entry->path = SDL_strdup(path))) {
        SDL_free(entry);
        return nullptr;
    }
    entry->font = font_load(path);
    // No warning for the default path, since nothing falls back from it.
    if (!entry->font && SDL_strcmp(path, DEFAULT_FONT_PATH) != 0) {
        log_warn("Engine", "Font '%s' can't be used, measuring with the default font instead: %s", path, SDL_GetError());
    }
    return entry;
}

static uint32_t path_bucket(const char *path)
{
    // A multiply-by-33 string hash in unsigned arithmetic, so it wraps modulo 2^32, then reduced
    // to one of FONTMETRICS_BUCKETS chains.
    uint32_t hash = 5381;
    for (const unsigned char *c = (const unsigned char *)path; *c; c++) {
        hash = hash * 33 + *c;
    }
    return hash % FONTMETRICS_BUCKETS;
}
