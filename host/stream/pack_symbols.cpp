/*
 * Interns, once and into the global pack_sym, every key, method name and instance-variable name
 * the primitive packers look up, and keeps the FfiContext it was given for pack_context. The
 * symbols belong to that context's mrb_state, so pack_sym only has meaning together with that
 * state. Calling threadstream_ruby_init again overwrites every field and the stored context.
 */
#include "stream/pack_symbols.h"

#include "stream/pack_readers.h"

PackSymbols pack_sym;
// Null until threadstream_ruby_init runs, so pack_context returns null before start-up.
static FfiContext *pack_ctx = nullptr;

// Expands to code that uses a local variable named mrb, so it only works inside a function that
// declares one; mrb_intern_lit takes the length of the literal at compile time.
#define PACK_INTERN(field, name) pack_sym.field = mrb_intern_lit(mrb, name)

void threadstream_ruby_init(FfiContext *ctx)
{
    mrb_state *mrb = ctx->mrb;
    pack_ctx = ctx;
    PACK_INTERN(x, "x");
    PACK_INTERN(y, "y");
    PACK_INTERN(z, "z");
    PACK_INTERN(z2, "z2");
    PACK_INTERN(z3, "z3");
    PACK_INTERN(w, "w");
    PACK_INTERN(h, "h");
    PACK_INTERN(angle_x, "angle_x");
    PACK_INTERN(angle_y, "angle_y");
    PACK_INTERN(angle, "angle");
    PACK_INTERN(r, "r");
    PACK_INTERN(g, "g");
    PACK_INTERN(b, "b");
    PACK_INTERN(a, "a");
    PACK_INTERN(tile_x, "tile_x");
    PACK_INTERN(tile_y, "tile_y");
    PACK_INTERN(tile_w, "tile_w");
    PACK_INTERN(tile_h, "tile_h");
    PACK_INTERN(source_x, "source_x");
    PACK_INTERN(source_y, "source_y");
    PACK_INTERN(source_w, "source_w");
    PACK_INTERN(source_h, "source_h");
    PACK_INTERN(flip_horizontally, "flip_horizontally");
    PACK_INTERN(flip_vertically, "flip_vertically");
    PACK_INTERN(angle_anchor_x, "angle_anchor_x");
    PACK_INTERN(angle_anchor_y, "angle_anchor_y");
    PACK_INTERN(blendmode_enum, "blendmode_enum");
    PACK_INTERN(draw_override, "draw_override");
    PACK_INTERN(x2, "x2");
    PACK_INTERN(y2, "y2");
    PACK_INTERN(x3, "x3");
    PACK_INTERN(y3, "y3");
    PACK_INTERN(source_x2, "source_x2");
    PACK_INTERN(source_y2, "source_y2");
    PACK_INTERN(source_x3, "source_x3");
    PACK_INTERN(source_y3, "source_y3");
    PACK_INTERN(anchor_x, "anchor_x");
    PACK_INTERN(anchor_y, "anchor_y");
    PACK_INTERN(font, "font");
    PACK_INTERN(text, "text");
    PACK_INTERN(size_enum, "size_enum");
    PACK_INTERN(alignment_enum, "alignment_enum");
    PACK_INTERN(vertical_alignment_enum, "vertical_alignment_enum");
    PACK_INTERN(size_px, "size_px");
    PACK_INTERN(path, "path");
    PACK_INTERN(sprite, "sprite");
    PACK_INTERN(line, "line");
    PACK_INTERN(label, "label");
    PACK_INTERN(primitives, "primitives");
    PACK_INTERN(primitive_marker, "primitive_marker");
    PACK_INTERN(as_hash, "as_hash");
    PACK_INTERN(to_s, "to_s");
    PACK_INTERN(draw_solid, "draw_solid");
    PACK_INTERN(draw_sprite, "draw_sprite");
    PACK_INTERN(draw_label, "draw_label");
    PACK_INTERN(draw_line, "draw_line");
    PACK_INTERN(draw_border, "draw_border");
    PACK_INTERN(draw_primitive, "draw_primitive");
    // The instance-variable names keep their leading @, as mruby stores them, so these symbols can
    // be used directly for instance variable lookups.
    PACK_INTERN(iv_hash, "@hash");
    PACK_INTERN(iv_path, "@path");
    PACK_INTERN(iv_x, "@x");
    PACK_INTERN(iv_y, "@y");
    PACK_INTERN(iv_w, "@w");
    PACK_INTERN(iv_h, "@h");
    PACK_INTERN(iv_angle, "@angle");
    PACK_INTERN(iv_a, "@a");
    PACK_INTERN(iv_r, "@r");
    PACK_INTERN(iv_g, "@g");
    PACK_INTERN(iv_b, "@b");
    PACK_INTERN(iv_tile_x, "@tile_x");
    PACK_INTERN(iv_tile_y, "@tile_y");
    PACK_INTERN(iv_tile_w, "@tile_w");
    PACK_INTERN(iv_tile_h, "@tile_h");
    PACK_INTERN(iv_flip_horizontally, "@flip_horizontally");
    PACK_INTERN(iv_flip_vertically, "@flip_vertically");
    PACK_INTERN(iv_angle_anchor_x, "@angle_anchor_x");
    PACK_INTERN(iv_angle_anchor_y, "@angle_anchor_y");
    PACK_INTERN(iv_source_x, "@source_x");
    PACK_INTERN(iv_source_y, "@source_y");
    PACK_INTERN(iv_source_w, "@source_w");
    PACK_INTERN(iv_source_h, "@source_h");
    PACK_INTERN(iv_blendmode_enum, "@blendmode_enum");
    PACK_INTERN(iv_source_x3, "@source_x3");
    PACK_INTERN(iv_anchor_x, "@anchor_x");
    PACK_INTERN(iv_anchor_y, "@anchor_y");
    // Runs last, after every field of pack_sym has been set.
    pack_readers_init();
}

// Hands back the pointer stored by threadstream_ruby_init; it is not owned here.
FfiContext *pack_context(void)
{
    return pack_ctx;
}
