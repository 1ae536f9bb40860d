#include "script/scripthost.h"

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
#include <malloc.h>
#include <cstdio>
#include <cstdlib>

#include "core/cvar.h"
#include "core/fileutil.h"
#include "core/log.h"
#include "core/startup.h"
#include "script/collector.h"

static uint32_t cvar_script_memory_limit_mb = 1024;

static void remove_unconfined_io(mrb_state *mrb);
static void *counted_alloc(mrb_state *mrb, void *p, size_t size, void *ud);
static ScriptLoadResult run_top_level(mrb_state *mrb, mrb_irep *irep);
static ScriptLoadResult run_proc(mrb_state *mrb, RProc *proc);
static ScriptLoadResult load_bytecode(mrb_state *mrb, const uint8_t *data, size_t len);
static ScriptLoadResult load_source(mrb_state *mrb, const char *path, const char *text, size_t len);
static void report_syntax_errors(const char *path, const mrb_parser_state *parser);
static void report_text(const char *text);
static int report_pending_exception(mrb_state *mrb, int once);
static int has_extension_ignoring_case(const char *path, const char *ext);

int scripthost_register_cvars(void)
{
    return cvar_register_uint("script.memory_limit_mb",
                              "Most memory in MiB the game's scripts may hold; past it they get NoMemoryError (0: no limit)",
                              &cvar_script_memory_limit_mb, 1024);
}

mrb_state *scripthost_open(ScriptHost *host)
{
    host->memory_limit = (uint64_t)cvar_script_memory_limit_mb * 1024 * 1024;
    mrb_state *mrb = mrb_open_allocf(counted_alloc, host);
    if (!mrb) {
        return nullptr;
    }
    mrb->ud = host;
    remove_unconfined_io(mrb);
    collector_init(mrb);
    return mrb;
}

ScriptHost *scripthost_of(mrb_state *mrb)
{
    return (ScriptHost *)mrb->ud;
}

int scripthost_load_library(mrb_state *mrb)
{
    return run_top_level(mrb, mrb_read_irep(mrb, main_ruby)) == SCRIPT_LOADED;
}

// The log is published before exiting, so the report also reaches the log file.
void scripthost_exit_with_pending_exception(mrb_state *mrb)
{
    scripthost_report_exception(mrb);
    log_emergency_quit();
    startup_undo();
    exit(255);
}

int scripthost_report_exception(mrb_state *mrb)
{
    return report_pending_exception(mrb, 0);
}

int scripthost_report_exception_once(mrb_state *mrb)
{
    return report_pending_exception(mrb, 1);
}

mrb_value scripthost_call_unchecked(mrb_state *mrb, mrb_value recv, const char *method, int argc, const mrb_value *argv)
{
    return mrb_funcall_argv(mrb, recv, scripthost_intern(mrb, method), argc, argv);
}

mrb_sym scripthost_intern(mrb_state *mrb, const char *name)
{
    ScriptHost *host = scripthost_of(mrb);
    if (!host) {
        return mrb_intern_cstr(mrb, name);
    }
    uint32_t hash = 2166136261u; // FNV-1a
    size_t length = 0;
    for (const char *at = name; *at; at++, length++) {
        hash = (hash ^ (uint8_t)*at) * 16777619u;
    }
    mrb_sym *set = host->call_symbols[hash % SCRIPTHOST_CALL_SETS];
    for (int way = 0; way < SCRIPTHOST_CALL_WAYS && set[way]; way++) {
        mrb_int cached_length = 0;
        const char *cached = mrb_sym_name_len(mrb, set[way], &cached_length);
        if (cached && (size_t)cached_length == length && SDL_memcmp(cached, name, length) == 0) {
            return set[way];
        }
    }
    SDL_memmove(set + 1, set, sizeof(mrb_sym) * (SCRIPTHOST_CALL_WAYS - 1)); // the oldest name leaves the set
    set[0] = mrb_intern(mrb, name, length);
    return set[0];
}

mrb_value scripthost_call(mrb_state *mrb, mrb_value recv, const char *method, int argc, const mrb_value *argv)
{
    mrb_value result = scripthost_call_unchecked(mrb, recv, method, argc, argv);
    if (scripthost_report_exception(mrb)) {
        return mrb_nil_value();
    }
    return result;
}

ScriptLoadResult scripthost_load_file(mrb_state *mrb, const char *path)
{
    size_t len = 0;
    char *text = (char *)loadfile(path, &len);
    if (!text) {
        return SCRIPT_UNREADABLE;
    }
    const ScriptLoadResult result = has_extension_ignoring_case(path, ".rbc")
                                        ? load_bytecode(mrb, (const uint8_t *)text, len)
                                        : load_source(mrb, path, text, len);
    SDL_free(text);
    return result;
}

ScriptLoadResult scripthost_run_source(mrb_state *mrb, const char *text, size_t len)
{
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
    return proc ? run_proc(mrb, proc) : SCRIPT_SYNTAX_ERROR;
}

// The VM's allocator: every block is counted, so that a game that allocates without
// bound gets NoMemoryError (mruby raises it when this answers null, after a full
// collection) while the engine lives on. Sizes come from the C library's own record.
static void *counted_alloc(mrb_state *mrb, void *p, size_t size, void *ud)
{
    ScriptHost *host = (ScriptHost *)ud;
    const size_t old_size = p ? malloc_usable_size(p) : 0;
    if (size == 0) {
        free(p);
        host->memory_used -= old_size;
        return nullptr;
    }
    if (host->memory_limit && size > old_size && host->memory_used - old_size + size > host->memory_limit) {
        return nullptr;
    }
    void *grown = realloc(p, size);
    if (grown) {
        host->memory_used = host->memory_used - old_size + malloc_usable_size(grown);
    }
    return grown;
}

