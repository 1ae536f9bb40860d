/*
 * Keeps named textures for the renderer in a table of chained buckets guarded by one mutex. Each
 * name maps to an entry holding its SDL texture, kind, size and, for uploaded pixels, a saved
 * copy. The render thread alone changes the map, while texture_size reads it from the simulation
 * thread, so links, textures, sizes and saved copies are changed under the lock. lookup_texture is
 * the drawing path: it finds or creates the entry, rebuilds a dropped texture from its saved copy
 * or loads it from a file, and hands back a checkerboard when neither works. texture_update takes
 * RGBA bytes and converts them to the texture's own format when it differs.
 */
#include "render/texture.h"

#include "core/log.h"
#include "media/image.h"

static TextureEntry *find_entry(TextureMap *map, const char *name);
static Uint32 texture_format(SDL_Renderer *renderer);
static void restore_saved_copy(RenderContext *context, TextureEntry *entry);
static void load_image_into(RenderContext *context, TextureEntry *entry);
static void keep_saved_copy(RenderContext *context, TextureEntry *entry, const void *pixels, uint32_t length);
static void drop_textures_of_kind(RenderContext *context, int32_t kind);
static void fill_result(TextureLookup *result, const TextureEntry *entry);
static void *set_saved(RenderContext *context, TextureEntry *entry, void *saved, uint32_t capacity);
static void warn_missing_image(TextureEntry *entry);
static int image_fits(RenderContext *context, TextureEntry *entry);
static void remember_failure(TextureEntry *entry, int64_t modtime, int64_t size);

uint32_t texture_name_hash(const char *name)
{
    // Each byte multiplies the running value by 33 and XORs in, starting at 5381; only the low
    // eight bits are kept, so the result is 0 to 255.
    uint32_t h = 5381;
    for (const unsigned char *p = (const unsigned char *)name; *p; p++) {
        h = (h * 33) ^ *p;
    }
    return h & 0xFF;
}

TextureMap *texture_map_allocate(void)
{
    TextureMap *map = (TextureMap *)SDL_calloc(1, sizeof(TextureMap));
    if (!map) {
        SDL_OutOfMemory();
        return nullptr;
    }
    map->lock = SDL_CreateMutex();
    if (!map->lock) {
        SDL_free(map);
        return nullptr;
    }
    return map;
}

void texture_map_delete(TextureMap *map)
{
    if (!map) {
        return;
    }
    if (map->buckets) {
        for (int i = 0; i < TEXTURE_MAP_BUCKETS; i++) {
            TextureEntry *entry = map->buckets[i];
            while (entry) {
                TextureEntry *next = entry->next;
                if (entry->texture) {
                    SDL_DestroyTexture(entry->texture);
                }
                SDL_free(entry->saved);
                SDL_free(entry->name);
                SDL_free(entry);
                entry = next;
            }
        }
        SDL_free(map->buckets);
    }
    SDL_DestroyMutex(map->lock);
    SDL_free(map);
}

TextureEntry *lookup_texture_no_fallback(RenderContext *context, const char *name)
{
    TextureMap *map = context ? context->texture_map : nullptr;
    if (!name || !map) {
        return nullptr;
    }
    // Only this thread changes the map, so it reads it without the lock; every change is
    // made under the lock, for size queries from the simulation thread.
    if (!map->buckets) {
        // The bucket array is made on the first look-up; the pointer is set under the lock, so
        // texture_size sees either null or a fully zeroed array.
        TextureEntry **buckets = (TextureEntry **)SDL_calloc(TEXTURE_MAP_BUCKETS, sizeof(TextureEntry *));
        if (!buckets) {
            SDL_OutOfMemory();
            return nullptr;
        }
        SDL_LockMutex(map->lock);
        map->buckets = buckets;
        SDL_UnlockMutex(map->lock);
    }
    TextureEntry *entry = find_entry(map, name);
    if (entry) {
        return entry;
    }
    // An unknown name always gets an entry, even with no file or pixels yet; calloc leaves it with
    // no texture, no saved copy and every flag clear.
    entry = (TextureEntry *)SDL_calloc(1, sizeof(TextureEntry));
    if (!entry || !(entry->name = SDL_strdup(name))) {
        SDL_free(entry);
        SDL_OutOfMemory();
        return nullptr;
    }
    TextureEntry **bucket = &map->buckets[texture_name_hash(name)];
    SDL_LockMutex(map->lock);
    // New entries go at the head of their bucket, linked under the lock so texture_size never
    // walks a half-linked chain.
    entry->next = *bucket;
    *bucket = entry;
    SDL_UnlockMutex(map->lock);
    return entry;
}

