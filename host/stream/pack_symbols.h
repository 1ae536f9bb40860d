// Names the primitive packers read, interned once at start-up: hash keys and method
// names, the instance variables of open and strict entities, and where the engine's
// FFI::Draw object lives.
#pragma once
#include <mruby.h>

#include "loop/scripthost.h"

struct PackSymbols {
    mrb_sym x, y, z, z2, z3, w, h, angle_x, angle_y, angle, r, g, b, a;
    mrb_sym tile_x, tile_y, tile_w, tile_h, source_x, source_y, source_w, source_h;
    mrb_sym flip_horizontally, flip_vertically, angle_anchor_x, angle_anchor_y, blendmode_enum, draw_override;
    mrb_sym x2, y2, x3, y3, source_x2, source_y2, source_x3, source_y3, anchor_x, anchor_y;
    mrb_sym font, text, size_enum, alignment_enum, vertical_alignment_enum, size_px, path;
    mrb_sym sprite, line, label, primitives, primitive_marker;
    mrb_sym as_hash, to_s, draw_solid, draw_sprite, draw_label, draw_line, draw_border, draw_primitive;
    mrb_sym iv_hash;
    mrb_sym iv_path, iv_x, iv_y, iv_w, iv_h, iv_angle, iv_a, iv_r, iv_g, iv_b, iv_tile_x, iv_tile_y, iv_tile_w, iv_tile_h;
    mrb_sym iv_flip_horizontally, iv_flip_vertically, iv_angle_anchor_x, iv_angle_anchor_y;
    mrb_sym iv_source_x, iv_source_y, iv_source_w, iv_source_h, iv_blendmode_enum, iv_source_x3, iv_anchor_x, iv_anchor_y;
};

extern PackSymbols pack_sym;            // valid after threadstream_ruby_init; read-only afterwards

void threadstream_ruby_init(FfiContext *ctx);   // interns every name and remembers the host context (and so $zif.ffi_draw)
FfiContext *pack_context(void);                 // the context given to threadstream_ruby_init
