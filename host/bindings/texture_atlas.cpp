/*
 * Asks the script runtime's get_texture_atlas for the variants found under the sprites directory
 * and keeps, for each String sprite path, one variant per entry of SCALES. texture_atlas_variant
 * then answers lookups by exact path and exact scale. Build must run before any lookup. Because
 * build clears the map first, a pointer returned by an earlier lookup stops being valid after a
 * rebuild.
 */
#include "bindings/texture_atlas.h"

#include <mruby/array.h>
#include <mruby/hash.h>
#include <mruby/string.h>

// Index i here is slot i of every entry's array, so a texture scale of 150 reads slot 2.
static const int32_t SCALES[TEXTURE_ATLAS_SCALES] = {100, 125, 150, 200, 250, 300, 400};

static void read_entry(mrb_state *mrb, mrb_value value, std::array<TextureAtlasVariant, TEXTURE_ATLAS_SCALES> *entry);

void texture_atlas_build(TextureAtlas *atlas, mrb_state *mrb, mrb_value runtime, int hd, const char *sprites_directory)
{
    atlas->entries.clear();
    if (!hd) {
        return;
    }
    const int arena = mrb_gc_arena_save(mrb);
    const mrb_value directory = mrb_str_new_cstr(mrb, sprites_directory ? sprites_directory : "");
    const mrb_value found = scripthost_call(mrb, runtime, "get_texture_atlas", 1, &directory);
    // Anything but a Hash, including nil, yields no keys, so the map stays empty.
    const mrb_value pairs = mrb_hash_p(found) ? mrb_hash_keys(mrb, found) : mrb_ary_new(mrb);
    for (mrb_int i = 0; i < RARRAY_LEN(pairs); i++) {
        const mrb_value key = RARRAY_PTR(pairs)[i];
        if (!mrb_string_p(key)) {
            continue;
        }
        std::array<TextureAtlasVariant, TEXTURE_ATLAS_SCALES> entry;
        read_entry(mrb, mrb_hash_get(mrb, found, key), &entry);
        atlas->entries[std::string(RSTRING_PTR(key), (size_t)RSTRING_LEN(key))] = entry; // a repeated key keeps the last
    }
    mrb_gc_arena_restore(mrb, arena);
}

const TextureAtlasVariant *texture_atlas_variant(const TextureAtlas *atlas, std::string_view path, int32_t texture_scale)
{
    if (!atlas || atlas->entries.empty()) {
        return nullptr;
    }
    for (int i = 0; i < TEXTURE_ATLAS_SCALES; i++) {
        // Only an exact match selects a slot. A scale of 175 matches none and answers null even
        // for a known path.
        if (SCALES[i] == texture_scale) {
            const auto found = atlas->entries.find(path);
            return found == atlas->entries.end() ? nullptr : &found->second[(size_t)i];
        }
    }
    return nullptr;
}

// texture_100 and texture_100_scale_enum, and so on for each scale; the host keeps its
// own copies of the texts.
static void read_entry(mrb_state *mrb, mrb_value value, std::array<TextureAtlasVariant, TEXTURE_ATLAS_SCALES> *entry)
{
    for (int i = 0; i < TEXTURE_ATLAS_SCALES; i++) {
        TextureAtlasVariant &variant = (*entry)[(size_t)i];
        // Each slot starts with scale 100 and an empty path. A non-Hash value leaves all seven
        // slots that way.
        variant.scale_enum = 100;
        if (!mrb_hash_p(value)) {
            continue;
        }
        char name[32];
        SDL_snprintf(name, sizeof name, "texture_%d", (int)SCALES[i]);
        const mrb_value path = mrb_hash_get(mrb, value, mrb_symbol_value(mrb_intern_cstr(mrb, name)));
        SDL_snprintf(name, sizeof name, "texture_%d_scale_enum", (int)SCALES[i]);
        const mrb_value scale = mrb_hash_get(mrb, value, mrb_symbol_value(mrb_intern_cstr(mrb, name)));
        if (mrb_string_p(path)) {
            variant.path.assign(RSTRING_PTR(path), (size_t)RSTRING_LEN(path));
            // The scale is read only beside a String path. A non-Integer gives 100, and an Integer
            // is clamped to 0..100000, so -5 becomes 0.
            variant.scale_enum = mrb_integer_p(scale) ? (int32_t)SDL_clamp(mrb_integer(scale), 0, 100000) : 100;
        }
    }
}
