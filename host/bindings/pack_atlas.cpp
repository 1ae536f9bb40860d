/*
 * Maps a sprite path to its image variants, one per texture scale. Each entry owns copies of its
 * variant paths, and the pointers in its TextureAtlasValue point into those copies. Lookups take a
 * script String's bytes as a string_view, through a transparent hash and std::equal_to<>, so no
 * temporary key is built. Start-up calls texture_atlas_clear and then texture_atlas_put; sprite
 * packing then reads the map.
 */
#include "bindings/pack_atlas.h"

#include <mruby/string.h>

#include <string>
#include <string_view>
#include <unordered_map>

namespace {
// Looked up by the String's bytes in place, so a lookup allocates nothing.
struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// The map's nodes do not move when it rehashes, so value.path stays valid until the entry is
// replaced or the map is cleared.
struct AtlasEntry {
    std::string paths[TEXTURE_ATLAS_VARIANTS];
    TextureAtlasValue value;
};
} // namespace

static std::unordered_map<std::string, AtlasEntry, ViewHash, std::equal_to<>> atlas_map;

void texture_atlas_clear(void)
{
    atlas_map.clear();
}

int texture_atlas_put(const char *key, size_t key_len, const char *const paths[TEXTURE_ATLAS_VARIANTS],
                      const int32_t scales[TEXTURE_ATLAS_VARIANTS])
{
    try {
        AtlasEntry &entry = atlas_map[std::string(key, key_len)];
        entry.value.found = 1;
        for (int i = 0; i < TEXTURE_ATLAS_VARIANTS; i++) {
            entry.paths[i] = paths[i] ? paths[i] : "";
            // A null source path stays null, while paths[i] holds "" so that path_len is 0.
            entry.value.path[i] = paths[i] ? entry.paths[i].c_str() : nullptr;
            entry.value.path_len[i] = (int32_t)entry.paths[i].size();
            entry.value.scale[i] = scales[i];
        }
        return 1;
    } catch (const std::bad_alloc &) {
        return 0;
    }
}

const TextureAtlasValue *get_texture_atlas_value(mrb_value path)
{
    if (atlas_map.empty() || !mrb_string_p(path)) {
        return nullptr;
    }
    auto it = atlas_map.find(std::string_view(RSTRING_PTR(path), (size_t)RSTRING_LEN(path)));
    return it == atlas_map.end() ? nullptr : &it->second.value;
}

// Maps the scale to its slot in the variant arrays. For example, 150 gives 2.
int texture_atlas_variant(int32_t texture_scale)
{
    switch (texture_scale) {
    case 100: return 0;
    case 125: return 1;
    case 150: return 2;
    case 200: return 3;
    case 250: return 4;
    case 300: return 5;
    case 400: return 6;
    default: return -1;
    }
}
