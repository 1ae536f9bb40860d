/* A native extension as a game ships one. The engine calls qzv_extension_init once
 * when the game runs $zif.dlopen("sample_extension"); it defines the module
 * SampleExtension:
 *
 *   SampleExtension.scale(value, factor)   both Floats: their product
 *   SampleExtension.pick(flag, a, b)       flag true, false or nil: a when true, else b
 *   SampleExtension::Counter.new           a counter kept in native memory
 *   SampleExtension.bump(counter)          adds one and answers the new count
 *
 * Arguments are checked with the engine's qzv_typecheck_* helpers, which raise
 * TypeError with the messages scripts see. */
#include <mruby.h>
#include <mruby/class.h>
#include <mruby/data.h>

#include "app/extension_api.h"

struct Counter {
    mrb_int count;
};

static const mrb_data_type counter_type = {"SampleCounter", mrb_free};
static struct RClass *counter_class;

static mrb_value sample_scale(mrb_state *mrb, mrb_value self)
{
    mrb_value value, factor;
    mrb_get_args(mrb, "oo", &value, &factor);
    qzv_typecheck_float(mrb, value);
    qzv_typecheck_float(mrb, factor);
    return qzv_float_value(mrb, mrb_float(value) * mrb_float(factor));
}

static mrb_value sample_pick(mrb_state *mrb, mrb_value self)
{
    mrb_value flag, a, b;
    mrb_get_args(mrb, "ooo", &flag, &a, &b);
    qzv_typecheck_bool(mrb, flag);
    return mrb_test(flag) ? a : b;
}

static mrb_value counter_initialize(mrb_state *mrb, mrb_value self)
{
    struct Counter *counter = (struct Counter *)mrb_malloc(mrb, sizeof(struct Counter));
    counter->count = 0;
    mrb_data_init(self, counter, &counter_type);
    return self;
}

static mrb_value sample_bump(mrb_state *mrb, mrb_value self)
{
    mrb_value object;
    mrb_get_args(mrb, "o", &object);
    qzv_typecheck_aggregate(mrb, object, counter_class, &counter_type);
    struct Counter *counter = (struct Counter *)DATA_PTR(object);
    if (!counter) {
        mrb_raise(mrb, qzv_getruntime_error(mrb), "the counter was never initialised");
    }
    return mrb_int_value(mrb, ++counter->count);
}

void qzv_extension_init(mrb_state *mrb)
{
    struct RClass *module = mrb_define_module(mrb, "SampleExtension");
    mrb_define_module_function(mrb, module, "scale", sample_scale, MRB_ARGS_REQ(2));
    mrb_define_module_function(mrb, module, "pick", sample_pick, MRB_ARGS_REQ(3));
    mrb_define_module_function(mrb, module, "bump", sample_bump, MRB_ARGS_REQ(1));
    counter_class = mrb_define_class_under(mrb, module, "Counter", mrb->object_class);
    MRB_SET_INSTANCE_TT(counter_class, MRB_TT_DATA);
    mrb_define_method(mrb, counter_class, "initialize", counter_initialize, MRB_ARGS_NONE());
    qzv_log_write("Game", 2, "SampleExtension is ready");
}
