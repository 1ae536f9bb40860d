/*
 * Hosts the mruby interpreter for the engine. scripthost_open creates a VM with Ruby's file- and
 * process-reaching IO removed, and scripthost_load_library runs the embedded library bytecode.
 * game_pre_init and game_init then fill the FfiContext with interned symbols, cached classes and
 * the runtime object, which is built from platform and metadata values. Scripts load from files
 * (bytecode for .rbc, source otherwise) or from strings, and every load ends in run_proc, which
 * runs the code as a protected block so that a raise leaves mrb->exc set instead of unwinding.
 * Callers then log and clear that pending exception with scripthost_report_exception, or end the
 * process with scripthost_exit_with_pending_exception.
 */
#include "loop/scripthost.h"

#include <SDL.h>
#include <mruby/array.h>
#include <mruby/compile.h>
#include <mruby/dump.h>
#include <mruby/error.h>
#include <mruby/hash.h>
#include <mruby/irep.h>
#include <mruby/proc.h>
#include <mruby/string.h>
#include <mruby/variable.h>
#include <cstdio>

#include "core/argv.h"
#include "core/cvar.h"
#include "core/fileutil.h"
#include "core/metadata.h"

// Process-wide context pointer; it starts null and nothing here assigns it.
FfiContext *qzv_ffi = nullptr;

static void remove_unconfined_io(mrb_state *mrb);
static RClass *lookup_class(mrb_state *mrb, RClass *outer, const char *name);
static RClass *lookup_module(mrb_state *mrb, RClass *outer, const char *name);
static RClass *lookup_optional_class(mrb_state *mrb, const char *name);
static void cvar_mirror(void *ctx, const char *name, const char *desc, int type);
static ScriptLoadResult run_top_level(mrb_state *mrb, mrb_irep *irep);
static ScriptLoadResult run_proc(mrb_state *mrb, RProc *proc);
static ScriptLoadResult load_bytecode(mrb_state *mrb, const uint8_t *data, size_t len);
static ScriptLoadResult load_source(mrb_state *mrb, const char *path, const char *text, size_t len);
static void report_syntax_errors(mrb_state *mrb, const char *path, mrbc_context *cxt, mrb_parser_state *parser);
static int has_extension_ignoring_case(const char *path, const char *ext);

mrb_state *scripthost_open(void)
{
    // mrb_open gives null when the VM cannot be created, and the caller then gets null as well.
    mrb_state *mrb = mrb_open();
    if (!mrb) {
        return nullptr;
    }
    remove_unconfined_io(mrb);
    return mrb;
}

int scripthost_load_library(mrb_state *mrb)
{
    // Returns 1 only when the embedded library ran to completion. An unreadable image, a syntax
    // error or a raise all give 0, and a raise stays pending in mrb->exc for the caller to report.
    return run_top_level(mrb, mrb_read_irep(mrb, main_ruby)) == SCRIPT_LOADED;
}

void game_pre_init(FfiContext *ctx, int argc, char **argv)
{
    // Interned once, so game_tick can call the runtime's per-tick method without interning a
    // string every frame.
    ctx->sym_sdl_tick = mrb_intern_lit(ctx->mrb, "__sdl_tick__");
    SDL_memset(ctx->key_states, 0, sizeof(ctx->key_states));
    script_argv_build(argc, argv, ctx->argv_string);
    // Forces a terminator at index SCRIPT_ARGV_BUFFER whatever script_argv_build wrote, so
    // argv_string must hold at least SCRIPT_ARGV_BUFFER + 1 bytes.
    ctx->argv_string[SCRIPT_ARGV_BUFFER] = '\0';
    // With no arguments the binary path is an empty string rather than null, so game_init can
    // always build a Ruby string from it.
    ctx->binary_path = argc > 0 ? argv[0] : "";
}

