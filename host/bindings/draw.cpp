// FFI::Draw: the drawing natives scripts call during a tick. Primitive natives live
// here; commands, cursor, window and pixel arrays in draw_commands.cpp. Every native
// reads all of its arguments before anything is written, so an argument error leaves
// the scene untouched.
#include "bindings/ffi.h"

#include "bindings/pack_readers.h"
#include "bindings/pack_records.h"
#include "bindings/pack_ruby.h"
#include "stream/renderstream.h"

// Each native registered below must be declared ahead of the methods table in ffi_init_draw.
static mrb_value draw_triangle(mrb_state *mrb, mrb_value self);
static mrb_value draw_solid(mrb_state *mrb, mrb_value self);
static mrb_value draw_solid_2(mrb_state *mrb, mrb_value self);
static mrb_value draw_solid_3(mrb_state *mrb, mrb_value self);
static mrb_value draw_sprite_hash(mrb_state *mrb, mrb_value self);
static mrb_value draw_border(mrb_state *mrb, mrb_value self);
static mrb_value draw_border_2(mrb_state *mrb, mrb_value self);
static mrb_value draw_border_3(mrb_state *mrb, mrb_value self);
// The rect, sprite, label and line bodies take a form number instead of self, so each registered
// native only picks the tag and the form.
static mrb_value draw_rect(mrb_state *mrb, int32_t tag, int form);
static mrb_value draw_sprite_form(mrb_state *mrb, int form);
static mrb_value draw_label_form(mrb_state *mrb, int form);
static mrb_value draw_line_form(mrb_state *mrb, int form);

// The numbered forms of one native differ only in how many arguments they take.
template <int Form>
static mrb_value draw_label_n(mrb_state *mrb, mrb_value self)
{
    // Form is a template argument, so each instantiation is its own plain function that can sit in
    // the methods table with the signature mruby expects.
    return draw_label_form(mrb, Form);
}

template <int Form>
static mrb_value draw_line_n(mrb_state *mrb, mrb_value self)
{
    return draw_line_form(mrb, Form);
}

template <int Form>
static mrb_value draw_sprite_n(mrb_state *mrb, mrb_value self)
{
    return draw_sprite_form(mrb, Form);
}

// Creates the FFI::Draw class, registers the primitive natives on it, then hands the same class to
// ffi_init_draw_commands. The class must be stored in ctx before that call, because the commands
// are added through ctx->ffi_draw_class.
void ffi_init_draw(ScriptHost *ctx)
{
    mrb_state *mrb = ctx->mrb;
    ctx->ffi_draw_class = mrb_define_class_under(mrb, ctx->ffi_module, "Draw", mrb->object_class);
    // Each MRB_ARGS_REQ count matches the format string of its form. For example, draw_sprite_3's
    // "ooooSooooooooobboooooo" has 4 + 1 + 9 + 2 + 6 = 22 letters.
    static const FfiMethodDef methods[] = {
        {"draw_triangle", draw_triangle, MRB_ARGS_REQ(18)},
        {"draw_solid", draw_solid, MRB_ARGS_REQ(8)},
        {"draw_solid_2", draw_solid_2, MRB_ARGS_REQ(9)},
        {"draw_solid_3", draw_solid_3, MRB_ARGS_REQ(11)},
        {"draw_sprite", draw_sprite_n<1>, MRB_ARGS_REQ(5)},
        {"draw_sprite_2", draw_sprite_n<2>, MRB_ARGS_REQ(7)},
        {"draw_sprite_3", draw_sprite_n<3>, MRB_ARGS_REQ(22)},
        {"draw_sprite_4", draw_sprite_n<4>, MRB_ARGS_REQ(23)},
        {"draw_sprite_5", draw_sprite_n<5>, MRB_ARGS_REQ(25)},
        {"draw_sprite_hash", draw_sprite_hash, MRB_ARGS_REQ(1)},
        {"draw_label", draw_label_n<1>, MRB_ARGS_REQ(10)},
        {"draw_label_2", draw_label_n<2>, MRB_ARGS_REQ(11)},
        {"draw_label_3", draw_label_n<3>, MRB_ARGS_REQ(12)},
        {"draw_label_4", draw_label_n<4>, MRB_ARGS_REQ(13)},
        {"draw_label_5", draw_label_n<5>, MRB_ARGS_REQ(15)},
        {"draw_line", draw_line_n<1>, MRB_ARGS_REQ(8)},
        {"draw_line_2", draw_line_n<2>, MRB_ARGS_REQ(9)},
        {"draw_border", draw_border, MRB_ARGS_REQ(8)},
        {"draw_border_2", draw_border_2, MRB_ARGS_REQ(9)},
        {"draw_border_3", draw_border_3, MRB_ARGS_REQ(11)},
    };
    // The count comes from the array itself, so adding a row needs no other change.
    ffi_define_methods(mrb, ctx->ffi_draw_class, methods, (int)(sizeof(methods) / sizeof(methods[0])));
    ffi_init_draw_commands(ctx);
}

