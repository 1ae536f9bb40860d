// Text measurement for scripts: fonts by path, loaded once on first use and kept for
// measuring only, behind a lock of their own, so the simulation thread never waits on
// (or builds) the renderer's glyph atlases. Unknown, broken and null font paths measure
// with the default font ("font.ttf").
#pragma once
#include <SDL.h>

struct Font;

enum { FONTMETRICS_BUCKETS = 64 };

struct FontMetricsEntry {
    char *path;
    Font *font;                        // null when the font could not be loaded: not tried again
    FontMetricsEntry *next;
};

struct FontMetrics {
    FontMetricsEntry *buckets[FONTMETRICS_BUCKETS];
    SDL_mutex *lock;
};

FontMetrics *fontmetrics_new(void);                                               // empty cache; null with SDL's error set
void fontmetrics_delete(FontMetrics *metrics);
int fontmetrics_measure(FontMetrics *metrics, const char *path, const char *text, float size, float *w, float *h); // any thread; 0 without any usable font