void lookup_texture(TextureLookup *result, RenderContext *context, const char *name)
{
    TextureEntry *entry = lookup_texture_no_fallback(context, name);
    if (entry && !entry->texture) {
        // An entry with saved pixels is rebuilt from them, as a target when it is a render target;
        // otherwise its name is read as an image file.
        if (entry->saved) {
            restore_saved_copy(context, entry);
        } else {
            load_image_into(context, entry);
        }
    }
    if (entry && entry->texture) {
        fill_result(result, entry);
        return;
    }
    // A missing or unloadable file is tried again once it changes (a missing one may
    // appear), and said only once.
    warn_missing_image(entry);
    if (context) {
        context->kept_scene_effects = 1; // drawn again, the image may be there
    }
    // The fallback carries no entry, so callers cannot take the checkerboard for the named
    // texture; without a context the texture is null.
    result->kind = TEXTURE_KIND_IMAGE;
    result->texture = context ? context->checkerboard : nullptr;
    result->entry = nullptr;
    result->width = CHECKERBOARD_SIZE;
    result->height = CHECKERBOARD_SIZE;
}

// A zero or negative reported limit, or no context, falls back to TEXTURE_SIZE_LIMIT_UNREPORTED on
// that side.
void texture_size_limit(const RenderContext *context, int *w, int *h)
{
    *w = context && context->max_texture_width > 0 ? context->max_texture_width : TEXTURE_SIZE_LIMIT_UNREPORTED;
    *h = context && context->max_texture_height > 0 ? context->max_texture_height : TEXTURE_SIZE_LIMIT_UNREPORTED;
}

void texture_unload(RenderContext *context, const char *name)
{
    if (!name || !*name) {
        return;
    }
    // Only the texture goes; the entry, its name and any saved copy stay, so a later look-up
    // rebuilds or reloads it.
    texture_entry_drop(context, lookup_texture_no_fallback(context, name));
}

int texture_upload_pixels(RenderContext *context, const char *name, int w, int h, const void *pixels)
{
    // The caller has checked the buffer's length (texture_pixel_array_size_ok); a command
    // carries at most INT32_MAX bytes.
    if (!name || !*name || !pixels || w <= 0 || h <= 0 || (int64_t)w * h * 4 > INT32_MAX) {
        return 0;
    }
    TextureEntry *entry = lookup_texture_no_fallback(context, name);
    if (!entry) {
        return 0;
    }
    // A texture of another size cannot take the pixels, so it is dropped and recreated at w by h,
    // keeping the entry's kind.
    if (entry->texture && (entry->width != w || entry->height != h)) {
        texture_entry_drop(context, entry);
    }
    if (!entry->texture) {
        SDL_Texture *texture = texture_create(context->renderer, SDL_TEXTUREACCESS_STATIC, w, h);
        if (texture) {
            texture_entry_set(context, entry, texture, entry->kind, w, h);
        }
    }
    // The result is 1 only when the pixels reached a texture, but the copy is saved either way, so
    // a texture that could not be made now is rebuilt from it by lookup_texture later.
    const int shown = entry->texture && texture_update(entry->texture, nullptr, pixels, w * 4) == 0;
    keep_saved_copy(context, entry, pixels, (uint32_t)((int64_t)w * h * 4));
    return shown;
}

int texture_pixel_array_size_ok(int64_t w, int64_t h, int64_t length)
{
    // Both factors are below 2^31, so w * h fits 64 bits; times 4 it might not, so the
    // length is divided instead.
    return w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX && length % 4 == 0 && w * h == length / 4;
}

void texture_entry_set(RenderContext *context, TextureEntry *entry, SDL_Texture *texture, int kind, int w, int h)
{
    if (!entry) {
        return;
    }
    SDL_mutex *lock = context && context->texture_map ? context->texture_map->lock : nullptr;
    // Only the pointer and size change under the lock; the old texture is destroyed afterwards,
    // and not at all when the same texture is set again.
    SDL_LockMutex(lock);
    SDL_Texture *old = entry->texture;
    entry->texture = texture;
    entry->kind = kind;
    entry->width = w;
    entry->height = h;
    SDL_UnlockMutex(lock);
    if (old && old != texture) {
        SDL_DestroyTexture(old);
    }
}

void texture_entry_drop(RenderContext *context, TextureEntry *entry)
{
    if (!entry || !entry->texture) {
        return;
    }
    SDL_mutex *lock = context && context->texture_map ? context->texture_map->lock : nullptr;
    SDL_LockMutex(lock);
    SDL_Texture *old = entry->texture;
    // Width and height stay recorded, so texture_size can still answer for an entry that keeps a
    // saved copy.
    entry->texture = nullptr;
    SDL_UnlockMutex(lock);
    SDL_DestroyTexture(old);
}

