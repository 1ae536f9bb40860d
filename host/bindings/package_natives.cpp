// FFI::Misc#package_game: the game being developed, packaged into dist/ under the
// current directory, as `--package` does from the command line.
#include "bindings/ffi.h"

#include <limits.h>
#include <mruby/array.h>
#include <mruby/string.h>

#include "core/log.h"
#include "core/package.h"
#include "script/scripthost.h"

static mrb_value package_game(mrb_state *mrb, mrb_value self);
static void package_log_left_out(void *, const char *name, const char *reason);

void ffi_init_package(ScriptHost *ctx, RClass *misc)
{
    static const FfiMethodDef methods[] = {{"package_game", package_game, MRB_ARGS_NONE()}};
    ffi_define_methods(ctx->mrb, misc, methods, 1);
}

// Answers [true, archive path] or [false, reason].
static mrb_value package_game(mrb_state *mrb, mrb_value self)
{
    ScriptHost *host = scripthost_of(mrb);
    char message[PATH_MAX + 256] = {};
    const PackageRequest request = {host->game_dir, host->base_dir, package_log_left_out, nullptr};
    const int ok = package_build(&request, message, sizeof(message));
    const mrb_value result[] = {mrb_bool_value(ok), mrb_str_new_cstr(mrb, message)};
    return mrb_ary_new_from_values(mrb, 2, result);
}

static void package_log_left_out(void *, const char *name, const char *reason)
{
    log_info("Package", "Left out of the package: %s (%s)", name, reason);
}
