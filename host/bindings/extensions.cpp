// FFI::Misc#zif_dlopen: a game's native extension library, loaded and asked to register
// its classes and methods. The library exports
//     void qzv_extension_init(mrb_state *mrb);
// and calls back into the engine through the exported qzv_ helpers and the VM's API.
#include <mruby.h>
#include <mruby/string.h>

#include <vector>

#include "bindings/ffi.h"
#include "core/dlfile.h"
#include "core/log.h"

typedef void (*ExtensionInit)(mrb_state *mrb);

// Extensions stay loaded for the whole run: the VM holds their functions. The list is
// never destroyed, as the VM is not closed at exit either; the handles stay reachable.
static std::vector<DlFile *> &loaded_extensions = *new std::vector<DlFile *>;

static mrb_value misc_zif_dlopen(mrb_state *mrb, mrb_value self);

void ffi_init_extensions(ScriptHost *ctx, RClass *misc)
{
    static const FfiMethodDef methods[] = {{"zif_dlopen", misc_zif_dlopen, MRB_ARGS_REQ(1)}};
    ffi_define_methods(ctx->mrb, misc, methods, 1);
}

// True once the library's entry point has run; false when it cannot be found or loaded
// (the log says why). An exception the entry point raises reaches the caller.
static mrb_value misc_zif_dlopen(mrb_state *mrb, mrb_value self)
{
    const char *name;
    mrb_get_args(mrb, "z", &name);
    if (!ffi_path_is_confined(name, SDL_strlen(name), 0)) {
        log_warn("Engine", "Not loading extension '%s': the name must be a relative path inside the game", name);
        return mrb_false_value();
    }
    DlFile *lib = dlopenfile(name);
    if (!lib) {
        return mrb_false_value();
    }
    const ExtensionInit init = (ExtensionInit)dlsymfile(lib, "qzv_extension_init");
    if (!init) {
        log_error("Engine", "%s.so has no qzv_extension_init(mrb_state *) to call; not loaded", name);
        dlclosefile(lib);
        return mrb_false_value();
    }
    loaded_extensions.push_back(lib);
    init(mrb);
    return mrb_true_value();
}
