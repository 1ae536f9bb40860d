// Record writers: one primitive record of the scene format from script values, with
// every missing or unusable field replaced by its default. Readers (hashes, entities,
// objects) and the FFI::Draw natives gather the values into these field sets first;
// a writer calls no script code once it has begun writing, so a record is written
// whole or not at all.
#pragma once
#include <mruby.h>

#include "stream/scene_format.h"
#include "stream/threadstream.h"

struct SpriteFields {
    mrb_value x = mrb_nil_value(), y = mrb_nil_value(), w = mrb_nil_value(), h = mrb_nil_value();
    mrb_value path = mrb_nil_value(), angle = mrb_nil_value(), a = mrb_nil_value();
    mrb_value r = mrb_nil_value(), g = mrb_nil_value(), b = mrb_nil_value();
    mrb_value tile_x = mrb_nil_value(), tile_y = mrb_nil_value(), tile_w = mrb_nil_value(), tile_h = mrb_nil_value();
    mrb_value flip_horizontally = mrb_nil_value(), flip_vertically = mrb_nil_value();
    mrb_value angle_anchor_x = mrb_nil_value(), angle_anchor_y = mrb_nil_value();
    mrb_value source_x = mrb_nil_value(), source_y = mrb_nil_value(), source_w = mrb_nil_value(), source_h = mrb_nil_value();
    mrb_value blendmode_enum = mrb_nil_value(), anchor_x = mrb_nil_value(), anchor_y = mrb_nil_value();
};

struct LabelFields {
    mrb_value x = mrb_nil_value(), y = mrb_nil_value(), z = mrb_nil_value();
    mrb_value text = mrb_nil_value(), font = mrb_nil_value(), size_enum = mrb_nil_value(), alignment_enum = mrb_nil_value();
    mrb_value r = mrb_nil_value(), g = mrb_nil_value(), b = mrb_nil_value(), a = mrb_nil_value();
    mrb_value vertical_alignment_enum = mrb_nil_value(), blendmode_enum = mrb_nil_value(), size_px = mrb_nil_value();
    mrb_value anchor_x = mrb_nil_value(), anchor_y = mrb_nil_value();
};

struct LineFields {
    mrb_value x = mrb_nil_value(), y = mrb_nil_value(), w = mrb_nil_value(), h = mrb_nil_value();
    mrb_value x2 = mrb_nil_value(), y2 = mrb_nil_value();
    mrb_value r = mrb_nil_value(), g = mrb_nil_value(), b = mrb_nil_value(), a = mrb_nil_value();
    mrb_value blendmode_enum = mrb_nil_value();
};

// Solids and borders share one layout.
struct RectFields {
    mrb_value x = mrb_nil_value(), y = mrb_nil_value(), w = mrb_nil_value(), h = mrb_nil_value();
    mrb_value r = mrb_nil_value(), g = mrb_nil_value(), b = mrb_nil_value(), a = mrb_nil_value();
    mrb_value blendmode_enum = mrb_nil_value(), anchor_x = mrb_nil_value(), anchor_y = mrb_nil_value();
};

void threadstream_pack_sprite(ThreadStreamPack *pack, mrb_state *mrb, const SpriteFields &f); // tag 2; culls on a; atlas variant of a String path
int thread_stream_pack_label(ThreadStreamPack *pack, mrb_state *mrb, const LabelFields &f);   // tag 3; culls on a; 0 when text.to_s raised (exception pending, nothing written)
void threadstream_pack_line(ThreadStreamPack *pack, const LineFields &f);                     // tag 4; never culls; without y2 the end is (x + w, y + h)
void threadstream_pack_rect(ThreadStreamPack *pack, int32_t tag, const RectFields &f);        // tag 1 (solid) or 5 (border); culls on a
void threadstream_pack_triangle(void);                                                        // triangles produce no record (tag 18 stays reserved)