int texture_entry_reserve_saved(RenderContext *context, TextureEntry *entry, uint32_t bytes)
{
    // Storage that is large enough is reused without shrinking. A new buffer does not carry the
    // old contents over; keep_saved_copy refills it.
    if (entry->saved && entry->saved_capacity >= bytes) {
        return 1;
    }
    void *grown = SDL_malloc(bytes ? bytes : 1);
    if (!grown) {
        // On failure the old copy is freed too, leaving the entry with none rather than one too
        // small for the pixels.
        texture_entry_free_saved(context, entry);
        SDL_OutOfMemory();
        return 0;
    }
    SDL_free(set_saved(context, entry, grown, bytes));
    return 1;
}

void texture_entry_free_saved(RenderContext *context, TextureEntry *entry)
{
    SDL_free(set_saved(context, entry, nullptr, 0));
}

void texture_map_drop_render_targets(RenderContext *context)
{
    drop_textures_of_kind(context, TEXTURE_KIND_RENDER_TARGET);
}

void texture_map_drop_images(RenderContext *context)
{
    drop_textures_of_kind(context, TEXTURE_KIND_IMAGE);
}

// The render thread may be linking entries or swapping textures meanwhile; the lock
// makes the answer one consistent state. A file not yet loaded answers from its header.
int texture_size(RenderContext *context, const char *name, int *w, int *h)
{
    TextureMap *map = context ? context->texture_map : nullptr;
    if (!name || !map) {
        return 0;
    }
    int found = 0;
    SDL_LockMutex(map->lock);
    const TextureEntry *entry = map->buckets ? find_entry(map, name) : nullptr;
    // The entry answers only while a texture or saved copy backs it and both sides are positive;
    // otherwise the file's header is read after the lock is released.
    if (entry && (entry->texture || entry->saved) && entry->width > 0 && entry->height > 0) {
        *w = entry->width;
        *h = entry->height;
        found = 1;
    }
    SDL_UnlockMutex(map->lock);
    return found || load_image_only_dimensions(name, w, h);
}

void texture_checkerboard_pixels(uint32_t *pixels)
{
    const int last = CHECKERBOARD_SIZE - 1;
    for (int y = 0; y < CHECKERBOARD_SIZE; y++) {
        for (int x = 0; x < CHECKERBOARD_SIZE; x++) {
            uint32_t value;
            // A one-pixel border of one value frames the image, and inside, two values alternate
            // in 16-pixel cells. (x + 15) / 16 is 1 for x from 1 to 16 and 2 from 17 to 32, so the
            // first column cell starts just inside the border.
            if (x == 0 || y == 0 || x == last || y == last) {
                value = 0xFF0000FFu;
            } else {
                value = (((x + 15) / 16 + y / 16) % 2) ? 0xFFFFFFFFu : 0xFF000000u;
            }
            pixels[y * CHECKERBOARD_SIZE + x] = value;
        }
    }
}

SDL_Texture *texture_create_checkerboard(SDL_Renderer *renderer)
{
    uint32_t *pixels = (uint32_t *)SDL_malloc(CHECKERBOARD_SIZE * CHECKERBOARD_SIZE * 4);
    if (!pixels) {
        SDL_OutOfMemory();
        return nullptr;
    }
    texture_checkerboard_pixels(pixels);
    SDL_Texture *texture = texture_create(renderer, SDL_TEXTUREACCESS_STATIC, CHECKERBOARD_SIZE, CHECKERBOARD_SIZE);
    // A texture that will not take the pixels is destroyed, so the result is null or a filled
    // checkerboard; the buffer is freed either way.
    if (texture && texture_update(texture, nullptr, pixels, CHECKERBOARD_SIZE * 4) != 0) {
        SDL_DestroyTexture(texture);
        texture = nullptr;
    }
    SDL_free(pixels);
    return texture;
}

static TextureEntry *find_entry(TextureMap *map, const char *name)
{
    for (TextureEntry *entry = map->buckets[texture_name_hash(name)]; entry; entry = entry->next) {
        if (SDL_strcmp(entry->name, name) == 0) {
            return entry;
        }
    }
    return nullptr;
}

SDL_Texture *texture_create(SDL_Renderer *renderer, int access, int w, int h)
{
    SDL_Texture *texture = SDL_CreateTexture(renderer, texture_format(renderer), texture_access(renderer, access), w, h);
    if (texture) {
        // Every texture made here starts with SDL_BLENDMODE_BLEND.
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    }
    return texture;
}

