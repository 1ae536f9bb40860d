// Native classes under the FFI module that the script library calls.
#pragma once
#include <mruby.h>

#include "core/handles.h"
#include "core/janitor.h"
#include "script/scripthost.h"

typedef mrb_value (*FfiMethod)(mrb_state *mrb, mrb_value self);

struct FfiMethodDef {
    const char *name;
    FfiMethod fn;
    mrb_aspec aspec;
};

void ffi_init(ScriptHost *ctx);                                      // FFI and its service classes, then Array#value
void ffi_define_methods(mrb_state *mrb, RClass *klass, const FfiMethodDef *defs, int count); // arena-safe registration
int ffi_on_main_thread(mrb_state *mrb);                              // 1 on the render thread (the thread that started the engine)
int ffi_run_on_main_thread(mrb_state *mrb, JanitorJobFn job, void *request); // now on the render thread, else queued for it in call order; 0 when it could not be queued (request still the caller's)

// FFI::CPtr: a script handle naming a host object of one kind (see bindings/handles.h).
// Host objects call handle_invalidate(pointer) when they die; their CPtrs then resolve to null.
mrb_value ffi_cptr_new(mrb_state *mrb, int kind, void *pointer);     // a new CPtr naming pointer (never owning it)
void ffi_cptr_set(mrb_state *mrb, mrb_value object, int kind, void *pointer); // retarget an existing CPtr
void *ffi_cptr_get(mrb_state *mrb, mrb_value object, int kind);      // the live object of that kind, or null ("no such object")
void *ffi_cptr_take(mrb_state *mrb, mrb_value object, int kind);     // as get, and the handle goes stale (used once)

// Decision for every script path that reaches the disk: relative, no "..", no backslash,
// no NUL, no empty component. allow_dir also admits "" (the root) and one trailing '/'.
int ffi_path_is_confined(const char *path, size_t len, int allow_dir);

void ffi_init_misc(ScriptHost *ctx, RClass *misc);                   // FFI::Misc natives
void ffi_init_package(ScriptHost *ctx, RClass *misc);                // FFI::Misc#package_game
void ffi_init_json(ScriptHost *ctx, RClass *misc);                   // FFI::Misc#parse_json, #parse_json_file
void ffi_init_xml(ScriptHost *ctx, RClass *misc);                    // FFI::Misc#parse_xml, #parse_xml_file
void ffi_init_extensions(ScriptHost *ctx, RClass *misc);             // FFI::Misc#zif_dlopen, native extension libraries
void ffi_init_fn(ScriptHost *ctx);                                   // the top-level class Fn's iteration helpers
void ffi_init_outputs(ScriptHost *ctx);                              // ZIF::OutputsArray#resolved?, #add_dwim (start-up fails without the class)
void ffi_init_matrix(ScriptHost *ctx);                               // MatrixFunctions: Vec2..Mat4 arithmetic (start-up fails without the module)
void ffi_init_array(ScriptHost *ctx);                                // Array#a_map, #a_each
void ffi_init_measure(ScriptHost *ctx);                              // FFI::Misc#calcstringbox and #calcspritebox
void ffi_init_geometry(ScriptHost *ctx);                             // ZIF::Geometry's collision queries (start-up fails without the module)
void ffi_init_file(ScriptHost *ctx, RClass *file);                   // FFI::File natives
void ffi_init_file_watch(ScriptHost *ctx);                           // FFI::File#changed_files, from the game directory's watcher
void ffi_init_mrb(ScriptHost *ctx, RClass *mrb_class, RClass *compiler); // FFI::MRB and FFI::Compiler natives
void ffi_init_test_hooks(ScriptHost *ctx);                           // FFI::TestHooks, only with QZV_TEST_HOOKS=1 in the environment
void ffi_init_draw(ScriptHost *ctx);                                 // FFI::Draw and its natives
void ffi_init_draw_commands(ScriptHost *ctx);                        // FFI::Draw commands (screenshot ... openurl, simulate_*), after the primitives
void ffi_init_process(ScriptHost *ctx);                              // FFI::Misc#exit_status=
void ffi_init_replay(ScriptHost *ctx);                               // FFI::Misc#unpaced=, #text_digest: what replay verification needs
void ffi_init_replay_events(ScriptHost *ctx);                        // FFI::ReplayEvents: a replay's events held compact, read from its file in bulk
void ffi_init_spawn(ScriptHost *ctx);                                // FFI::Misc#open_path, development builds only
void ffi_init_controller_config(ScriptHost *ctx, RClass *misc);      // FFI::Misc#close_raw_joystick, #add_controller_config, #convert_rawjoystick_to_controller
void ffi_init_test_controllers(ScriptHost *ctx);                     // FFI::TestControllers, virtual pads for tests; development builds only
