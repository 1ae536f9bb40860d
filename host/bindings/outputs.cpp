// ZIF::OutputsArray#<<, #resolved? and #add_dwim: what a game pushes into an output
// collection is classified here, so that a frame's thousands of pushes run no script
// code of the framework's beyond the primitive's own marker and the mark call. A Hash,
// the common case, is stored by << without entering script code at all.
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/class.h>
#include <mruby/proc.h>
#include <mruby/string.h>
#include <mruby/variable.h>

#include "bindings/ffi.h"

// Lists nested deeper than this are refused: only an array that contains itself (or a
// cycle of them) gets there, and following it would never end.
enum { ADD_DWIM_MAX_DEPTH = 64 };

struct OutputsSymbols {
    mrb_sym primitive_marker, draw_override, pending, mark_and_id, array_primitive, resolved, to_a, collection_name,
        push_count, plus, push_other;
};

// One add_dwim call: the collection, and whether its resolved? is the native one (a
// subclass may define its own, which is then called for every element).
struct DwimCall {
    mrb_value collection;
    int native_resolved;
};

static OutputsSymbols syms; // interned when the natives are registered (one VM per process)

static mrb_value outputs_shovel(mrb_state *mrb, mrb_value self);
static void count_push(mrb_state *mrb);
static mrb_value outputs_resolved(mrb_state *mrb, mrb_value self);
static mrb_value outputs_add_dwim(mrb_state *mrb, mrb_value self);
static int is_resolved(mrb_state *mrb, mrb_value o);
static int names_a_kind(mrb_state *mrb, mrb_value o);
static int resolved_in(mrb_state *mrb, const DwimCall *call, mrb_value o);
static void add(mrb_state *mrb, const DwimCall *call, mrb_value o, int depth);
static void add_array(mrb_state *mrb, const DwimCall *call, mrb_value o, int depth);
static int kind_of(mrb_state *mrb, mrb_value o, RClass *klass);

void ffi_init_outputs(ScriptHost *ctx)
{
    mrb_state *mrb = ctx->mrb;
    syms.primitive_marker = mrb_intern_lit(mrb, "primitive_marker");
    syms.draw_override = mrb_intern_lit(mrb, "draw_override");
    syms.pending = mrb_intern_lit(mrb, "pending");
    syms.mark_and_id = mrb_intern_lit(mrb, "mark_and_id!");
    syms.array_primitive = mrb_intern_lit(mrb, "array_primitive?");
    syms.resolved = mrb_intern_lit(mrb, "resolved?");
    syms.to_a = mrb_intern_lit(mrb, "to_a");
    syms.collection_name = mrb_intern_lit(mrb, "collection_name");
    syms.push_count = mrb_intern_lit(mrb, "$perf_counter_outputs_push_count");
    syms.plus = mrb_intern_lit(mrb, "+");
    syms.push_other = mrb_intern_lit(mrb, "push_other");
    // Defined by the script library; a type error when it is missing or not a class.
    RClass *outputs_array = mrb_class_get_under(mrb, mrb_module_get(mrb, "ZIF"), "OutputsArray");
    static const FfiMethodDef methods[] = {
        {"<<", outputs_shovel, MRB_ARGS_REQ(1)},
        {"resolved?", outputs_resolved, MRB_ARGS_REQ(1)},
        {"add_dwim", outputs_add_dwim, MRB_ARGS_REQ(1)},
    };
    ffi_define_methods(mrb, outputs_array, methods, 3);
}

// Counts the push, skips nil and false, stores a Hash as it is and hands anything else
// to the script's push_other.
static mrb_value outputs_shovel(mrb_state *mrb, mrb_value self)
{
    mrb_value o = mrb_get_arg1(mrb);
    count_push(mrb);
    if (!mrb_test(o)) {
        return self;
    }
    if (mrb_hash_p(o)) {
        mrb_ary_push(mrb, self, o);
        return self;
    }
    return mrb_funcall_argv(mrb, self, syms.push_other, 1, &o);
}

// $perf_counter_outputs_push_count += 1, as the script would say it.
static void count_push(mrb_state *mrb)
{
    const mrb_value count = mrb_gv_get(mrb, syms.push_count);
    if (mrb_integer_p(count) && mrb_integer(count) < MRB_INT_MAX) {
        mrb_gv_set(mrb, syms.push_count, mrb_int_value(mrb, mrb_integer(count) + 1));
        return;
    }
    mrb_value one = mrb_fixnum_value(1);
    mrb_gv_set(mrb, syms.push_count, mrb_funcall_argv(mrb, count, syms.plus, 1, &one));
}

static mrb_value outputs_resolved(mrb_state *mrb, mrb_value self)
{
    mrb_value o;
    mrb_get_args(mrb, "o", &o);
    return mrb_bool_value(is_resolved(mrb, o));
}

