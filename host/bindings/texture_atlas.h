// The texture atlas map: for each sprite that comes in high-definition variants, the
// image to draw at every texture scale. Start-up fills it once from the script
// library's search of the sprites directory (only in high-definition mode); the sprite
// packer reads it for every sprite named by a String path. Simulation thread (and
// start-up) only; never changed once the loops run.
#pragma once
#include <mruby.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "script/scripthost.h"

enum { TEXTURE_ATLAS_SCALES = 7 }; // 100, 125, 150, 200, 250, 300, 400

struct TextureAtlasVariant {
    std::string path;   // empty when the search named none: the sprite's own path is drawn
    int32_t scale_enum; // the variant image's own scale
};

struct TextureAtlasHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
};

struct TextureAtlas {
    std::unordered_map<std::string, std::array<TextureAtlasVariant, TEXTURE_ATLAS_SCALES>, TextureAtlasHash,
                       std::equal_to<>>
        entries; // by sprite path as the script library spells it
};

void texture_atlas_build(TextureAtlas *atlas, mrb_state *mrb, mrb_value runtime, int hd, const char *sprites_directory); // emptied, then filled from $zif.get_texture_atlas when hd; a failed search is reported and leaves it empty
const TextureAtlasVariant *texture_atlas_variant(const TextureAtlas *atlas, std::string_view path, int32_t texture_scale); // the variant for that scale; null when the path has none or the scale is not one of the seven
