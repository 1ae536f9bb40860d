// One element of an output collection, packed by its kind and form: Hashes, strict
// entities and plain objects natively; Arrays, solids, borders and other primitives
// through the script library's drawing routines ($zif.draw_sprite, ...), which end in
// the FFI::Draw natives. Every script call is followed by a report of its exception.
#pragma once
#include <mruby.h>

#include "script/scripthost.h"

enum PackCollectionKind {
    PACK_SOLIDS,
    PACK_SPRITES,
    PACK_PRIMITIVES, // also debug and reserved
    PACK_LABELS,
    PACK_LINES,
    PACK_BORDERS,
};

void threadstream_pack_sprite_value(ScriptHost *ctx, mrb_value value);
void threadstream_pack_label_value(ScriptHost *ctx, mrb_value value);
void threadstream_pack_line_value(ScriptHost *ctx, mrb_value value);
void threadstream_pack_primitive_value(ScriptHost *ctx, mrb_value value);    // by primitive_marker
void threadstream_pack_collection(ScriptHost *ctx, mrb_value collection, PackCollectionKind kind); // every element, by index, as long as it was at the start
