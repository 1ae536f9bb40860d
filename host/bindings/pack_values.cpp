/*
 * Routes each element of a script output collection to a packer chosen by the element's form. Nil
 * elements are skipped. Hashes go to the native hash packers and Arrays to the runtime's draw
 * methods. Open entities are packed through their @hash or their as_hash, strict entities (sprites
 * only) through their own packer, and other objects through the object packers. Primitives choose
 * their packer by the symbol that their hash's primitive_marker answers, and an as_hash or
 * primitive_marker call that raises drops its element.
 */
#include "bindings/pack_values.h"

#include <mruby/array.h>
#include <mruby/variable.h>

#include "bindings/pack_readers.h"
#include "bindings/pack_symbols.h"

static int is_kind_of(mrb_state *mrb, mrb_value value, RClass *klass);
static void call_runtime(ScriptHost *ctx, mrb_sym method, mrb_value value);
static mrb_value call_reported(ScriptHost *ctx, mrb_value receiver, mrb_sym method, int *ok);

void threadstream_pack_sprite_value(ScriptHost *ctx, mrb_value value)
{
    mrb_state *mrb = ctx->mrb;
    if (mrb_nil_p(value)) {
        return;
    }
    if (mrb_hash_p(value)) {
        threadstream_pack_sprite_hash(mrb, value);
    } else if (mrb_array_p(value)) {
        call_runtime(ctx, pack_sym.draw_sprite, value);
    } else if (is_kind_of(mrb, value, ctx->open_entity_class)) {
        // Reads the entity's @hash directly without a method call, unlike labels and lines, which
        // call as_hash.
        threadstream_pack_sprite_hash(mrb, mrb_iv_get(mrb, value, pack_sym.iv_hash));
    } else if (is_kind_of(mrb, value, ctx->strict_entity_class)) {
        threadstream_pack_sprite_strict_entity(mrb, value);
    } else {
        threadstream_pack_sprite_object(ctx, value);
    }
}

void threadstream_pack_label_value(ScriptHost *ctx, mrb_value value)
{
    mrb_state *mrb = ctx->mrb;
    if (mrb_nil_p(value)) {
        return;
    }
    if (mrb_hash_p(value)) {
        threadstream_pack_label_hash(mrb, value);
    } else if (mrb_array_p(value)) {
        call_runtime(ctx, pack_sym.draw_label, value);
    } else if (is_kind_of(mrb, value, ctx->open_entity_class)) {
        // Starts as success; call_reported overwrites it, and the hash is packed only when as_hash
        // raised nothing.
        int ok = 1;
        mrb_value hash = call_reported(ctx, value, pack_sym.as_hash, &ok);
        if (ok) {
            threadstream_pack_label_hash(mrb, hash);
        }
    } else {
        threadstream_pack_label_object(ctx, value);
    }
}

void threadstream_pack_line_value(ScriptHost *ctx, mrb_value value)
{
    mrb_state *mrb = ctx->mrb;
    if (mrb_nil_p(value)) {
        return;
    }
    if (mrb_hash_p(value)) {
        threadstream_pack_line_hash(mrb, value);
    } else if (mrb_array_p(value)) {
        call_runtime(ctx, pack_sym.draw_line, value);
    } else if (is_kind_of(mrb, value, ctx->open_entity_class)) {
        int ok = 1;
        mrb_value hash = call_reported(ctx, value, pack_sym.as_hash, &ok);
        if (ok) {
            threadstream_pack_line_hash(mrb, hash);
        }
    } else {
        threadstream_pack_line_object(ctx, value);
    }
}

void threadstream_pack_primitive_value(ScriptHost *ctx, mrb_value value)
{
    if (mrb_nil_p(value)) {
        return;
    }
    if (mrb_hash_p(value)) {
        int ok = 1;
        // A Hash is asked for its primitive_marker by a method call; if that raises, the element
        // is dropped rather than handed to draw_primitive.
        mrb_value marker = call_reported(ctx, value, pack_sym.primitive_marker, &ok);
        if (!ok) {
            return;
        }
        if (mrb_symbol_p(marker)) {
            const mrb_sym kind = mrb_symbol(marker);
            if (kind == pack_sym.sprite) {
                threadstream_pack_sprite_hash(ctx->mrb, value);
                return;
            }
            if (kind == pack_sym.label) {
                threadstream_pack_label_hash(ctx->mrb, value);
                return;
            }
            if (kind == pack_sym.line) {
                threadstream_pack_line_hash(ctx->mrb, value);
                return;
            }
        }
    }
    // Non-hashes, hashes whose marker is not a symbol, and any symbol other than sprite, label and
    // line all go to the runtime.
    call_runtime(ctx, pack_sym.draw_primitive, value);
}

void threadstream_pack_collection(ScriptHost *ctx, mrb_value collection, PackCollectionKind kind)
{
    if (!mrb_array_p(collection)) {
        return;
    }
    mrb_state *mrb = ctx->mrb;
    // The count is fixed here, so elements a draw appends during the loop are not visited.
    const mrb_int count = RARRAY_LEN(collection);
    const int ai = mrb_gc_arena_save(mrb);
    for (mrb_int i = 0; i < count; i++) {
        mrb_value element = mrb_ary_entry(collection, i); // nil once a draw shortened the collection
        switch (kind) {
        case PACK_SOLIDS:
            // Solids and borders call the runtime directly, so nil is filtered here; the value
            // packers skip nil themselves.
            if (!mrb_nil_p(element)) {
                call_runtime(ctx, pack_sym.draw_solid, element);
            }
            break;
        case PACK_SPRITES:
            threadstream_pack_sprite_value(ctx, element);
            break;
        case PACK_PRIMITIVES:
            threadstream_pack_primitive_value(ctx, element);
            break;
        case PACK_LABELS:
            threadstream_pack_label_value(ctx, element);
            break;
        case PACK_LINES:
            threadstream_pack_line_value(ctx, element);
            break;
        case PACK_BORDERS:
            if (!mrb_nil_p(element)) {
                call_runtime(ctx, pack_sym.draw_border, element);
            }
            break;
        }
        // Restoring the arena after each element keeps one element's temporary objects from piling
        // up in the GC arena over a long collection.
        mrb_gc_arena_restore(mrb, ai);
    }
}

static int is_kind_of(mrb_state *mrb, mrb_value value, RClass *klass)
{
    // A missing class matches nothing, and immediate values such as integers and symbols are never
    // taken as entities.
    return klass && !mrb_immediate_p(value) && mrb_obj_is_kind_of(mrb, value, klass);
}

static void call_runtime(ScriptHost *ctx, mrb_sym method, mrb_value value)
{
    // Calls the given method on the runtime object with the element as its only argument; the
    // result is discarded.
    mrb_funcall_argv(ctx->mrb, ctx->runtime, method, 1, &value);
    scripthost_report_exception_once(ctx->mrb);
}

static mrb_value call_reported(ScriptHost *ctx, mrb_value receiver, mrb_sym method, int *ok)
{
    // *ok is false when the call left an exception to report; callers use the result only when *ok
    // is true.
    mrb_value result = mrb_funcall_argv(ctx->mrb, receiver, method, 0, nullptr);
    *ok = !scripthost_report_exception_once(ctx->mrb);
    return result;
}