static mrb_value outputs_add_dwim(mrb_state *mrb, mrb_value self)
{
    mrb_value o;
    mrb_get_args(mrb, "o", &o);
    RClass *klass = mrb_class(mrb, self);
    const mrb_method_t method = mrb_method_search_vm(mrb, &klass, syms.resolved);
    DwimCall call = {self, !MRB_METHOD_UNDEF_P(method) && MRB_METHOD_CFUNC_P(method) &&
                               MRB_METHOD_CFUNC(method) == outputs_resolved};
    add(mrb, &call, o, 0);
    return self;
}

// Carries what the renderer needs as it is: a Hash, an entity or Struct, an object that
// draws itself, or anything whose marker names a kind (an array marked :pending does not).
// The marker is asked first when the object has one: a marked array has a class of its
// own, so every method lookup on it misses the VM's cache, and the one for
// draw_override would walk all its ancestors only to find nothing. The answer is the same.
static int is_resolved(mrb_state *mrb, mrb_value o)
{
    const ScriptHost *ctx = scripthost_of(mrb);
    if (mrb_hash_p(o)) {
        return 1;
    }
    if (!mrb_array_p(o) && (kind_of(mrb, o, ctx->open_entity_class) || kind_of(mrb, o, ctx->struct_class))) {
        return 1;
    }
    RClass *klass = mrb_class(mrb, o);
    const int has_marker = !MRB_METHOD_UNDEF_P(mrb_method_search_vm(mrb, &klass, syms.primitive_marker));
    if (has_marker && names_a_kind(mrb, o)) {
        return 1;
    }
    if (mrb_respond_to(mrb, o, syms.draw_override)) {
        return 1;
    }
    return !has_marker && names_a_kind(mrb, o); // raises the VM's no-method error, as calling it would
}

static int names_a_kind(mrb_state *mrb, mrb_value o)
{
    const mrb_value marker = mrb_funcall_argv(mrb, o, syms.primitive_marker, 0, nullptr);
    return !mrb_nil_p(marker) && !(mrb_symbol_p(marker) && mrb_symbol(marker) == syms.pending);
}

static int resolved_in(mrb_state *mrb, const DwimCall *call, mrb_value o)
{
    if (call->native_resolved) {
        return is_resolved(mrb, o);
    }
    return mrb_test(mrb_funcall_argv(mrb, call->collection, syms.resolved, 1, &o));
}

static void add(mrb_state *mrb, const DwimCall *call, mrb_value o, int depth)
{
    if (mrb_nil_p(o)) {
        return;
    }
    const ScriptHost *ctx = scripthost_of(mrb);
    if (!mrb_hash_p(o) && (mrb_array_p(o) || !kind_of(mrb, o, ctx->struct_class))) {
        if (kind_of(mrb, o, ctx->value_type_module)) {
            return;
        }
        if (!mrb_array_p(o) && kind_of(mrb, o, ctx->enumerable_module)) {
            o = mrb_funcall_argv(mrb, o, syms.to_a, 0, nullptr);
        }
        if (mrb_array_p(o) && RARRAY_LEN(o) == 0) {
            return;
        }
    }
    if (mrb_array_p(o) && !resolved_in(mrb, call, o)) {
        add_array(mrb, call, o, depth);
        return;
    }
    mrb_ary_push(mrb, call->collection, o);
}

// A list of primitives is appended whole; an array that reads as one primitive is
// marked and appended; anything else is taken apart element by element.
static void add_array(mrb_state *mrb, const DwimCall *call, mrb_value o, int depth)
{
    const mrb_int count = RARRAY_LEN(o);
    mrb_int unresolved = 0;
    while (unresolved < count && unresolved < RARRAY_LEN(o) && resolved_in(mrb, call, RARRAY_PTR(o)[unresolved])) {
        unresolved++;
    }
    if (unresolved == count) {
        mrb_ary_concat(mrb, call->collection, o);
        return;
    }
    if (mrb_test(mrb_funcall_argv(mrb, call->collection, syms.array_primitive, 1, &o))) {
        mrb_funcall_argv(mrb, call->collection, syms.mark_and_id, 1, &o);
        mrb_ary_push(mrb, call->collection, o);
        return;
    }
    if (depth >= ADD_DWIM_MAX_DEPTH) {
        const mrb_value name = mrb_funcall_argv(mrb, call->collection, syms.collection_name, 0, nullptr);
        mrb_raisef(mrb, E_ARGUMENT_ERROR,
                   "* ERROR:\nAn array given to args.outputs.%v holds lists nested more than %d deep.\n"
                   "Does the array contain itself?\n\n",
                   name, (int)ADD_DWIM_MAX_DEPTH);
    }
    for (mrb_int i = 0; i < RARRAY_LEN(o); i++) {
        const int arena = mrb_gc_arena_save(mrb);
        add(mrb, call, RARRAY_PTR(o)[i], depth + 1);
        mrb_gc_arena_restore(mrb, arena);
    }
}

// Unset library classes (a bare VM) match nothing.
static int kind_of(mrb_state *mrb, mrb_value o, RClass *klass)
{
    return klass && mrb_obj_is_kind_of(mrb, o, klass);
}
