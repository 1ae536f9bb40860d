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

// A sprite record staged field by field, for readers that meet the fields in any order
// (a Hash's entries, an object's instance variables): each value is converted into its
// word as it is found, the rest keep their defaults. The list is in SpriteFields' order.
#define SPRITE_RECORD_FIELDS(X) X(path) X(x) X(y) X(w) X(h) X(angle) X(a) X(r) X(g) X(b) X(tile_x) X(tile_y) \
    X(tile_w) X(tile_h) X(flip_horizontally) X(flip_vertically) X(angle_anchor_x) X(angle_anchor_y) X(source_x) \
    X(source_y) X(source_w) X(source_h) X(blendmode_enum) X(anchor_x) X(anchor_y)

#define SPRITE_FIELD_ENUM(name) SPRITE_FIELD_##name,
enum SpriteField { SPRITE_RECORD_FIELDS(SPRITE_FIELD_ENUM) SPRITE_FIELD_COUNT };
#undef SPRITE_FIELD_ENUM

enum { SPRITE_RECORD_WORDS = 28 };

union SceneWord {
    int32_t i;
    float f;
};

struct SpriteRecord {
    SceneWord words[SPRITE_RECORD_WORDS]; // the fixed fields in record order
    mrb_value path, a;                    // kept as found: resolved when the record is written
};

void sprite_record_begin(SpriteRecord *record);                                   // every field at its default
void sprite_record_set(SpriteRecord *record, SpriteField field, mrb_value value); // the shared conversion rule
void sprite_record_write(ThreadStreamPack *pack, mrb_state *mrb, SpriteRecord *record); // tag 2; culls on a; atlas variant of a String path
void threadstream_pack_sprite(ThreadStreamPack *pack, mrb_state *mrb, const SpriteFields &f); // every field set, then written
int thread_stream_pack_label(ThreadStreamPack *pack, mrb_state *mrb, const LabelFields &f);   // tag 3; culls on a; 0 when text.to_s raised (exception pending, nothing written)
void threadstream_pack_line(ThreadStreamPack *pack, const LineFields &f);                     // tag 4; never culls; without y2 the end is (x + w, y + h)
void threadstream_pack_rect(ThreadStreamPack *pack, int32_t tag, const RectFields &f);        // tag 1 (solid) or 5 (border); culls on a
void threadstream_pack_triangle(void);                                                        // triangles produce no record (tag 18 stays reserved)
