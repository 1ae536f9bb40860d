// A saved game state (game_state.txt): the input is the file, loaded by the runtime's
// own `$zif.load_state`, which reads it through the engine's file access, parses it as
// literals and rebuilds the entities. The engine is booted once, as start-up boots it
// (script library, render context on SDL's dummy video driver, natives, runtime
// object), before the first input.
//
// Bad data may only be refused the ways the loader refuses it: a RuntimeError (a text
// that does not parse, an out-of-range tick count, something other than an entity) or
// ZIF::Entity::CorruptData. Any other exception is a mistake of the loader's and fails
// the run, as does a memory error or undefined behaviour in the VM or the natives.
//
// The loader is Ruby, run by the interpreter library, which is not instrumented: the
// fuzzer sees no coverage of its own there. It is told instead what each input led to,
// through extra counters: the kind of refusal with the words of its message, or the
// shape of the loaded state (the kind, size and depth of every value in it).
#include <SDL.h>
#include <mruby.h>
#include <mruby/array.h>
#include <mruby/class.h>
#include <mruby/compile.h>
#include <mruby/string.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bindings/ffi.h"
#include "bindings/pack_symbols.h"
#include "core/cvar.h"
#include "core/janitor.h"
#include "core/log.h"
#include "core/metadata.h"
#include "core/signals.h"
#include "media/fontmetrics.h"
#include "render/render_context.h"
#include "render/scene.h"
#include "script/game.h"
#include "script/scripthost.h"
#include "stream/renderstream.h"
#include "stream/scenedebug.h"
#include "stream/threadstream.h"
#include "fuzz_support.h"

#ifndef QZV_FUZZ_FONT
#error "QZV_FUZZ_FONT names the font fixture"
#endif

static EngineSignals signals;
static ScriptHost host;
static RClass *corrupt_data_class;
static mrb_value shape_of; // a lambda: value -> features (Integers)

[[noreturn]] static void die_with_exception(const char *what)
{
    scripthost_report_exception(host.mrb); // the exception and its backtrace on standard error
    fuzz::drain_log();
    fuzz::die(what);
}

// Counters libFuzzer reads after every run as it reads coverage, and clears before it.
__attribute__((section("__libfuzzer_extra_counters"))) static uint8_t outcome_counters[8192];

static const char SHAPE_OF[] =
    "kinds = { NilClass => 1, TrueClass => 2, FalseClass => 3, Integer => 4, Float => 5, String => 6,\n"
    "          Symbol => 7, Array => 8, Hash => 9 }\n"
    "shape = lambda do |value, depth, out|\n"
    "  return out if out.length >= 256 || depth > 8\n"
    "  kind = kinds[value.class] || (value.is_a?(ZIF::OpenEntity) || value.is_a?(ZIF::StrictEntity) ? 10 : 11)\n"
    "  size = kind == 4 || kind == 5 ? value.to_s.length : ([6, 7, 8, 9].include?(kind) ? value.length : 0)\n"
    "  out << (depth * 16 + kind) * 8 + (size < 7 ? size : 7)\n"
    "  children = case kind when 8 then value when 9 then value.keys + value.values\n"
    "             when 10 then value.instance_variables.map { |name| value.instance_variable_get(name) }\n"
    "             else [] end\n"
    "  children.each { |child| shape.call(child, depth + 1, out) }\n"
    "  out\n"
    "end\n"
    "lambda { |value| shape.call(value, 0, []) }\n";

static void count_feature(uint64_t feature)
{
    uint8_t &counter = outcome_counters[(feature * 0x9E3779B97F4A7C15ull >> 40) % sizeof(outcome_counters)];
    counter = counter < 255 ? counter + 1 : 255;
}

// The words of a refusal: after its last "column N: " (a parse error), inner exception
// or "ERROR:" line, letters and spaces up to the first quote, brace, colon or line end,
// so that the data it quotes and the numbers in it give no features of their own.
static void count_refusal(mrb_state *mrb, RObject *exc, int kind)
{
    const mrb_value message = mrb_funcall_argv(mrb, mrb_obj_value(exc), mrb_intern_lit(mrb, "message"), 0, nullptr);
    if (mrb->exc || !mrb_string_p(message)) {
        mrb->exc = nullptr;
        count_feature((uint64_t)kind);
        return;
    }
    const std::string text(RSTRING_PTR(message), (size_t)RSTRING_LEN(message));
    size_t start = 0;
    for (const char *anchor : {"ERROR:\n", "INNER EXCEPTION:\n", ", column "}) {
        const size_t at = text.rfind(anchor);
        if (at != std::string::npos && at + SDL_strlen(anchor) > start) {
            start = at + SDL_strlen(anchor);
        }
    }
    uint64_t hash = (uint64_t)kind * 1099511628211ull;
    for (size_t i = start, kept = 0; i < text.size() && kept < 48; i++) {
        const char c = text[i];
        if (c == '\'' || c == '"' || c == '{' || c == ':' || c == '\n') {
            break;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == ' ') {
            hash = (hash ^ (uint8_t)c) * 1099511628211ull;
            kept++;
        }
    }
    count_feature(hash);
}

