// The script host: the VM, the embedded library image, the runtime object and the
// checked calls the host makes into script code.
#pragma once
#include <SDL.h>
#include <mruby.h>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "input/eventbatch.h"

struct RenderContext;
struct FontMetrics;
struct AudioEngine;
struct TextureAtlas;
struct FileWatch;
struct HttpServer;
struct HttpClient;
struct mrb_parser_state;

enum { QZV_PLAYERS = 4, QZV_KEYS_PER_PLAYER = 30, QZV_QUIT_KEY_SLOT = 5, SCRIPTHOST_REPORTED_ONCE_MAX = 1000 };

// Engine-wide record of the script side as the host sees it, and the engine services
// its natives reach. The VM carries a pointer to it (scripthost_of), so natives find it
// from their mrb_state alone. Simulation thread only, once the loops run.
// The VM's own symbol lookup walks long chains once the library is loaded; the names
// the engine calls every tick are kept here instead.
static const int SCRIPTHOST_CALL_SETS = 256, SCRIPTHOST_CALL_WAYS = 4;

struct ScriptHost {
    int32_t key_states[QZV_PLAYERS][QZV_KEYS_PER_PLAYER]; // controller keys; player one's slot 5 records a window-system quit
    int32_t analog[QZV_PLAYERS][4];                       // left x, left y, right x, right y
    uint32_t pad_keys[QZV_PLAYERS];                       // keys pressed on each player's controller, as the newest pad snapshot had them
    mrb_state *mrb;
    mrb_value runtime;                                     // $zif
    RClass *ffi_module;
    RClass *ffi_file_class, *ffi_misc_class, *ffi_mrb_class, *ffi_cptr_class, *ffi_draw_class;
    mrb_value ffi_draw;                                    // $zif.ffi_draw
    RClass *hash_class, *zif_module, *open_entity_class, *strict_entity_class;
    RClass *vec2_class, *mat2_class, *vec3_class, *mat3_class, *vec4_class, *mat4_class; // null until defined by the library
    RClass *value_type_module, *struct_class, *enumerable_module, *array_class;
    char argv_string[256];                                 // 255 bytes handed over whole, plus a terminator for C use
    const char *binary_path;
    char *game_dir;                                        // game-directory string for file bindings and screenshots
    char *base_dir;                                        // base-directory string for file bindings
    int production;
    mrb_sym sym_sdl_tick;
    RenderContext *render;                                 // the window and textures, for the few queries natives make
    FontMetrics *font_metrics;                             // text measurement
    AudioEngine *audio;                                    // the sound sources that args.audio is reconciled with
    TextureAtlas *texture_atlas;                           // high-definition sprite variants, filled at start-up
    ViewSizes view;                                        // the window's sizes as last delivered with an event batch
    SDL_threadID main_thread;                              // the render thread, which owns the clipboard and windows
    std::unordered_set<std::string> reported_once;         // texts of exceptions reported once already
    uint64_t memory_used;                                  // bytes the VM holds
    uint64_t memory_limit;                                 // script.memory_limit_mb in bytes when the VM opened; 0 no limit
    FileWatch *file_watch;                                 // changes to the game's files; null in production
    HttpServer *http_server;                               // the HTTP server that games and the dev routes answer through
    HttpClient *http_client;                               // outgoing HTTP requests
    mrb_sym call_symbols[SCRIPTHOST_CALL_SETS][SCRIPTHOST_CALL_WAYS] = {}; // method names scripthost_call interned, in sets by a hash of the name, newest first; 0 empty
};

extern "C" const uint8_t main_ruby[]; // the embedded script library image

int scripthost_register_cvars(void);                                // script.memory_limit_mb; 0 on failure
mrb_state *scripthost_open(ScriptHost *host);                       // a VM for host, held to script.memory_limit_mb, without the process-escaping file/pipe APIs; null on failure
ScriptHost *scripthost_of(mrb_state *mrb);                          // the host a VM belongs to
int scripthost_load_library(mrb_state *mrb);                        // runs the embedded image; 0 when it raised (exception left pending)
[[noreturn]] void scripthost_exit_with_pending_exception(mrb_state *mrb); // reports the exception, exits 255
int scripthost_report_exception(mrb_state *mrb);                    // a pending exception's inspect text to stderr and the engine log; cleared; 1 when there was one
int scripthost_report_exception_once(mrb_state *mrb);               // the same, but an exception with the same text is told only the first time
size_t scripthost_syntax_error_text(const mrb_parser_state *parser, char *out, size_t size); // "line L:C: message\n" for the first ten errors; bytes written
mrb_value scripthost_call(mrb_state *mrb, mrb_value recv, const char *method, int argc, const mrb_value *argv); // checked call: reports exceptions
mrb_value scripthost_call_unchecked(mrb_state *mrb, mrb_value recv, const char *method, int argc, const mrb_value *argv);
mrb_sym scripthost_intern(mrb_state *mrb, const char *name);        // the symbol for name, from the host's cache when it has it
enum ScriptLoadResult { SCRIPT_LOADED, SCRIPT_UNREADABLE, SCRIPT_SYNTAX_ERROR, SCRIPT_RAISED };
ScriptLoadResult scripthost_load_file(mrb_state *mrb, const char *path); // one script (.rb source or .rbc bytecode) through the VFS; a raised exception stays pending
ScriptLoadResult scripthost_run_source(mrb_state *mrb, const char *text, size_t len); // source text run at top level; syntax errors raise as SyntaxError
