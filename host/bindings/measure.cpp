// FFI::Misc#calcstringbox and #calcspritebox: text and sprite sizes for scripts. Both run
// on the simulation thread: text is measured with fonts of its own (never the
// renderer's atlases), sprites through the texture map's locked size query.
#include "bindings/ffi.h"

#include <mruby/array.h>

#include "media/fontmetrics.h"
#include "render/texture.h"

static mrb_value misc_calcstringbox(mrb_state *mrb, mrb_value self);
static mrb_value misc_calcspritebox(mrb_state *mrb, mrb_value self);

void ffi_init_measure(ScriptHost *ctx)
{
    static const FfiMethodDef methods[] = {
        {"calcstringbox", misc_calcstringbox, MRB_ARGS_REQ(3)},
        {"calcspritebox", misc_calcspritebox, MRB_ARGS_REQ(1)},
    };
    ffi_define_methods(ctx->mrb, ctx->ffi_misc_class, methods, (int)(sizeof(methods) / sizeof(methods[0])));
}

// The pixel size is size_enum * 2 + 22 as a Float: fractional size enums are not rounded.
// A nil font is the default font (callers such as console styles may carry none).
static mrb_value misc_calcstringbox(mrb_state *mrb, mrb_value self)
{
    const char *text;
    mrb_float size_enum;
    const char *font = nullptr;
    mrb_get_args(mrb, "zfz!", &text, &size_enum, &font);
    float w = 0, h = 0;
    if (!fontmetrics_measure(scripthost_of(mrb)->font_metrics, font, text, (float)(size_enum * 2 + 22), &w, &h)) {
        w = h = 0;
    }
    mrb_value box[2] = {mrb_float_value(mrb, w), mrb_float_value(mrb, h)};
    return mrb_ary_new_from_values(mrb, 2, box);
}

static mrb_value misc_calcspritebox(mrb_state *mrb, mrb_value self)
{
    const char *path;
    mrb_get_args(mrb, "z", &path);
    int w = 0, h = 0;
    if (!texture_size(scripthost_of(mrb)->render, path, &w, &h)) {
        return mrb_nil_value();
    }
    mrb_value box[2] = {mrb_fixnum_value(w), mrb_fixnum_value(h)};
    return mrb_ary_new_from_values(mrb, 2, box);
}
