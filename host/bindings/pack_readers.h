// Readers: gather one primitive's fields from a Hash, a strict entity or a plain object
// and hand them to the record writer. Hashes and strict entities are read natively
// (no script calls); objects answer attribute methods, or draw themselves when they
// define draw_override. Records go to renderstream_primitive_pack().
#pragma once
#include <mruby.h>

#include "script/scripthost.h"

void pack_readers_init(void);                                                 // after the names are interned (threadstream_ruby_init)
void threadstream_pack_sprite_hash(mrb_state *mrb, mrb_value hash);            // anything but a Hash reads as an empty hash
void threadstream_pack_sprite_strict_entity(mrb_state *mrb, mrb_value entity); // instance variables, missing ones nil
void threadstream_pack_label_hash(mrb_state *mrb, mrb_value hash);
void threadstream_pack_line_hash(mrb_state *mrb, mrb_value hash);
// Object readers report a script exception and skip the primitive; 0 when that happened.
int threadstream_pack_sprite_object(ScriptHost *ctx, mrb_value object);
int threadstream_pack_label_object(ScriptHost *ctx, mrb_value object);
int threadstream_pack_line_object(ScriptHost *ctx, mrb_value object);
