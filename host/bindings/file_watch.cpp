// FFI::File#changed_files: the game files written since the last call, as the file
// watcher saw them, so an edit is picked up on the next frame instead of the next poll.
#include "bindings/ffi.h"

#include <mruby/array.h>
#include <mruby/string.h>

#include "core/filewatch.h"

static mrb_value file_changed_files(mrb_state *mrb, mrb_value self);

void ffi_init_file_watch(ScriptHost *ctx)
{
    static const FfiMethodDef methods[] = {
        {"changed_files", file_changed_files, MRB_ARGS_NONE()},
    };
    ffi_define_methods(ctx->mrb, ctx->ffi_file_class, methods, 1);
}

// nil when nothing watches the game (a production build, or no inotify): the caller
// then relies on polling; :all when events were lost and every file should be looked at.
static mrb_value file_changed_files(mrb_state *mrb, mrb_value self)
{
    FileWatch *watch = scripthost_of(mrb)->file_watch;
    if (!watch || watch->fd < 0) {
        return mrb_nil_value();
    }
    std::vector<std::string> changed;
    filewatch_poll(watch, &changed);
    if (watch->overflowed) {
        watch->overflowed = 0;
        return mrb_symbol_value(mrb_intern_lit(mrb, "all"));
    }
    mrb_value paths = mrb_ary_new_capa(mrb, (mrb_int)changed.size());
    for (const std::string &path : changed) {
        mrb_ary_push(mrb, paths, mrb_str_new(mrb, path.data(), (mrb_int)path.size()));
    }
    return paths;
}