int texture_update(SDL_Texture *texture, const SDL_Rect *rect, const void *pixels, int pitch)
{
    Uint32 format = 0;
    int w = 0, h = 0;
    if (SDL_QueryTexture(texture, &format, nullptr, &w, &h) != 0) {
        return -1;
    }
    // Pixels already in the texture's layout go straight in. Others go through a buffer converted
    // from ABGR8888 and packed at 4 bytes a pixel, covering only the rectangle or the whole
    // texture: a 10 x 5 rect needs 200 bytes.
    if (format == SDL_PIXELFORMAT_ABGR8888) {
        return SDL_UpdateTexture(texture, rect, pixels, pitch);
    }
    const int rw = rect ? rect->w : w, rh = rect ? rect->h : h;
    void *converted = SDL_malloc((size_t)rw * (size_t)rh * 4);
    if (!converted) {
        // SDL_OutOfMemory sets the error and returns -1, the same failure value SDL's calls give.
        return SDL_OutOfMemory();
    }
    int result = SDL_ConvertPixels(rw, rh, SDL_PIXELFORMAT_ABGR8888, pixels, pitch, format, converted, rw * 4);
    if (result == 0) {
        result = SDL_UpdateTexture(texture, rect, converted, rw * 4);
    }
    SDL_free(converted);
    return result;
}

// Pixels arrive as RGBA bytes (ABGR8888). SDL's software renderer blends a fifth faster
// from textures laid out like the window (ARGB8888), so there they are kept that way;
// GPU renderers take RGBA as it is.
static Uint32 texture_format(SDL_Renderer *renderer)
{
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) == 0 && SDL_strcmp(info.name, "software") == 0) {
        return SDL_PIXELFORMAT_ARGB8888;
    }
    return SDL_PIXELFORMAT_ABGR8888;
}

// SDL's software renderer keeps a texture's pixels in memory either way; a streaming one
// lends them out (render/soft_blit.h draws from them), a static one does not.
int texture_access(SDL_Renderer *renderer, int access)
{
    SDL_RendererInfo info;
    // A static request on the software renderer comes back as streaming; target and streaming
    // requests, and every other renderer, keep what was asked.
    if (access == SDL_TEXTUREACCESS_STATIC && SDL_GetRendererInfo(renderer, &info) == 0 &&
        SDL_strcmp(info.name, "software") == 0) {
        return SDL_TEXTUREACCESS_STREAMING;
    }
    return access;
}

// A render target comes back as a target, so that its next pass can draw into it.
static void restore_saved_copy(RenderContext *context, TextureEntry *entry)
{
    // The saved copy must hold all w x h x 4 bytes; otherwise nothing is made and the look-up
    // falls back to the checkerboard.
    if (entry->width <= 0 || entry->height <= 0 ||
        (uint64_t)entry->width * (uint64_t)entry->height * 4 > entry->saved_capacity) {
        return;
    }
    const int access = entry->kind == TEXTURE_KIND_RENDER_TARGET ? SDL_TEXTUREACCESS_TARGET : SDL_TEXTUREACCESS_STATIC;
    SDL_Texture *texture = texture_create(context->renderer, access, entry->width, entry->height);
    if (!texture) {
        return;
    }
    if (texture_update(texture, nullptr, entry->saved, entry->width * 4) != 0) {
        SDL_DestroyTexture(texture);
        return;
    }
    texture_entry_set(context, entry, texture, entry->kind, entry->width, entry->height);
    log_spam("Render", "Reuploaded managed pixels for '%s' after device reset", entry->name);
}

// Lookups come every frame, so a file that failed is not decoded again until its
// modification time or size changes: only its version is read meanwhile.
static void load_image_into(RenderContext *context, TextureEntry *entry)
{
    int64_t modtime = -1, size = -1;
    image_file_version(entry->name, &modtime, &size);
    // The version is read on every call; if it matches the last failure's modification time and
    // size, nothing more is tried.
    if (entry->load_failed && entry->failed_modtime == modtime && entry->failed_size == size) {
        return;
    }
    // Clearing the flag first lets each failure below record the current version again.
    entry->load_failed = 0;
    // image_fits sets missing_warning_given when it refuses an oversized image, so
    // warn_missing_image adds no second message.
    if (!image_fits(context, entry)) {
        remember_failure(entry, modtime, size);
        return;
    }
    int w = 0, h = 0;
    void *pixels = load_image(entry->name, &w, &h);
    if (!pixels) {
        remember_failure(entry, modtime, size);
        return;
    }
    SDL_Texture *texture = texture_create(context->renderer, SDL_TEXTUREACCESS_STATIC, w, h);
    if (texture && texture_update(texture, nullptr, pixels, w * 4) != 0) {
        SDL_DestroyTexture(texture);
        texture = nullptr;
    }
    free_image(pixels);
    if (!texture) {
        log_error("Render", "Could not make a %dx%d texture for image '%s': %s", w, h, entry->name, SDL_GetError());
        remember_failure(entry, modtime, size);
        return;
    }
    // A successful load always makes the entry an image entry of the loaded size, and the entry's
    // boundary and consecutive warning flags and reserved are reset with it.
    texture_entry_set(context, entry, texture, TEXTURE_KIND_IMAGE, w, h);
    entry->boundary_warning_given = 0;
    entry->consecutive_warning_given = 0;
    entry->reserved = 0;
}

