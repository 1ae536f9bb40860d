// FFI::Misc#open_path: opens a file or folder of the game directory with the desktop's
// opener ("xdg-open"), in development builds only. The opener is started with an
// argument list (posix_spawnp, no shell), the path is checked like every script path and
// must still lie inside the game directory once symlinks are resolved, and what is
// handed over is the absolute resolved path, so it can never read as an option.
#include "bindings/ffi.h"

#include <errno.h>
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include "core/fileutil.h"

extern char **environ;

static const char *const OPENER = "xdg-open";

static mrb_value misc_open_path(mrb_state *mrb, mrb_value self);
static char *resolve_inside(const char *root, const char *path);
static int reap_child(void *pid);

void ffi_init_spawn(ScriptHost *ctx)
{
    static const FfiMethodDef methods[] = {
        {"open_path", misc_open_path, MRB_ARGS_REQ(1)},
    };
    ffi_define_methods(ctx->mrb, ctx->ffi_misc_class, methods, 1);
}

// true once the opener is started; misuse (production, a path outside the game
// directory, nothing there, the opener missing) raises with the reason.
static mrb_value misc_open_path(mrb_state *mrb, mrb_value self)
{
    const char *path;
    mrb_get_args(mrb, "z", &path);
    const ScriptHost *host = scripthost_of(mrb);
    if (host->production) {
        mrb_raise(mrb, E_RUNTIME_ERROR, "* ERROR:\n~$zif.open_path~ is only available in development builds.\n");
    }
    if (!host->game_dir || !ffi_path_is_confined(path, SDL_strlen(path), 1)) {
        mrb_raisef(mrb, E_ARGUMENT_ERROR,
                   "* ERROR:\n~$zif.open_path~ opens files and folders of the game directory only: "
                   "give a relative path without \"..\" (not %s).\n", path);
    }
    char *resolved = resolve_inside(host->game_dir, path);
    if (!resolved) {
        mrb_raisef(mrb, E_ARGUMENT_ERROR, "* ERROR:\n~$zif.open_path~: there is no file or folder %s in the game directory.\n",
                   path);
    }
    char *const argv[] = {(char *)OPENER, resolved, nullptr};
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, OPENER, nullptr, nullptr, argv, environ);
    free(resolved);
    if (error != 0) {
        mrb_raisef(mrb, E_RUNTIME_ERROR, "* ERROR:\n~$zif.open_path~ could not start %s: %s.\n", OPENER, strerror(error));
    }
    // The opener may run as long as the application it starts; a detached thread waits
    // for it so it never stays behind as a zombie.
    SDL_Thread *reaper = SDL_CreateThread(reap_child, "open_path", (void *)(intptr_t)pid);
    if (reaper) {
        SDL_DetachThread(reaper);
    }
    return mrb_true_value();
}

// The real path of root/path when it exists and lies inside root's real path; else null.
static char *resolve_inside(const char *root, const char *path)
{
    char *root_real = realpath(root, nullptr);
    char *joined = sprintf_alloc("%s/%s", root, path);
    char *real = joined ? realpath(joined, nullptr) : nullptr;
    SDL_free(joined);
    const size_t root_len = root_real ? strlen(root_real) : 0;
    const int inside = root_real && real && strncmp(real, root_real, root_len) == 0 &&
                       (real[root_len] == '\0' || real[root_len] == '/' || root_len == 1);
    free(root_real);
    if (!inside) {
        free(real);
        return nullptr;
    }
    return real;
}

static int reap_child(void *pid)
{
    int status = 0;
    while (waitpid((pid_t)(intptr_t)pid, &status, 0) < 0 && errno == EINTR) {
    }
    return 0;
}
