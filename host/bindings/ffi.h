// Native classes under the FFI module that the script library calls.
#pragma once
#include <mruby.h>

#include "loop/scripthost.h"
#include "render/render_context.h"

typedef mrb_value (*FfiMethod)(mrb_state *mrb, mrb_value self);

struct FfiMethodDef {
    const char *name;
    FfiMethod fn;
    mrb_aspec aspec;
};

void ffi_init(FfiContext *ctx, RenderContext *context);               // FFI and its service classes
void ffi_define_methods(mrb_state *mrb, RClass *klass, const FfiMethodDef *defs, int count); // arena-safe registration
mrb_value ffi_cptr_new(mrb_state *mrb, void *pointer);               // a CPtr holding pointer (never owning it)
void ffi_cptr_set(mrb_state *mrb, mrb_value object, void *pointer);

void ffi_init_misc(FfiContext *ctx, RClass *misc);                   // FFI::Misc natives
void ffi_init_file(FfiContext *ctx, RClass *file);                   // FFI::File natives
void ffi_init_draw(FfiContext *ctx);                                 // FFI::Draw and its natives
