// The texture atlas map: sprite path -> one image variant per texture scale. Start-up
// fills it (only in high-definition mode); sprite packing reads it on the simulation thread.
#pragma once
#include <mruby.h>
#include <cstddef>
#include <cstdint>

enum { TEXTURE_ATLAS_VARIANTS = 7 }; // scales 100, 125, 150, 200, 250, 300, 400

struct TextureAtlasValue {
    int32_t found;                               // 1 when the path has an entry
    const char *path[TEXTURE_ATLAS_VARIANTS];    // variant paths (may be null), owned by the map
    int32_t path_len[TEXTURE_ATLAS_VARIANTS];
    int32_t scale[TEXTURE_ATLAS_VARIANTS];       // each variant's scale enumeration value
};

void texture_atlas_clear(void);                                      // empties the map (start-up, before filling)
int texture_atlas_put(const char *key, size_t key_len, const char *const paths[TEXTURE_ATLAS_VARIANTS],
                      const int32_t scales[TEXTURE_ATLAS_VARIANTS]); // copies one record; a repeated key replaces it; 0 on out of memory
const TextureAtlasValue *get_texture_atlas_value(mrb_value path);    // the record of a String path, or null (nil, Symbols, unknown paths)
int texture_atlas_variant(int32_t texture_scale);                    // variant index for a texture scale, -1 for a scale without one