// Triangles are accepted and draw nothing.
static mrb_value draw_triangle(mrb_state *mrb, mrb_value self)
{
    // All eighteen values are fetched so that mrb_get_args still enforces the arity. None of them
    // is used afterwards.
    mrb_value v[18];
    mrb_get_args(mrb, "oooooooooooooooooo", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                 &v[10], &v[11], &v[12], &v[13], &v[14], &v[15], &v[16], &v[17]);
    threadstream_pack_triangle();
    return mrb_nil_value();
}

static mrb_value draw_solid(mrb_state *mrb, mrb_value self)
{
    // Form 1 takes the eight required values. Forms 2 and 3 add the blend mode, then the anchors.
    return draw_rect(mrb, SCENE_TAG_SOLID, 1);
}

static mrb_value draw_solid_2(mrb_state *mrb, mrb_value self)
{
    return draw_rect(mrb, SCENE_TAG_SOLID, 2);
}

static mrb_value draw_solid_3(mrb_state *mrb, mrb_value self)
{
    return draw_rect(mrb, SCENE_TAG_SOLID, 3);
}

static mrb_value draw_border(mrb_state *mrb, mrb_value self)
{
    return draw_rect(mrb, SCENE_TAG_BORDER, 1);
}

static mrb_value draw_border_2(mrb_state *mrb, mrb_value self)
{
    return draw_rect(mrb, SCENE_TAG_BORDER, 2);
}

static mrb_value draw_border_3(mrb_state *mrb, mrb_value self)
{
    return draw_rect(mrb, SCENE_TAG_BORDER, 3);
}

static mrb_value draw_sprite_hash(mrb_state *mrb, mrb_value self)
{
    mrb_value hash;
    // "o" accepts any object. What a non-Hash argument does is left to
    // threadstream_pack_sprite_hash.
    mrb_get_args(mrb, "o", &hash);
    threadstream_pack_sprite_hash(mrb, hash);
    return mrb_nil_value();
}

// Solids and borders: x, y, w, h, r, g, b, a [, blendmode_enum [, anchor_x, anchor_y]].
static mrb_value draw_rect(mrb_state *mrb, int32_t tag, int form)
{
    // Only the fields fetched by the chosen form are assigned here.
    RectFields f;
    switch (form) {
    case 1:
        mrb_get_args(mrb, "oooooooo", &f.x, &f.y, &f.w, &f.h, &f.r, &f.g, &f.b, &f.a);
        break;
    case 2:
        mrb_get_args(mrb, "ooooooooo", &f.x, &f.y, &f.w, &f.h, &f.r, &f.g, &f.b, &f.a, &f.blendmode_enum);
        break;
    // The default branch handles form 3, the only other form registered for solids and borders.
    default:
        mrb_get_args(mrb, "ooooooooooo", &f.x, &f.y, &f.w, &f.h, &f.r, &f.g, &f.b, &f.a, &f.blendmode_enum,
                     &f.anchor_x, &f.anchor_y);
        break;
    }
    // Solids and borders share one field layout and are told apart only by tag.
    threadstream_pack_rect(renderstream_primitive_pack(), tag, f);
    return mrb_nil_value();
}

