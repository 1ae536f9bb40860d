// The process's exit status, which a script may set before asking to quit (a failed
// game test run, for example, ends with a non-zero status).
#include "bindings/ffi.h"

#include "core/startup.h"

static mrb_value misc_set_exit_status(mrb_state *mrb, mrb_value self);

void ffi_init_process(ScriptHost *ctx)
{
    static const FfiMethodDef methods[] = {
        {"exit_status=", misc_set_exit_status, MRB_ARGS_REQ(1)},
    };
    ffi_define_methods(ctx->mrb, ctx->ffi_misc_class, methods, 1);
}

static mrb_value misc_set_exit_status(mrb_state *mrb, mrb_value self)
{
    mrb_int status = 0;
    mrb_get_args(mrb, "i", &status);
    startup_set_exit_status((int)(status & 0xFF));
    return mrb_fixnum_value(status);
}
