// Creating the runtime object and calling into it every tick; the $cvars mirror.
#include "script/game.h"

#include <SDL.h>
#include <mruby/compile.h>
#include <mruby/hash.h>
#include <mruby/string.h>
#include <mruby/variable.h>

#include "core/argv.h"
#include "core/cvar.h"
#include "core/metadata.h"

// Builds the script runtime and calls into it each tick. game_pre_init must run first: it interns
// the tick name and fills argv_string. game_init then caches the library's classes and modules in
// the host and constructs ZIFRuntime with ten positional arguments. It also pins the runtime and
// its ffi_draw object against collection and installs cvar_mirror, so each registered cvar becomes
// a ZIFCvar in $cvars. game_tick passes SDL's millisecond count to __sdl_tick__.
static RClass *lookup_class(mrb_state *mrb, RClass *outer, const char *name);
static RClass *lookup_module(mrb_state *mrb, RClass *outer, const char *name);
static RClass *lookup_optional_class(mrb_state *mrb, const char *name);
static void cvar_mirror(void *ctx, const char *name, const char *desc, int type);

void game_pre_init(ScriptHost *ctx, int argc, char **argv)
{
    ctx->sym_sdl_tick = mrb_intern_lit(ctx->mrb, "__sdl_tick__");
    SDL_memset(ctx->key_states, 0, sizeof(ctx->key_states));
    argv_join_for_script(argc, argv, ctx->argv_string);
    // The terminator is only for C use; the script receives the fixed-length slice before it.
    ctx->argv_string[SCRIPT_ARGV_BUFFER] = '\0';
    // An empty argv leaves an empty path rather than a null pointer.
    ctx->binary_path = argc > 0 ? argv[0] : "";
}

void game_init(ScriptHost *ctx, int argc, char **argv, int logical_width, int logical_height, int landscape)
{
    mrb_state *mrb = ctx->mrb;
    RClass *object = mrb->object_class;
    RClass *runtime_class = lookup_class(mrb, object, "ZIFRuntime");
    ctx->hash_class = lookup_class(mrb, object, "Hash");
    ctx->zif_module = lookup_module(mrb, object, "ZIF");
    ctx->open_entity_class = lookup_class(mrb, ctx->zif_module, "OpenEntity");
    ctx->strict_entity_class = lookup_class(mrb, ctx->zif_module, "StrictEntity");
    // These stay null when the library defines no such constant, where lookup_class would raise
    // instead.
    ctx->vec2_class = lookup_optional_class(mrb, "Vec2");
    ctx->mat2_class = lookup_optional_class(mrb, "Mat2");
    ctx->vec3_class = lookup_optional_class(mrb, "Vec3");
    ctx->mat3_class = lookup_optional_class(mrb, "Mat3");
    ctx->vec4_class = lookup_optional_class(mrb, "Vec4");
    ctx->mat4_class = lookup_optional_class(mrb, "Mat4");
    ctx->value_type_module = lookup_module(mrb, object, "ValueType");
    ctx->struct_class = lookup_class(mrb, object, "Struct");
    ctx->enumerable_module = lookup_module(mrb, object, "Enumerable");
    ctx->array_class = lookup_class(mrb, object, "Array");

    // The SteamDeck hint takes precedence over SDL's platform name.
    const char *platform = SDL_GetHintBoolean("SteamDeck", SDL_FALSE) ? "Steam Deck" : SDL_GetPlatform();
    ctx->production = cvar_game_metadata_deployment != 0;
    // The order must match ZIFRuntime's constructor. The argv string goes over as all
    // SCRIPT_ARGV_BUFFER bytes, not cut at the first terminator.
    mrb_value args[10] = {
        mrb_str_new_cstr(mrb, platform ? platform : ""),
        mrb_bool_value(ctx->production),
        mrb_fixnum_value(cvar_game_metadata_vrmode),
        mrb_fixnum_value(logical_width),
        mrb_fixnum_value(logical_height),
        mrb_str_new(mrb, ctx->argv_string, SCRIPT_ARGV_BUFFER),
        mrb_str_new_cstr(mrb, ctx->binary_path),
        mrb_float_value(mrb, -43.0),
        mrb_symbol_value(mrb_intern_cstr(mrb, landscape ? "landscape" : "portrait")),
        mrb_bool_value(cvar_game_metadata_remote_hotload != 0),
    };
    ctx->runtime = mrb_funcall_argv(mrb, mrb_obj_value(runtime_class), mrb_intern_lit(mrb, "new"), 10, args);
    // Registering keeps both objects alive while only C fields refer to them. ffi_draw is fetched
    // only if construction raised nothing.
    if (!mrb->exc) {
        mrb_gc_register(mrb, ctx->runtime);
        ctx->ffi_draw = mrb_funcall_argv(mrb, ctx->runtime, mrb_intern_lit(mrb, "ffi_draw"), 0, nullptr);
        mrb_gc_register(mrb, ctx->ffi_draw);
    }
    // This catches an exception from either new or ffi_draw; the process then exits with 255.
    if (mrb->exc) {
        scripthost_exit_with_pending_exception(mrb);
    }
    // The callback is installed only after the runtime exists, though cvar_mirror still checks for
    // $cvars and ZIFCvar itself.
    cvar_set_register_callback(cvar_mirror, ctx);
}

