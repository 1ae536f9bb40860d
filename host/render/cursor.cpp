/*
 * Keeps SDL cursors in a 16-bucket chained hash map hung off the render context and created on
 * first use. Image cursors are keyed by their path and system cursors by a fixed prefix plus the
 * numeric id. Both lookups go through lookup_cursor_no_fallback, which adds an empty entry, then
 * fill the entry's cursor only while it is still null. The default cursor stands in for any
 * failure. cursor_map_delete frees everything the map holds.
 */
#include "render/cursor.h"

#include "media/image.h"
#include "render/texture.h"

static SDL_Cursor *cursor_from_image(const char *path, int hot_x, int hot_y);

CursorEntry *lookup_cursor_no_fallback(RenderContext *context, const char *name)
{
    if (!name || !context) {
        return nullptr;
    }
    // The map is allocated lazily, on the first lookup rather than with the context.
    if (!context->cursor_map) {
        context->cursor_map = (CursorMap *)SDL_calloc(1, sizeof(CursorMap));
        if (!context->cursor_map) {
            SDL_OutOfMemory();
            return nullptr;
        }
    }
    CursorEntry **bucket = &context->cursor_map->buckets[texture_name_hash(name) % CURSOR_MAP_BUCKETS];
    for (CursorEntry *entry = *bucket; entry; entry = entry->next) {
        if (SDL_strcmp(entry->name, name) == 0) {
            return entry;
        }
    }
    // A miss adds the entry with a null cursor, which the callers fill. An entry is never removed,
    // so later lookups of the name find it.
    CursorEntry *entry = (CursorEntry *)SDL_calloc(1, sizeof(CursorEntry));
    if (!entry || !(entry->name = SDL_strdup(name))) {
        SDL_free(entry);
        SDL_OutOfMemory();
        return nullptr;
    }
    entry->next = *bucket;
    *bucket = entry;
    return entry;
}

SDL_Cursor *lookup_cursor(RenderContext *context, const char *path, int hot_x, int hot_y)
{
    CursorEntry *entry = lookup_cursor_no_fallback(context, path);
    // A cursor is made only while the entry's cursor is null. The hot spot of the first successful
    // call stays for that path, and a failed image is loaded again on the next call.
    if (entry && !entry->cursor) {
        entry->cursor = cursor_from_image(path, hot_x, hot_y);
    }
    return entry && entry->cursor ? entry->cursor : SDL_GetDefaultCursor();
}

SDL_Cursor *lookup_system_cursor(RenderContext *context, SDL_SystemCursor id)
{
    char name[32];
    SDL_snprintf(name, sizeof(name), "$QVZIF$%d", (int)id);
    CursorEntry *entry = lookup_cursor_no_fallback(context, name);
    if (entry && !entry->cursor) {
        entry->cursor = SDL_CreateSystemCursor(id);
    }
    return entry && entry->cursor ? entry->cursor : SDL_GetDefaultCursor();
}

int set_system_cursor(RenderContext *context, const char *name)
{
    static const struct {
        const char *name;
        SDL_SystemCursor id;
    } cursors[] = {
        {"arrow", SDL_SYSTEM_CURSOR_ARROW},
        {"ibeam", SDL_SYSTEM_CURSOR_IBEAM},
        {"wait", SDL_SYSTEM_CURSOR_WAIT},
        {"hand", SDL_SYSTEM_CURSOR_HAND},
    };
    // A null name matches no row, so it returns 0 without touching the cursor.
    for (const auto &cursor : cursors) {
        if (name && SDL_strcmp(name, cursor.name) == 0) {
            SDL_SetCursor(lookup_system_cursor(context, cursor.id));
            return 1;
        }
    }
    return 0;
}

void cursor_map_delete(CursorMap *map)
{
    if (!map) {
        return;
    }
    for (CursorEntry *&bucket : map->buckets) {
        CursorEntry *entry = bucket;
        while (entry) {
            CursorEntry *next = entry->next;
            if (entry->cursor) {
                SDL_FreeCursor(entry->cursor);
            }
            SDL_free(entry->name);
            SDL_free(entry);
            entry = next;
        }
        // Each bucket is emptied before the map itself is freed.
        bucket = nullptr;
    }
    SDL_free(map);
}

static SDL_Cursor *cursor_from_image(const char *path, int hot_x, int hot_y)
{
    int w = 0, h = 0;
    void *pixels = load_image(path, &w, &h);
    if (!pixels) {
        return nullptr;
    }
    SDL_Cursor *cursor = nullptr;
    // The surface wraps the decoded pixels without copying them, as w by h 32-bit pixels with a
    // pitch of w * 4 bytes. For that reason it is freed before free_image releases those pixels.
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_ABGR8888);
    if (surface) {
        cursor = SDL_CreateColorCursor(surface, hot_x, hot_y);
        SDL_FreeSurface(surface);
    }
    free_image(pixels);
    return cursor;
}
