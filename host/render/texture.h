// Textures by name: image files loaded on first use, pixel arrays uploaded by scripts
// and extensions, and render targets drawn by passes, all in one map of the render
// context. Everything here runs on the render thread unless marked otherwise.
#pragma once
#include <SDL.h>
#include <cstdint>

#include "render/cursor.h"
#include "render/render_context.h"

enum TextureKind { TEXTURE_KIND_IMAGE = 0, TEXTURE_KIND_RENDER_TARGET = 1 }; // pixel arrays are images
enum { TEXTURE_MAP_BUCKETS = 256, CHECKERBOARD_SIZE = 256 };
enum { TEXTURE_SIZE_LIMIT_UNREPORTED = 16384 }; // the largest image taken when the device reports no limit (0)

struct TextureEntry {
    char *name;                        // image path, pixel-array name or render-target name
    SDL_Texture *texture;              // null while not loaded, or after a reset or unload
    int32_t kind;                      // TextureKind
    int32_t width, height;             // texture size in pixels
    int32_t boundary_warning_given;
    int32_t reserved;                  // always 0
    int32_t consecutive_warning_given;
    int32_t missing_warning_given;     // the image file was said to be missing
    int32_t load_failed;               // the file could not be loaded; not tried again while its version below stays
    int64_t failed_modtime, failed_size; // the file's modification time and size then (-1 when missing)
    uint32_t last_drawn_frame;         // render-thread frame counter when last drawn as a target
    void *saved;                       // ABGR8888 copy for re-upload (pixel arrays, kept render targets)
    uint32_t saved_capacity;           // bytes allocated
    TextureEntry *next;
};

struct TextureMap {
    TextureEntry **buckets;            // TEXTURE_MAP_BUCKETS lists, allocated on first lookup
    SDL_mutex *lock;                   // held for every change (buckets, links, texture, size, saved copy): size queries come from the simulation thread
};

struct TextureLookup {
    int32_t kind;
    SDL_Texture *texture;              // the checkerboard when nothing could be loaded
    TextureEntry *entry;               // null for the checkerboard
    int32_t width, height;
};

// ---- Map -----------------------------------------------------------------------------
uint32_t texture_name_hash(const char *name);                                     // the low 8 bits pick the texture bucket, the low 4 the cursor bucket
TextureMap *texture_map_allocate(void);                                           // empty map; null with SDL's error set
void texture_map_delete(TextureMap *map);                                         // every texture, saved copy, name and entry, then the map
TextureEntry *lookup_texture_no_fallback(RenderContext *context, const char *name); // entry for the name, created empty; null for a null name or no memory
void lookup_texture(TextureLookup *result, RenderContext *context, const char *name); // loaded or re-uploaded texture, else the checkerboard
void texture_size_limit(const RenderContext *context, int *w, int *h);           // the largest image the device takes

// ---- Changes (scene commands, passes and recovery) ----------------------------------
void texture_unload(RenderContext *context, const char *name);                    // drop the texture; the entry, kind, size and saved copy stay
int texture_upload_pixels(RenderContext *context, const char *name, int w, int h, const void *pixels); // pixel array of w*h*4 bytes; keeps a saved copy; 1 when shown
int texture_pixel_array_size_ok(int64_t w, int64_t h, int64_t length);           // positive sizes and exactly w*h*4 bytes, in 64 bits
void texture_entry_set(RenderContext *context, TextureEntry *entry, SDL_Texture *texture, int kind, int w, int h); // store a texture made by the caller
void texture_entry_drop(RenderContext *context, TextureEntry *entry);             // destroy and clear the texture only
int texture_entry_reserve_saved(RenderContext *context, TextureEntry *entry, uint32_t bytes); // saved copy of at least bytes (contents undefined); 0 (copy freed) when memory runs out
void texture_entry_free_saved(RenderContext *context, TextureEntry *entry);       // release the saved copy
void texture_map_drop_render_targets(RenderContext *context);                     // textures of every render target (kind 1)
void texture_map_drop_images(RenderContext *context);                             // textures of every image and pixel array (kind 0); failed files are tried again

// ---- Queries from the simulation thread ---------------------------------------------
int texture_size(RenderContext *context, const char *name, int *w, int *h);      // size of a loaded or restorable texture, else the image file's; 0 when none

// ---- Fallback -----------------------------------------------------------------------
void texture_checkerboard_pixels(uint32_t *pixels);                               // 256*256 ABGR8888 values: red frame, 16-pixel squares
int texture_access(SDL_Renderer *renderer, int access);                           // what a texture of that access is made as: static ones streaming on the software renderer
SDL_Texture *texture_create(SDL_Renderer *renderer, int access, int w, int h);   // in the renderer's best format, alpha-blended; null with SDL's error set
int texture_update(SDL_Texture *texture, const SDL_Rect *rect, const void *pixels, int pitch); // RGBA bytes (ABGR8888), converted to the texture's format; 0 on success
SDL_Texture *texture_create_checkerboard(SDL_Renderer *renderer);                 // null with SDL's error set
