// FFI::File: reading game files through the virtual file system.
#include "bindings/ffi.h"

#include <mruby/string.h>

#include "core/fileutil.h"

static mrb_value file_read(mrb_state *mrb, mrb_value self);
static mrb_value file_mtime(mrb_state *mrb, mrb_value self);

void ffi_init_file(FfiContext *ctx, RClass *file)
{
    static const FfiMethodDef methods[] = {
        {"mtime", file_mtime, MRB_ARGS_REQ(1)},
        {"read", file_read, MRB_ARGS_REQ(1)},
    };
    ffi_define_methods(ctx->mrb, file, methods, (int)(sizeof(methods) / sizeof(methods[0])));
}

static mrb_value file_read(mrb_state *mrb, mrb_value self)
{
    const char *path;
    mrb_get_args(mrb, "z", &path);
    size_t len = 0;
    char *data = (char *)loadfile(path, &len);
    if (!data) {
        return mrb_nil_value();
    }
    mrb_value text = mrb_str_new(mrb, data, (mrb_int)len);
    SDL_free(data);
    return text;
}

static mrb_value file_mtime(mrb_state *mrb, mrb_value self)
{
    const char *path;
    mrb_get_args(mrb, "z", &path);
    return mrb_int_value(mrb, (mrb_int)lastmodtime(path));
}