static void count_shape(mrb_state *mrb, mrb_value state)
{
    const mrb_value features = mrb_funcall_argv(mrb, shape_of, mrb_intern_lit(mrb, "call"), 1, &state);
    if (mrb->exc || !mrb_array_p(features)) {
        die_with_exception("the shape of a loaded state could not be read");
    }
    for (mrb_int i = 0; i < RARRAY_LEN(features); i++) {
        count_feature(0x5A5A0000ull + (uint64_t)mrb_integer(RARRAY_PTR(features)[i]));
    }
}

// The steps of start-up in main.cpp that the runtime object needs, in the same order.
static void boot(void)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || !log_init()) {
        fuzz::die(SDL_GetError());
    }
    if (!register_renderer_cvars() || !register_metadata_cvars() || !scenedebug_register_cvars() ||
        !scripthost_register_cvars()) {
        fuzz::die("cvar registration failed");
    }
    if (!threadstream_init() || !janitor_init()) {
        fuzz::die("thread streams or the job pool failed");
    }
    const std::filesystem::path &root = fuzz::mount_scratch();
    fuzz::copy_fixture(QZV_FUZZ_FONT, "font.ttf");
    host.mrb = scripthost_open(&host);
    if (!host.mrb) {
        fuzz::die("no script VM");
    }
    host.base_dir = SDL_strdup(root.c_str());
    host.game_dir = SDL_strdup(root.c_str());
    if (!scripthost_load_library(host.mrb)) {
        die_with_exception("the script library raised");
    }
    static char program[] = "quartzvale";
    static char *argv[] = {program, nullptr};
    game_pre_init(&host, 1, argv);
    threadstream_ruby_init(host.mrb);
    signals_reset(&signals);
    RenderContext *context = render_context_new(&signals);
    if (!context) {
        fuzz::die(SDL_GetError());
    }
    host.render = context;
    host.font_metrics = fontmetrics_new();
    if (!host.font_metrics) {
        fuzz::die(SDL_GetError());
    }
    ffi_init(&host);
    draw_init(context, host.game_dir);
    ffi_init_draw(&host);
    renderstream_scene_open();
    game_init(&host, 1, argv, context->logical_width, context->logical_height, context->landscape);
    game_define_default_tick(host.mrb);
    threadstream_free(renderstream_scene_close());
    corrupt_data_class = mrb_class_get_under(host.mrb, mrb_module_get_under(host.mrb, host.zif_module, "Entity"), "CorruptData");
    if (host.mrb->exc || !corrupt_data_class) {
        die_with_exception("the runtime object could not be made");
    }
    shape_of = mrb_load_string(host.mrb, SHAPE_OF);
    if (host.mrb->exc) {
        die_with_exception("the shape lambda does not load");
    }
    mrb_gc_register(host.mrb, shape_of);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    boot();
    fuzz::drain_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::write_file("game_state.txt", data, size);
    mrb_state *mrb = host.mrb;
    const int arena = mrb_gc_arena_save(mrb);
    const mrb_value state = scripthost_call_unchecked(mrb, host.runtime, "load_state", 0, nullptr);
    if (mrb->exc) {
        RObject *exc = mrb->exc;
        RClass *raised = mrb_obj_class(mrb, mrb_obj_value(exc));
        if (raised != E_RUNTIME_ERROR && raised != corrupt_data_class) {
            die_with_exception("loading a saved state raised an exception the loader does not raise on purpose");
        }
        mrb->exc = nullptr;
        count_refusal(mrb, exc, raised == E_RUNTIME_ERROR ? 1 : 2);
    } else {
        count_shape(mrb, state);
    }
    mrb_gc_arena_restore(mrb, arena);
    fuzz::drain_log();
    return 0;
}