// x, y, w, h, path [, angle, a [, r, g, b, tiles, flips, angle anchors, source [, blendmode_enum [, anchors]]]].
static mrb_value draw_sprite_form(mrb_state *mrb, int form)
{
    SpriteFields f;
    // The flips are read with "b" into C booleans and stored as Ruby values below. Starting both
    // at FALSE makes forms 1 and 2 record no flip.
    mrb_bool flip_h = FALSE, flip_v = FALSE;
    switch (form) {
    case 1:
        // "S" requires the path to be a String. Anything else raises before anything is packed.
        mrb_get_args(mrb, "ooooS", &f.x, &f.y, &f.w, &f.h, &f.path);
        break;
    case 2:
        mrb_get_args(mrb, "ooooSoo", &f.x, &f.y, &f.w, &f.h, &f.path, &f.angle, &f.a);
        break;
    case 3:
        mrb_get_args(mrb, "ooooSooooooooobboooooo", &f.x, &f.y, &f.w, &f.h, &f.path, &f.angle, &f.a, &f.r, &f.g,
                     &f.b, &f.tile_x, &f.tile_y, &f.tile_w, &f.tile_h, &flip_h, &flip_v, &f.angle_anchor_x,
                     &f.angle_anchor_y, &f.source_x, &f.source_y, &f.source_w, &f.source_h);
        break;
    case 4:
        mrb_get_args(mrb, "ooooSooooooooobbooooooo", &f.x, &f.y, &f.w, &f.h, &f.path, &f.angle, &f.a, &f.r, &f.g,
                     &f.b, &f.tile_x, &f.tile_y, &f.tile_w, &f.tile_h, &flip_h, &flip_v, &f.angle_anchor_x,
                     &f.angle_anchor_y, &f.source_x, &f.source_y, &f.source_w, &f.source_h, &f.blendmode_enum);
        break;
    // The default branch is form 5, which adds blendmode_enum and the two anchors to form 3's 22
    // values, for 25 in all.
    default:
        mrb_get_args(mrb, "ooooSooooooooobbooooooooo", &f.x, &f.y, &f.w, &f.h, &f.path, &f.angle, &f.a, &f.r, &f.g,
                     &f.b, &f.tile_x, &f.tile_y, &f.tile_w, &f.tile_h, &flip_h, &flip_v, &f.angle_anchor_x,
                     &f.angle_anchor_y, &f.source_x, &f.source_y, &f.source_w, &f.source_h, &f.blendmode_enum,
                     &f.anchor_x, &f.anchor_y);
        break;
    }
    // With form 1 or 2, flip_h is still FALSE here, so f.flip_horizontally becomes Ruby false.
    f.flip_horizontally = mrb_bool_value(flip_h);
    f.flip_vertically = mrb_bool_value(flip_v);
    threadstream_pack_sprite(renderstream_primitive_pack(), mrb, f);
    return mrb_nil_value();
}

// x, y, text, size_enum, alignment_enum, r, g, b, a, font [, vertical_alignment_enum
// [, blendmode_enum [, size_px [, anchor_x, anchor_y]]]]. A font that is not a String
// selects the default font.
static mrb_value draw_label_form(mrb_state *mrb, int form)
{
    LabelFields f;
    switch (form) {
    case 1:
        // The text must be a String ("S"), but font is read with "o", so a non-String font passes
        // the argument check.
        mrb_get_args(mrb, "ooSooooooo", &f.x, &f.y, &f.text, &f.size_enum, &f.alignment_enum, &f.r, &f.g, &f.b, &f.a,
                     &f.font);
        break;
    case 2:
        mrb_get_args(mrb, "ooSoooooooo", &f.x, &f.y, &f.text, &f.size_enum, &f.alignment_enum, &f.r, &f.g, &f.b,
                     &f.a, &f.font, &f.vertical_alignment_enum);
        break;
    case 3:
        mrb_get_args(mrb, "ooSooooooooo", &f.x, &f.y, &f.text, &f.size_enum, &f.alignment_enum, &f.r, &f.g, &f.b,
                     &f.a, &f.font, &f.vertical_alignment_enum, &f.blendmode_enum);
        break;
    case 4:
        mrb_get_args(mrb, "ooSoooooooooo", &f.x, &f.y, &f.text, &f.size_enum, &f.alignment_enum, &f.r, &f.g, &f.b,
                     &f.a, &f.font, &f.vertical_alignment_enum, &f.blendmode_enum, &f.size_px);
        break;
    default:
        mrb_get_args(mrb, "ooSoooooooooooo", &f.x, &f.y, &f.text, &f.size_enum, &f.alignment_enum, &f.r, &f.g, &f.b,
                     &f.a, &f.font, &f.vertical_alignment_enum, &f.blendmode_enum, &f.size_px, &f.anchor_x,
                     &f.anchor_y);
        break;
    }
    thread_stream_pack_label(renderstream_primitive_pack(), mrb, f); // text is a String: no script call
    return mrb_nil_value();
}

// x, y, x2, y2, r, g, b, a [, blendmode_enum]. Unlike a line in the outputs, an
// immediate line with an alpha of 0 is not drawn.
static mrb_value draw_line_form(mrb_state *mrb, int form)
{
    LineFields f;
    // Form 1 reads eight values. Any other form reads nine, adding blendmode_enum; only forms 1
    // and 2 are registered.
    if (form == 1) {
        mrb_get_args(mrb, "oooooooo", &f.x, &f.y, &f.x2, &f.y2, &f.r, &f.g, &f.b, &f.a);
    } else {
        mrb_get_args(mrb, "ooooooooo", &f.x, &f.y, &f.x2, &f.y2, &f.r, &f.g, &f.b, &f.a, &f.blendmode_enum);
    }
    int32_t alpha;
    // A false result returns before the pack is fetched, so a culled line never touches the
    // stream.
    if (!ruby_alpha_or_cull(f.a, &alpha)) {
        return mrb_nil_value();
    }
    ThreadStreamPack *pack = renderstream_primitive_pack();
    // If no pack is returned, the line is dropped and the native still returns nil.
    if (pack) {
        threadstream_pack_line(pack, f);
    }
    return mrb_nil_value();
}
