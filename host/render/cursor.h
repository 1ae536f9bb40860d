// Mouse cursors by image path, and the system cursors, in the render context's cursor
// map. Render thread only.
#pragma once
#include <SDL.h>

#include "render/render_context.h"

enum { CURSOR_MAP_BUCKETS = 16 };

struct CursorEntry {
    char *name;
    SDL_Cursor *cursor;                // null until made (a failed image is tried again)
    CursorEntry *next;
};

struct CursorMap {
    CursorEntry *buckets[CURSOR_MAP_BUCKETS];
};

CursorEntry *lookup_cursor_no_fallback(RenderContext *context, const char *name); // entry for the name, created when absent; null for a null name or no memory
SDL_Cursor *lookup_cursor(RenderContext *context, const char *path, int hot_x, int hot_y); // colour cursor from the image; the first hot spot stays; default cursor on failure
SDL_Cursor *lookup_system_cursor(RenderContext *context, SDL_SystemCursor id);  // kept under "$QVZIF$<id>"; default cursor on failure
int set_system_cursor(RenderContext *context, const char *name);                 // "arrow", "ibeam", "wait", "hand": set it and answer 1; other names change nothing
void cursor_map_delete(CursorMap *map);                                          // every cursor, name and entry, then the map