void game_tick(ScriptHost *ctx)
{
    // The tick symbol was interned once in game_pre_init.
    mrb_value now = mrb_fixnum_value(SDL_GetTicks());
    mrb_funcall_argv(ctx->mrb, ctx->runtime, ctx->sym_sdl_tick, 1, &now);
}

void game_define_default_tick(mrb_state *mrb)
{
    // Any exception is reported and cleared, not treated as fatal.
    mrb_load_string(mrb, "def tick args; end;");
    scripthost_report_exception(mrb);
}

static RClass *lookup_class(mrb_state *mrb, RClass *outer, const char *name)
{
    return mrb_class_get_under(mrb, outer, name);
}

static RClass *lookup_module(mrb_state *mrb, RClass *outer, const char *name)
{
    return mrb_module_get_under(mrb, outer, name);
}

static RClass *lookup_optional_class(mrb_state *mrb, const char *name)
{
    mrb_sym sym = mrb_intern_cstr(mrb, name);
    // The constant is checked first because mrb_class_get raises when the name is undefined.
    if (!mrb_const_defined(mrb, mrb_obj_value(mrb->object_class), sym)) {
        return nullptr;
    }
    return mrb_class_get(mrb, name);
}

static void cvar_mirror(void *ctx_ptr, const char *name, const char *desc, int type)
{
    // The table is indexed by type directly; types outside the checked range return before it is
    // read.
    static const char *const type_names[] = {nullptr, "string", "int", "uint", "float", "bool"};
    ScriptHost *ctx = (ScriptHost *)ctx_ptr;
    mrb_state *mrb = ctx->mrb;
    if (type < CVAR_TYPE_STRING || type > CVAR_TYPE_BOOL) {
        return;
    }
    mrb_value cvars = mrb_gv_get(mrb, mrb_intern_lit(mrb, "$cvars"));
    mrb_sym cvar_class = mrb_intern_lit(mrb, "ZIFCvar");
    // The mirror does nothing while $cvars is not a Hash or ZIFCvar is undefined, for example
    // before the library has set them up.
    if (!mrb_hash_p(cvars) || !mrb_const_defined(mrb, mrb_obj_value(mrb->object_class), cvar_class)) {
        return;
    }
    mrb_value klass = mrb_const_get(mrb, mrb_obj_value(mrb->object_class), cvar_class);
    if (!mrb_class_p(klass)) {
        return;
    }
    // Restoring the arena releases the temporary strings and the new object from it, so repeated
    // registrations don't grow it; the hash keeps what it stores alive.
    const int ai = mrb_gc_arena_save(mrb);
    mrb_value args[3] = {mrb_str_new_cstr(mrb, name), mrb_str_new_cstr(mrb, desc ? desc : ""),
                         mrb_str_new_cstr(mrb, type_names[type])};
    mrb_value cvar = mrb_funcall_argv(mrb, klass, mrb_intern_lit(mrb, "new"), 3, args);
    if (!mrb->exc) {
        // The key is the name string, so registering the same name again replaces the earlier
        // ZIFCvar.
        mrb_hash_set(mrb, cvars, args[0], cvar);
    }
    // An exception from ZIFCvar.new is reported and cleared here, so it never reaches the code
    // that registered the cvar.
    scripthost_report_exception(mrb);
    mrb_gc_arena_restore(mrb, ai);
}