void game_init(FfiContext *ctx, int argc, char **argv, int logical_width, int logical_height, int landscape)
{
    mrb_state *mrb = ctx->mrb;
    RClass *object = mrb->object_class;
    // The classes and modules the engine uses are resolved once and cached in the context. The
    // vector and matrix classes go through lookup_optional_class, so a library without them leaves
    // those fields null instead of raising.
    RClass *runtime_class = lookup_class(mrb, object, "ZIFRuntime");
    ctx->hash_class = lookup_class(mrb, object, "Hash");
    ctx->zif_module = lookup_module(mrb, object, "ZIF");
    ctx->open_entity_class = lookup_class(mrb, ctx->zif_module, "OpenEntity");
    ctx->strict_entity_class = lookup_class(mrb, ctx->zif_module, "StrictEntity");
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

    // A host hinted as Steam Deck reports that name instead of SDL's platform string.
    const char *platform = SDL_GetHintBoolean("SteamDeck", SDL_FALSE) ? "Steam Deck" : SDL_GetPlatform();
    ctx->production = cvar_game_metadata_deployment != 0;
    // The ten values are passed positionally to ZIFRuntime.new, so their order must match that
    // constructor's parameters. The argv string is always SCRIPT_ARGV_BUFFER bytes long, so
    // whatever follows the arguments in the buffer is part of it.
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
    // ffi_draw is fetched only when construction did not raise. Both values are registered with
    // the collector because the context holds them outside any Ruby object, where marking would
    // not reach them.
    if (!mrb->exc) {
        mrb_gc_register(mrb, ctx->runtime);
        ctx->ffi_draw = mrb_funcall_argv(mrb, ctx->runtime, mrb_intern_lit(mrb, "ffi_draw"), 0, nullptr);
        mrb_gc_register(mrb, ctx->ffi_draw);
    }
    // If either call raised, the process ends with the exception printed.
    if (mrb->exc) {
        scripthost_exit_with_pending_exception(mrb);
    }
    // From here on, cvar registrations are mirrored into Ruby through cvar_mirror, with ctx as its
    // context.
    cvar_set_register_callback(cvar_mirror, ctx);
}

void scripthost_exit_with_pending_exception(mrb_state *mrb)
{
    // The message is written to stdout with inspect and flushed before exit, so it survives the
    // process ending with status 255.
    mrb_value text = mrb_inspect(mrb, mrb_obj_value(mrb->exc));
    fprintf(stdout, "%s\n", mrb_string_cstr(mrb, text));
    fflush(stdout);
    exit(255);
}

void game_tick(FfiContext *ctx)
{
    // Milliseconds since SDL started are the runtime's only argument. A raise is left pending in
    // mrb->exc for the caller to handle.
    mrb_value now = mrb_fixnum_value(SDL_GetTicks());
    mrb_funcall_argv(ctx->mrb, ctx->runtime, ctx->sym_sdl_tick, 1, &now);
}

void scripthost_define_default_tick(mrb_state *mrb)
{
    // Defines a top-level tick that takes args and does nothing; any error from this is logged
    // rather than left pending.
    mrb_load_string(mrb, "def tick args; end;");
    scripthost_report_exception(mrb);
}

int scripthost_report_exception(mrb_state *mrb)
{
    // Returns 0 when nothing is pending. Otherwise it logs and clears the exception and returns 1.
    if (!mrb->exc) {
        return 0;
    }
    mrb_value exc = mrb_obj_value(mrb->exc);
    mrb->exc = nullptr; // cleared first so each exception is reported exactly once
    // The arena is saved around inspect so the string it builds does not stay pinned afterwards.
    const int ai = mrb_gc_arena_save(mrb);
    mrb_value text = mrb_funcall_argv(mrb, exc, mrb_intern_lit(mrb, "inspect"), 0, nullptr);
    // inspect itself can raise or return a non-string. In that case the second exception is
    // dropped and a placeholder is logged, so reporting never leaves an exception pending.
    if (mrb->exc || !mrb_string_p(text)) {
        mrb->exc = nullptr;
        SDL_Log("%s", "(exception whose inspect failed)");
    } else {
        SDL_Log("%s", mrb_string_cstr(mrb, text));
    }
    mrb_gc_arena_restore(mrb, ai);
    return 1;
}

mrb_value scripthost_call_unchecked(mrb_state *mrb, mrb_value recv, const char *method, int argc, const mrb_value *argv)
{
    // Interns the method name on every call; any exception stays pending in mrb->exc.
    return mrb_funcall_argv(mrb, recv, mrb_intern_cstr(mrb, method), argc, argv);
}

mrb_value scripthost_call(mrb_state *mrb, mrb_value recv, const char *method, int argc, const mrb_value *argv)
{
    mrb_value result = scripthost_call_unchecked(mrb, recv, method, argc, argv);
    // A raise is logged and cleared, and the caller gets nil instead of whatever the call
    // returned.
    if (scripthost_report_exception(mrb)) {
        return mrb_nil_value();
    }
    return result;
}

ScriptLoadResult scripthost_load_file(mrb_state *mrb, const char *path)
{
    size_t len = 0;
    // loadfile returns the whole file in one allocation, which is released with SDL_free once
    // either loader is done with it.
    char *text = (char *)loadfile(path, &len);
    if (!text) {
        return SCRIPT_UNREADABLE;
    }
    // Only the extension picks the loader: "game.RBC" loads as bytecode and "game.rb" as source.
    const ScriptLoadResult result = has_extension_ignoring_case(path, ".rbc")
                                        ? load_bytecode(mrb, (const uint8_t *)text, len)
                                        : load_source(mrb, path, text, len);
    SDL_free(text);
    return result;
}