// mruby-io hands scripts File, IO.popen, open("|cmd") and backticks, all of which
// escape the engine's confined file access; games use FFI::File instead.
static void remove_unconfined_io(mrb_state *mrb)
{
    RClass *object = mrb->object_class;
    static const char *const constants[] = {"File", "IO"};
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
    mrb->exc = nullptr;
}

static ScriptLoadResult load_bytecode(mrb_state *mrb, const uint8_t *data, size_t len)
{
    return run_top_level(mrb, mrb_read_irep_buf(mrb, data, len));
}

// Runs a script's top level as a block call rather than as the VM's top-level
// program: on return the VM detaches the block's environment, so procs created at a
// script's top level never keep pointing into the VM stack, which moves when the
// stack grows (deep recursion) and would leave the collector reading freed memory.
static ScriptLoadResult run_top_level(mrb_state *mrb, mrb_irep *irep)
{
    if (!irep) {
        return mrb->exc ? SCRIPT_RAISED : SCRIPT_SYNTAX_ERROR;
    }
    RProc *proc = mrb_proc_new(mrb, irep);
    mrb_irep_decref(mrb, irep);
    return run_proc(mrb, proc);
}

static mrb_value yield_top_level(mrb_state *mrb, void *proc)
{
    return mrb_yield_with_class(mrb, mrb_obj_value(proc), 0, nullptr, mrb_top_self(mrb), mrb->object_class);
}

// Protected: an error raised by native code while no handler is set up would
// otherwise abort the process instead of leaving the exception pending.
static ScriptLoadResult run_proc(mrb_state *mrb, RProc *proc)
{
    const int ai = mrb_gc_arena_save(mrb);
    MRB_PROC_SET_TARGET_CLASS(proc, mrb->object_class);
    mrb_bool raised = FALSE;
    mrb_value result = mrb_protect_error(mrb, yield_top_level, proc, &raised);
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
    cxt->capture_errors = TRUE;
    mrb_parser_state *parser = mrb_parse_nstring(mrb, text, len, cxt);
    ScriptLoadResult result = SCRIPT_SYNTAX_ERROR;
    if (!parser) {
        report_text("* Failed to reload: out of memory while parsing");
    } else if (parser->nerr > 0) {
        report_syntax_errors(path, parser);
        mrb_parser_free(parser);
    } else {
        RProc *proc = mrb_generate_code(mrb, parser);
        mrb_parser_free(parser);
        result = proc ? run_proc(mrb, proc) : SCRIPT_SYNTAX_ERROR;
    }
    mrbc_context_free(mrb, cxt);
    return result;
}

size_t scripthost_syntax_error_text(const mrb_parser_state *parser, char *out, size_t size)
{
    size_t used = 0;
    out[0] = '\0';
    const size_t count = parser->nerr < 10 ? parser->nerr : 10; // the parser keeps the first ten
    for (size_t i = 0; i < count && used < size - 1; i++) {
        char line[255];
        SDL_snprintf(line, sizeof(line), "line %d:%d: %s\n", parser->error_buffer[i].lineno,
                     parser->error_buffer[i].column, parser->error_buffer[i].message);
        used += SDL_strlcpy(out + used, line, size - used);
    }
    return SDL_min(used, size - 1);
}

static void report_syntax_errors(const char *path, const mrb_parser_state *parser)
{
    char text[3000];
    scripthost_syntax_error_text(parser, text, sizeof(text));
    char *report = sprintf_alloc("* Failed to reload %s\n%s", path, text);
    report_text(report ? report : text);
    SDL_free(report);
}

// The exception is cleared first, so each is reported exactly once. Reports "once" are
// remembered by their text (a bounded number of them): the same failure repeating
// every frame is told the first time only.
static int report_pending_exception(mrb_state *mrb, int once)
{
    if (!mrb->exc) {
        return 0;
    }
    mrb_value exc = mrb_obj_value(mrb->exc);
    mrb->exc = nullptr;
    const int ai = mrb_gc_arena_save(mrb);
    mrb_value text = mrb_funcall_argv(mrb, exc, mrb_intern_lit(mrb, "inspect"), 0, nullptr);
    const char *report = "(exception whose inspect failed)";
    if (mrb->exc || !mrb_string_p(text)) {
        mrb->exc = nullptr;
    } else {
        report = mrb_string_cstr(mrb, text);
    }
    ScriptHost *host = scripthost_of(mrb);
    if (!once || !host) {
        report_text(report);
    } else if (!host->reported_once.count(report)) {
        if (host->reported_once.size() < SCRIPTHOST_REPORTED_ONCE_MAX) {
            host->reported_once.insert(report);
        }
        report_text(report);
    }
    mrb_gc_arena_restore(mrb, ai);
    return 1;
}

// What goes wrong in script code is told on stderr and in the engine log alike.
static void report_text(const char *text)
{
    SDL_Log("%s", text);
    log_multiline("Game", LOG_ERROR, text);
}

static int has_extension_ignoring_case(const char *path, const char *ext)
{
    const char *dot = SDL_strrchr(path, '.');
    return dot && SDL_strcasecmp(dot, ext) == 0;
}
