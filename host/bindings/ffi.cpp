#include "bindings/ffi.h"

#include <mruby/class.h>
#include <mruby/data.h>

static void cptr_release(mrb_state *, void *) {} // a CPtr never owns what it points to
static const mrb_data_type cptr_type = {"CPtr", cptr_release};

static mrb_value cptr_initialize(mrb_state *mrb, mrb_value self);

void ffi_init(FfiContext *ctx, RenderContext *context)
{
    mrb_state *mrb = ctx->mrb;
    ctx->ffi_module = mrb_define_module(mrb, "FFI");
    ctx->ffi_file_class = mrb_define_class_under(mrb, ctx->ffi_module, "File", mrb->object_class);
    ctx->ffi_misc_class = mrb_define_class_under(mrb, ctx->ffi_module, "Misc", mrb->object_class);
    ctx->ffi_mrb_class = mrb_define_class_under(mrb, ctx->ffi_module, "MRB", mrb->object_class);
    ctx->ffi_cptr_class = mrb_define_class_under(mrb, ctx->ffi_module, "CPtr", mrb->object_class);
    MRB_SET_INSTANCE_TT(ctx->ffi_cptr_class, MRB_TT_DATA);
    static const FfiMethodDef cptr_methods[] = {{"initialize", cptr_initialize, MRB_ARGS_NONE()}};
    ffi_define_methods(mrb, ctx->ffi_cptr_class, cptr_methods, 1);
    ffi_init_file(ctx, ctx->ffi_file_class);
    ffi_init_misc(ctx, ctx->ffi_misc_class);
    (void)context;
}

void ffi_define_methods(mrb_state *mrb, RClass *klass, const FfiMethodDef *defs, int count)
{
    for (int i = 0; i < count; i++) {
        const int ai = mrb_gc_arena_save(mrb);
        mrb_define_method(mrb, klass, defs[i].name, defs[i].fn, defs[i].aspec);
        mrb_gc_arena_restore(mrb, ai);
    }
}

mrb_value ffi_cptr_new(mrb_state *mrb, void *pointer)
{
    mrb_value object = mrb_obj_new(mrb, qzv_ffi->ffi_cptr_class, 0, nullptr);
    ffi_cptr_set(mrb, object, pointer);
    return object;
}

void ffi_cptr_set(mrb_state *mrb, mrb_value object, void *pointer)
{
    mrb_data_init(object, pointer, &cptr_type);
}

static mrb_value cptr_initialize(mrb_state *mrb, mrb_value self)
{
    mrb_data_init(self, nullptr, &cptr_type);
    return self;
}