ScriptLoadResult scripthost_run_source(mrb_state *mrb, const char *text, size_t len)
{
    // The text is parsed without a compile context first, so a syntax error is detected before
    // anything runs.
    mrb_parser_state *parser = mrb_parse_nstring(mrb, text, len, nullptr);
    if (!parser || parser->nerr > 0) {
        if (parser) {
            mrb_parser_free(parser);
        }
        mrb_load_nstring_cxt(mrb, text, len, nullptr); // raises the parser's SyntaxError
        return SCRIPT_SYNTAX_ERROR;
    }
    RProc *proc = mrb_generate_code(mrb, parser);
    mrb_parser_free(parser);
    // mrb_generate_code gives null when code generation fails, and that case is reported as a
    // syntax error.
    return proc ? run_proc(mrb, proc) : SCRIPT_SYNTAX_ERROR;
}

// mruby-io hands scripts File, IO.popen, open("|cmd") and backticks, all of which
// escape the engine's confined file access; games use FFI::File instead.
static void remove_unconfined_io(mrb_state *mrb)
{
    RClass *object = mrb->object_class;
    static const char *const constants[] = {"File", "IO"};
    // Each removal is guarded by a presence check, so a VM built without these constants or
    // methods passes through unchanged.
    for (const char *name : constants) {
        mrb_sym sym = mrb_intern_cstr(mrb, name);
        if (mrb_const_defined(mrb, mrb_obj_value(object), sym)) {
            mrb_const_remove(mrb, mrb_obj_value(object), sym);
        }
    }
    static const char *const methods[] = {"open", "`", "system", "exec", "spawn"};
    for (const char *name : methods) {
        mrb_sym sym = mrb_intern_cstr(mrb, name);
        if (mrb_obj_respond_to(mrb, mrb->kernel_module, sym)) {
            mrb_undef_method_id(mrb, mrb->kernel_module, sym);
        }
    }
    // Clears anything these lookups left pending, so the new VM starts with no exception.
    mrb->exc = nullptr;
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
    // Object's constants are checked first, so a missing class yields null instead of the error
    // mrb_class_get would raise.
    if (!mrb_const_defined(mrb, mrb_obj_value(mrb->object_class), sym)) {
        return nullptr;
    }
    return mrb_class_get(mrb, name);
}

static void cvar_mirror(void *ctx_ptr, const char *name, const char *desc, int type)
{
    // Indexed directly by the cvar type, after the range check below.
    static const char *const type_names[] = {nullptr, "string", "int", "uint", "float", "bool"};
    FfiContext *ctx = (FfiContext *)ctx_ptr;
    mrb_state *mrb = ctx->mrb;
    // Cvars of types outside the named range are not mirrored.
    if (type < CVAR_TYPE_STRING || type > CVAR_TYPE_BOOL) {
        return;
    }
    mrb_value cvars = mrb_gv_get(mrb, mrb_intern_lit(mrb, "$cvars"));
    mrb_sym cvar_class = mrb_intern_lit(mrb, "ZIFCvar");
    // Nothing is mirrored unless $cvars is a Hash and ZIFCvar is a defined constant that holds a
    // class.
    if (!mrb_hash_p(cvars) || !mrb_const_defined(mrb, mrb_obj_value(mrb->object_class), cvar_class)) {
        return;
    }
    mrb_value klass = mrb_const_get(mrb, mrb_obj_value(mrb->object_class), cvar_class);
    if (!mrb_class_p(klass)) {
        return;
    }
    const int ai = mrb_gc_arena_save(mrb);
    mrb_value args[3] = {mrb_str_new_cstr(mrb, name), mrb_str_new_cstr(mrb, desc ? desc : ""),
                         mrb_str_new_cstr(mrb, type_names[type])};
    // The entry is keyed by the cvar's name string. If the constructor raises, the hash is left
    // unchanged and the exception is logged.
    mrb_value cvar = mrb_funcall_argv(mrb, klass, mrb_intern_lit(mrb, "new"), 3, args);
    if (!mrb->exc) {
        mrb_hash_set(mrb, cvars, args[0], cvar);
    }
    scripthost_report_exception(mrb);
    mrb_gc_arena_restore(mrb, ai);
}

static ScriptLoadResult load_bytecode(mrb_state *mrb, const uint8_t *data, size_t len)
{
    // A malformed buffer gives a null irep, which run_top_level turns into SCRIPT_RAISED or
    // SCRIPT_SYNTAX_ERROR.
    return run_top_level(mrb, mrb_read_irep_buf(mrb, data, len));
}

