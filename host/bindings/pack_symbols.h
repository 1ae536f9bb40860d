// Names the primitive packers read, interned once at start-up: hash keys and method
// names, and the instance variables of open and strict entities. The list is written
// once; the struct and the interning code are both generated from it.
#pragma once
#include <mruby.h>

#include "script/scripthost.h"

// Each entry pairs a field of PackSymbols with the string interned for it, and the list is
// expanded by passing a two-argument macro as X. Entries whose string starts with '@' name
// instance variables and get an iv_ field. Adding an entry adds both its field and its interning,
// so field names must be unique identifiers, while two fields could share one string.
#define PACK_SYMBOL_LIST(X) \
    X(x, "x") \
    X(y, "y") \
    X(z, "z") \
    X(z2, "z2") \
    X(z3, "z3") \
    X(w, "w") \
    X(h, "h") \
    X(angle_x, "angle_x") \
    X(angle_y, "angle_y") \
    X(angle, "angle") \
    X(r, "r") \
    X(g, "g") \
    X(b, "b") \
    X(a, "a") \
    X(tile_x, "tile_x") \
    X(tile_y, "tile_y") \
    X(tile_w, "tile_w") \
    X(tile_h, "tile_h") \
    X(source_x, "source_x") \
    X(source_y, "source_y") \
    X(source_w, "source_w") \
    X(source_h, "source_h") \
    X(flip_horizontally, "flip_horizontally") \
    X(flip_vertically, "flip_vertically") \
    X(angle_anchor_x, "angle_anchor_x") \
    X(angle_anchor_y, "angle_anchor_y") \
    X(blendmode_enum, "blendmode_enum") \
    X(draw_override, "draw_override") \
    X(x2, "x2") \
    X(y2, "y2") \
    X(x3, "x3") \
    X(y3, "y3") \
    X(source_x2, "source_x2") \
    X(source_y2, "source_y2") \
    X(source_x3, "source_x3") \
    X(source_y3, "source_y3") \
    X(anchor_x, "anchor_x") \
    X(anchor_y, "anchor_y") \
    X(font, "font") \
    X(text, "text") \
    X(size_enum, "size_enum") \
    X(alignment_enum, "alignment_enum") \
    X(vertical_alignment_enum, "vertical_alignment_enum") \
    X(size_px, "size_px") \
    X(path, "path") \
    X(sprite, "sprite") \
    X(line, "line") \
    X(label, "label") \
    X(primitives, "primitives") \
    X(primitive_marker, "primitive_marker") \
    X(as_hash, "as_hash") \
    X(to_s, "to_s") \
    X(draw_solid, "draw_solid") \
    X(draw_sprite, "draw_sprite") \
    X(draw_label, "draw_label") \
    X(draw_line, "draw_line") \
    X(draw_border, "draw_border") \
    X(draw_primitive, "draw_primitive") \
    X(iv_hash, "@hash") \
    X(iv_path, "@path") \
    X(iv_x, "@x") \
    X(iv_y, "@y") \
    X(iv_w, "@w") \
    X(iv_h, "@h") \
    X(iv_angle, "@angle") \
    X(iv_a, "@a") \
    X(iv_r, "@r") \
    X(iv_g, "@g") \
    X(iv_b, "@b") \
    X(iv_tile_x, "@tile_x") \
    X(iv_tile_y, "@tile_y") \
    X(iv_tile_w, "@tile_w") \
    X(iv_tile_h, "@tile_h") \
    X(iv_flip_horizontally, "@flip_horizontally") \
    X(iv_flip_vertically, "@flip_vertically") \
    X(iv_angle_anchor_x, "@angle_anchor_x") \
    X(iv_angle_anchor_y, "@angle_anchor_y") \
    X(iv_source_x, "@source_x") \
    X(iv_source_y, "@source_y") \
    X(iv_source_w, "@source_w") \
    X(iv_source_h, "@source_h") \
    X(iv_blendmode_enum, "@blendmode_enum") \
    X(iv_source_x3, "@source_x3") \
    X(iv_anchor_x, "@anchor_x") \
    X(iv_anchor_y, "@anchor_y")

// Holds one mrb_sym per list entry, in list order. A symbol is a number that belongs to the
// interpreter it was interned in, so comparisons such as kind == pack_sym.sprite only hold for
// values from that same interpreter.
struct PackSymbols {
// Keeps only the field name; the string is used only by the interning expansion.
#define PACK_SYMBOL_FIELD(field, name) mrb_sym field;
    PACK_SYMBOL_LIST(PACK_SYMBOL_FIELD)
#undef PACK_SYMBOL_FIELD
};

// As a global it starts zeroed, so every field reads as symbol 0 until the init call has run.
extern PackSymbols pack_sym;            // valid after threadstream_ruby_init; read-only afterwards

void threadstream_ruby_init(mrb_state *mrb); // interns every name, then prepares the readers' key tables
