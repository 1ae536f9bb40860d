// What checking a replay against its recording needs from the host: ticks that run back
// to back instead of at 60 Hz, and a digest of the game state's text that is the same
// on every build and machine (so a replay recorded here verifies in CI).
#include "bindings/ffi.h"

#include <mruby/string.h>

#include "render/render_context.h"

static mrb_value replay_set_unpaced(mrb_state *mrb, mrb_value self);
static mrb_value replay_text_digest(mrb_state *mrb, mrb_value self);

void ffi_init_replay(ScriptHost *ctx)
{
    static const FfiMethodDef methods[] = {
        {"unpaced=", replay_set_unpaced, MRB_ARGS_REQ(1)},
        {"text_digest", replay_text_digest, MRB_ARGS_REQ(1)},
    };
    ffi_define_methods(ctx->mrb, ctx->ffi_misc_class, methods, 2);
}

static mrb_value replay_set_unpaced(mrb_state *mrb, mrb_value self)
{
    mrb_bool unpaced = FALSE;
    mrb_get_args(mrb, "b", &unpaced);
    RenderContext *context = scripthost_of(mrb)->render;
    if (context) {
        SDL_AtomicSet(&context->signals->unpaced, unpaced ? 1 : 0);
    }
    return mrb_bool_value(unpaced);
}

// 64-bit FNV-1a, written as 16 lower-case hex digits.
static mrb_value replay_text_digest(mrb_state *mrb, mrb_value self)
{
    const char *text = nullptr;
    mrb_int length = 0;
    mrb_get_args(mrb, "s", &text, &length);
    uint64_t hash = 14695981039346656037ULL;
    for (mrb_int i = 0; i < length; i++) {
        hash ^= (uint8_t)text[i];
        hash *= 1099511628211ULL;
    }
    char hex[17];
    SDL_snprintf(hex, sizeof(hex), "%016llx", (unsigned long long)hash);
    return mrb_str_new(mrb, hex, 16);
}