// The header alone says how large the decoded pixels would be; an image the device
// cannot hold is refused before it is decoded. A file without a readable header
// could not be decoded either.
static int image_fits(RenderContext *context, TextureEntry *entry)
{
    int w = 0, h = 0, max_w = 0, max_h = 0;
    if (!load_image_only_dimensions(entry->name, &w, &h)) {
        return 0;
    }
    texture_size_limit(context, &max_w, &max_h);
    if (w <= max_w && h <= max_h) {
        return 1;
    }
    entry->missing_warning_given = 1;
    log_warn("Render", "Image '%s' is %dx%d, larger than the largest texture this device takes (%dx%d): "
             "drawing a checkerboard in its place.", entry->name, w, h, max_w, max_h);
    return 0;
}

static void remember_failure(TextureEntry *entry, int64_t modtime, int64_t size)
{
    entry->load_failed = 1;
    entry->failed_modtime = modtime;
    entry->failed_size = size;
}

static void keep_saved_copy(RenderContext *context, TextureEntry *entry, const void *pixels, uint32_t length)
{
    static uint32_t out_of_memory_counter = 0;
    if (!texture_entry_reserve_saved(context, entry, length)) {
        // Failure is logged through log_limited with its own static counter;
        // texture_entry_reserve_saved has already freed the old copy, so the entry is left with
        // none.
        log_limited(&out_of_memory_counter, "Render", LOG_ERROR,
                    "Out of memory for pixel array '%s'! Can't save a managed copy!", entry->name);
        return;
    }
    SDL_memcpy(entry->saved, pixels, length);
}

static void drop_textures_of_kind(RenderContext *context, int32_t kind)
{
    TextureMap *map = context ? context->texture_map : nullptr;
    if (!map || !map->buckets) {
        return;
    }
    for (int i = 0; i < TEXTURE_MAP_BUCKETS; i++) {
        for (TextureEntry *entry = map->buckets[i]; entry; entry = entry->next) {
            // Entries stay linked with their names and saved copies; only textures go, so the next
            // look-up rebuilds or reloads each one.
            if (entry->kind == kind) {
                texture_entry_drop(context, entry);
                entry->load_failed = 0; // a new device may take what the old one refused
            }
        }
    }
}

// Names without an extension are render targets not drawn yet, not files.
static void warn_missing_image(TextureEntry *entry)
{
    if (!entry || entry->missing_warning_given || entry->kind != TEXTURE_KIND_IMAGE) {
        return;
    }
    // Only the last path component is searched: "ui/panel" and "assets.v2/panel" stay silent,
    // while "ui/panel.png" warns once.
    const char *base = SDL_strrchr(entry->name, '/');
    if (!SDL_strchr(base ? base : entry->name, '.')) {
        return;
    }
    entry->missing_warning_given = 1;
    log_warn("Render", "Image '%s' is missing or can't be read: drawing a checkerboard in its place.", entry->name);
}

// Swaps the saved copy under the map's lock (size queries read whether there is one);
// returns the old copy for the caller to free.
static void *set_saved(RenderContext *context, TextureEntry *entry, void *saved, uint32_t capacity)
{
    SDL_mutex *lock = context && context->texture_map ? context->texture_map->lock : nullptr;
    SDL_LockMutex(lock);
    void *old = entry->saved;
    entry->saved = saved;
    entry->saved_capacity = capacity;
    SDL_UnlockMutex(lock);
    return old;
}

static void fill_result(TextureLookup *result, const TextureEntry *entry)
{
    result->kind = entry->kind;
    result->texture = entry->texture;
    result->entry = (TextureEntry *)entry;
    result->width = entry->width;
    result->height = entry->height;
}
