// The iteration helpers of the top-level class Fn and Array#a_map / #a_each: a loop over
// the Array's storage with one call per element, and no enumerator or block wrapper.
// The element count is read once; an Array that shrinks meanwhile ends the loop early.
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/class.h>
#include <mruby/variable.h>

#include "bindings/ffi.h"

// What each element is handed to: a block's call, or a method of a receiver.
struct Visit {
    mrb_value target;
    mrb_sym method;
    int with_index;
    mrb_value results; // an Array to collect the answers in, or nil
};

static mrb_sym sym_call; // interned when the natives are registered (one VM per process)

static mrb_value fn_each_send(mrb_state *mrb, mrb_value self);
static mrb_value fn_each_with_index_send(mrb_state *mrb, mrb_value self);
static mrb_value fn_each(mrb_state *mrb, mrb_value self);
static mrb_value fn_each_with_index(mrb_state *mrb, mrb_value self);
static mrb_value fn_map(mrb_state *mrb, mrb_value self);
static mrb_value array_a_map(mrb_state *mrb, mrb_value self);
static mrb_value array_a_each(mrb_state *mrb, mrb_value self);
static mrb_value send_each(mrb_state *mrb, int with_index);
static mrb_value call_block_each(mrb_state *mrb, int with_index);
static mrb_value map_over(mrb_state *mrb, mrb_value array, mrb_value block);
static int check_array(mrb_state *mrb, mrb_value array);
static void visit_each(mrb_state *mrb, mrb_value array, const Visit *visit);

// Fn is created unless the library (or a game) already made it, then given the helpers.
void ffi_init_fn(ScriptHost *ctx)
{
    mrb_state *mrb = ctx->mrb;
    sym_call = mrb_intern_lit(mrb, "call");
    const mrb_sym name = mrb_intern_lit(mrb, "Fn");
    const mrb_value existing = mrb_const_defined(mrb, mrb_obj_value(mrb->object_class), name)
                                   ? mrb_const_get(mrb, mrb_obj_value(mrb->object_class), name)
                                   : mrb_nil_value();
    RClass *fn = mrb_class_p(existing) ? mrb_class_ptr(existing) : mrb_define_class(mrb, "Fn", mrb->object_class);
    static const FfiMethodDef methods[] = {
        {"each_send", fn_each_send, MRB_ARGS_REQ(3)},
        {"each_with_index_send", fn_each_with_index_send, MRB_ARGS_REQ(3)},
        {"each", fn_each, MRB_ARGS_REQ(1) | MRB_ARGS_BLOCK()},
        {"each_with_index", fn_each_with_index, MRB_ARGS_REQ(1) | MRB_ARGS_BLOCK()},
        {"map", fn_map, MRB_ARGS_REQ(1) | MRB_ARGS_BLOCK()},
    };
    ffi_define_methods(mrb, mrb_class_ptr(mrb_singleton_class(mrb, mrb_obj_value(fn))), methods,
                       (int)(sizeof(methods) / sizeof(methods[0])));
}

void ffi_init_array(ScriptHost *ctx)
{
    static const FfiMethodDef methods[] = {
        {"a_map", array_a_map, MRB_ARGS_BLOCK()},
        {"a_each", array_a_each, MRB_ARGS_BLOCK()},
    };
    ffi_define_methods(ctx->mrb, ctx->mrb->array_class, methods, 2);
}

static mrb_value fn_each_send(mrb_state *mrb, mrb_value self)
{
    return send_each(mrb, 0);
}

static mrb_value fn_each_with_index_send(mrb_state *mrb, mrb_value self)
{
    return send_each(mrb, 1);
}

static mrb_value fn_each(mrb_state *mrb, mrb_value self)
{
    return call_block_each(mrb, 0);
}

static mrb_value fn_each_with_index(mrb_state *mrb, mrb_value self)
{
    return call_block_each(mrb, 1);
}

static mrb_value fn_map(mrb_state *mrb, mrb_value self)
{
    mrb_value array, block;
    mrb_get_args(mrb, "o&", &array, &block);
    return check_array(mrb, array) ? map_over(mrb, array, block) : mrb_nil_value();
}

static mrb_value array_a_map(mrb_state *mrb, mrb_value self)
{
    mrb_value block;
    mrb_get_args(mrb, "&", &block);
    return map_over(mrb, self, block);
}

static mrb_value array_a_each(mrb_state *mrb, mrb_value self)
{
    mrb_value block;
    mrb_get_args(mrb, "&", &block);
    const Visit visit = {block, sym_call, 0, mrb_nil_value()};
    visit_each(mrb, self, &visit);
    return mrb_nil_value();
}

static mrb_value send_each(mrb_state *mrb, int with_index)
{
    mrb_value array, receiver;
    mrb_sym method;
    mrb_get_args(mrb, "oon", &array, &receiver, &method);
    if (check_array(mrb, array)) {
        const Visit visit = {receiver, method, with_index, mrb_nil_value()};
        visit_each(mrb, array, &visit);
    }
    return mrb_nil_value();
}

static mrb_value call_block_each(mrb_state *mrb, int with_index)
{
    mrb_value array, block;
    mrb_get_args(mrb, "o&", &array, &block);
    if (check_array(mrb, array)) {
        const Visit visit = {block, sym_call, with_index, mrb_nil_value()};
        visit_each(mrb, array, &visit);
    }
    return mrb_nil_value();
}

static mrb_value map_over(mrb_state *mrb, mrb_value array, mrb_value block)
{
    const Visit visit = {block, sym_call, 0, mrb_ary_new_capa(mrb, RARRAY_LEN(array))};
    visit_each(mrb, array, &visit);
    return visit.results;
}

// nil means "nothing to visit"; anything else but an Array is a type error.
static int check_array(mrb_state *mrb, mrb_value array)
{
    if (mrb_nil_p(array)) {
        return 0;
    }
    mrb_check_type(mrb, array, MRB_TT_ARRAY);
    return 1;
}

static void visit_each(mrb_state *mrb, mrb_value array, const Visit *visit)
{
    const mrb_int count = RARRAY_LEN(array);
    for (mrb_int i = 0; i < count && i < RARRAY_LEN(array); i++) {
        const int arena = mrb_gc_arena_save(mrb);
        const mrb_value args[2] = {RARRAY_PTR(array)[i], mrb_fixnum_value(i)};
        const mrb_value answer = mrb_funcall_argv(mrb, visit->target, visit->method, visit->with_index ? 2 : 1, args);
        if (!mrb_nil_p(visit->results)) {
            mrb_ary_push(mrb, visit->results, answer);
        }
        mrb_gc_arena_restore(mrb, arena);
    }
}