// Runs a script's top level as a block call rather than as the VM's top-level
// program: on return the VM detaches the block's environment, so procs created at a
// script's top level never keep pointing into the VM stack, which moves when the
// stack grows (deep recursion) and would leave the collector reading freed memory.
static ScriptLoadResult run_top_level(mrb_state *mrb, mrb_irep *irep)
{
    // A null irep counts as a raise when an exception is pending, and as a syntax error otherwise.
    if (!irep) {
        return mrb->exc ? SCRIPT_RAISED : SCRIPT_SYNTAX_ERROR;
    }
    RProc *proc = mrb_proc_new(mrb, irep);
    // The new proc holds its own reference to the irep, so the reader's reference is dropped here.
    mrb_irep_decref(mrb, irep);
    return run_proc(mrb, proc);
}

static mrb_value yield_top_level(mrb_state *mrb, void *proc)
{
    // Yields with top self as the receiver and Object as the target class, so definitions at a
    // script's top level land where they would in a plain program.
    return mrb_yield_with_class(mrb, mrb_obj_value(proc), 0, nullptr, mrb_top_self(mrb), mrb->object_class);
}

// Protected: an error raised by native code while no handler is set up would
// otherwise abort the process instead of leaving the exception pending.
static ScriptLoadResult run_proc(mrb_state *mrb, RProc *proc)
{
    const int ai = mrb_gc_arena_save(mrb);
    // Setting the target class on the proc makes methods defined by the loaded code go onto
    // Object.
    MRB_PROC_SET_TARGET_CLASS(proc, mrb->object_class);
    mrb_bool raised = FALSE;
    mrb_value result = mrb_protect_error(mrb, yield_top_level, proc, &raised);
    // mrb_protect_error returns the exception as its value when the block raised. It is put back
    // into mrb->exc so every loader follows the same pending-exception convention.
    if (raised && mrb_exception_p(result)) {
        mrb->exc = mrb_obj_ptr(result);
    }
    mrb_gc_arena_restore(mrb, ai);
    return mrb->exc ? SCRIPT_RAISED : SCRIPT_LOADED;
}

static ScriptLoadResult load_source(mrb_state *mrb, const char *path, const char *text, size_t len)
{
    mrbc_context *cxt = mrbc_context_new(mrb);
    mrbc_filename(mrb, cxt, path);
    // capture_errors keeps syntax errors in the parser's buffer instead of raising, so they can be
    // logged with their line and column.
    cxt->capture_errors = TRUE;
    mrb_parser_state *parser = mrb_parse_nstring(mrb, text, len, cxt);
    ScriptLoadResult result = SCRIPT_SYNTAX_ERROR;
    if (!parser) {
        // A null parser is reported as running out of memory.
        SDL_Log("* Failed to reload %s\n%s", path, "out of memory\n");
    } else if (parser->nerr > 0) {
        report_syntax_errors(mrb, path, cxt, parser);
        mrb_parser_free(parser);
    } else {
        RProc *proc = mrb_generate_code(mrb, parser);
        mrb_parser_free(parser);
        result = proc ? run_proc(mrb, proc) : SCRIPT_SYNTAX_ERROR;
    }
    // The context is freed on every path, after the parser that used it.
    mrbc_context_free(mrb, cxt);
    return result;
}

static void report_syntax_errors(mrb_state *mrb, const char *path, mrbc_context *cxt, mrb_parser_state *parser)
{
    char text[3000] = {0};
    size_t used = 0;
    // At most the first ten errors are listed, and each line is cut to 254 characters.
    const size_t count = parser->nerr < 10 ? parser->nerr : 10;
    for (size_t i = 0; i < count; i++) {
        char line[255];
        SDL_snprintf(line, sizeof(line), "line %d:%d: %s\n", parser->error_buffer[i].lineno,
                     parser->error_buffer[i].column, parser->error_buffer[i].message);
        // SDL_strlcpy returns the length it tried to copy, so used can pass the end of the buffer.
        // For example, at used 2990 a 20-character line copies 9 characters, used becomes 3010,
        // and the check stops the loop.
        used += SDL_strlcpy(text + used, line, sizeof(text) - used);
        if (used >= sizeof(text) - 1) {
            break;
        }
    }
    SDL_Log("* Failed to reload %s\n%s", path, text);
}

static int has_extension_ignoring_case(const char *path, const char *ext)
{
    // Only the text from the last dot is compared, so "a.rbc.rb" loads as source and a path with
    // no dot matches nothing.
    const char *dot = SDL_strrchr(path, '.');
    return dot && SDL_strcasecmp(dot, ext) == 0;
}
