"""The built-in reference: every Ruby example in it runs in the engine (an example that
shows an error raises exactly that error), and every public method of the documented
objects has an entry or is listed below as internal, with the reason."""

import unittest

from qzv import run_game

# Runs each example inside the game's tick, as the body of a block that takes args;
# an example that defines tick is run as top-level code and its tick called once.
# A line that states its value ("expression # => value", a remark after a further
# " # ") is checked: the expression must answer that value, by == or by inspect.
EXAMPLES_GAME = r'''
class DocsStatedValueDiffers < StandardError; end

def docs_check_stated(answer, stated, text)
  return if answer == stated || answer.inspect == text

  raise DocsStatedValueDiffers, "states #{text}, answers #{answer.inspect}"
end

def docs_checked_source(example)
  example.lines.map do |line|
    code, stated = line.chomp.split(" # => ", 2)
    next line unless stated

    value = stated.split(" # ", 2)[0]
    "docs_check_stated((#{code}), (#{value}), #{value.inspect})\n"
  end.join
end

def docs_example_outcome(entry, args)
  source = docs_checked_source(entry.example)
  if source.include?("def tick")
    eval(source)
    tick(args)
    eval("def tick(args); docs_runner_tick(args); end")
  else
    eval("->(args) {\n#{source}\n}").call(args)
  end
  entry.raises ? "FAILED: #{entry.raises} was not raised" : "OK"
rescue Exception => e
  return "OK" if entry.raises && e.class.name == entry.raises

  "FAILED: #{e.class}: #{e.message.lines.first(4).join.strip}"
end

def docs_runner_tick(args)
  return unless args.tick_count == 1

  ruby = ZIF::Docs.entries.reject(&:shell)
  ZIF::Log.info("EXAMPLES #{ruby.length}")
  ruby.each { |entry| ZIF::Log.info("EXAMPLE #{entry.name} => #{docs_example_outcome(entry, args)}") }
  ZIF::Log.info("EXAMPLES DONE")
  $zif.request_quit
end

def tick(args)
  docs_runner_tick(args)
end
'''

METADATA = "devid=docs\ndevtitle=Docs\ngameid=examples\ngametitle=Examples\nversion=1.0\n"
RUBY_OWN = "Ruby's own Kernel function"
# What each documented object answers that games do not call, and why.
INTERNAL = {
    "args": {
        "respond_to_missing?": "Ruby's hook beside method_missing",
        "corvel": "a former name that raises, naming args.zif",
        "game": "a former name that raises, naming args.state",
        "string": "answers the String class for the console's completion",
        "autocomplete_methods": "the names the console's completion offers first",
    },
    "args.outputs": {
        "reserved": "the engine's own overlay collection (console, notifications)",
        "reserved=": "the engine's own overlay collection",
        "static_reserved": "the engine's own overlay collection",
        "static_reserved=": "the engine's own overlay collection",
        "clear_non_static_reserved": "empties the engine's overlay collection after each frame",
        "new_collection": "builds a collection for the constructor",
        "background_color_error": "builds the text of background_color='s error",
        "static_triangles=": "a former collection that raises, naming what to use",
    },
    "args.inputs": {},
    "Geometry": {},
    "args.easing": {},
    "args.layout": {},
    "args.wizards": {},
    "$replay": {},
    "$recording": {
        "runtime": "the runtime object, $zif itself",
        **dict.fromkeys(["global_input_order", "input_history"], "the events being recorded, written into the file"),
        **dict.fromkeys(["record_input_history", "record_input_history_3_params", "record_input_history_4_params"],
                        "the engine bridge records each input event through these"),
        **dict.fromkeys(["stage_replay_values", "game_ticked", "console_ticked", "tick_replay", "stop_after_tick"],
                        "the record and replay cycle, driven by the runtime around each tick"),
        **dict.fromkeys(["begin_replay", "begin_session", "cancel_loading", "complete_replay", "compare_state",
                         "console_command", "feed", "load_replay_slice", "log_time_left", "percent", "recent?",
                         "remember_event", "save_and_stop", "state_entry", "stop_recording_core"],
                        "private helpers, callable only because mruby does not enforce private"),
    },
    "entity": {
        "respond_to_missing?": "Ruby's hook beside method_missing",
        "autocomplete_methods": "the attribute paths the console's completion offers",
        **dict.fromkeys(["load_entity_data!", "update_entity_keys_by_ref", "restore_shared_references"],
                        "saving and loading state keep shared references with these"),
    },
    "strict_entity": {
        "undeclared_error": "builds the error for an attribute the entity was not made with",
        "attributes=": "refuses attributes as an attribute name",
        **dict.fromkeys(["entity_strict", "entity_strict=", "entity_keys_by_ref", "entity_keys_by_ref=",
                         "load_entity_data!", "update_entity_keys_by_ref"], "bookkeeping of saving and loading state"),
    },
    "Matrix": {},
    **{name: {} for name in ("Vec2", "Vec3", "Vec4", "Mat2", "Mat3", "Mat4")},
    "req": {},
    "progress": {},
    "args.grid": {
        **{f"{name}=": "kept in step by origin_bottom_left! and origin_center!" for name in (
            "name", "left", "right", "top", "bottom", "center_x", "center_y", "rect", "origin_x", "origin_y",
            "left_margin", "bottom_margin")},
        **dict.fromkeys(["ffi_draw", "ffi_draw="], "the drawing natives the grid tells of an origin change"),
        **dict.fromkeys(["render_width", "render_height", "render_scale", "render_scale_enum", "render_width=",
                         "render_height=", "render_scale=", "render_scale_enum="],
                        "former names that log a warning naming native_width and friends"),
    },
    "args.inputs.keyboard": {
        **dict.fromkeys(["has_focus=", "active="], "written by the engine from window events"),
        "respond_to_missing?": "Ruby's hook beside method_missing",
    },
    "args.inputs.mouse": {
        **{f"{name}=": "written by the engine from window events" for name in (
            "x", "y", "previous_x", "previous_y", "moved", "moved_at", "global_moved_at", "click", "click_at",
            "global_click_at", "up", "up_at", "global_up_at", "previous_click", "has_focus", "button_bits", "button_left",
            "button_middle", "button_right", "button_x1", "button_x2", "wheel", "relative_x", "relative_y", "active")},
    },
    "args.inputs.controller_one": {
        **{f"{name}=": "written by the engine from controller events" for name in (
            "left_analog_x_raw", "left_analog_y_raw", "left_analog_x_perc", "left_analog_y_perc", "right_analog_x_raw",
            "right_analog_y_raw", "right_analog_x_perc", "right_analog_y_perc", "active", "connected")},
        **dict.fromkeys(["activate_down", "activate_held", "activate_up"], "move a key between the sets as events arrive"),
    },
    "$zif": {
        **dict.fromkeys(["expand_path", "join_path"], "path helpers of the file calls"),
        "hotload_on_write_file": "makes a write to the mailbox file load at once",
        "game_directory": "a game file's path as the command line named the game, for log messages",
        **dict.fromkeys(["answer_unclaimed_requests", "tick_http_server", "http_respond", "new_http_request", "dev_routes?"],
                        "the HTTP server's request cycle, driven by the host and the runtime"),
        **dict.fromkeys(["autocomplete_constant", "autocomplete_filter_methods", "autocomplete_lookup", "autocomplete_methods",
                         "autocomplete_methods_of", "autocomplete_parse", "autocomplete_split_brackets",
                         "autocomplete_state_members", "autocomplete_words"], "parts of suggest_autocompletion"),
        **dict.fromkeys(["benchmark_compared_to", "benchmark_difference_ms", "benchmark_margin", "benchmark_single",
                         "benchmark_summary", "benchmark_too_small?"], "parts of benchmark"),
        **dict.fromkeys(["check_framerate", "current_framerate_calc", "current_framerate_render", "delta_framerate",
                         "framerate_below_threshold?", "framerate_init", "reset_framerate_calculation"],
                        "the framerate counter, run every tick"),
        **dict.fromkeys(["console_took_keyboard", "finish_verification_on_quit", "record_controller_connections",
                         "record_input_history_4_params", "render_replay_mouse", "reset_controller_connections",
                         "save_recording_on_quit", "stage_replay_values", "start_switched_recording_or_replay", "tick_console",
                         "watch_replay_verification"], "the record and replay cycle, driven by the runtime"),
        **dict.fromkeys(["fail_startup_run!", "finish_startup_eval", "finish_startup_test", "process_argsv", "process_eval_switch",
                         "process_record_switch", "process_test_switch", "quit_after_startup_eval?", "startup_file!",
                         "startup_file_failed?", "tick_argv"], "act on the command-line switches at start"),
        "is_vr": "the VR mode flag the host reads",
        "nil_punning_inside_tick_error": "the text of the nil-punning switches' error",
        **dict.fromkeys(["reload_history", "reload_history_pending", "files_reloaded", "files_reloaded=", "reloaded_files",
                         "reloaded_files=", "required_files", "required_files=", "reload_list_history",
                         "reload_list_history="], "hot reload's bookkeeping, read by the console and the dev server"),
        "warn_array_primitives!": "a diagnostic switch the console's help names",
        **dict.fromkeys(["global_notification_at", "notification_alpha", "notification_duration", "notification_message",
                         "notification_primitives", "tick_notification"], "the notification banner's drawing state"),
        **dict.fromkeys(["apply_legacy_sound", "migrate_legacy_sounds", "next_legacy_sound_key", "queue_legacy_path"],
                        "turn the older sound calls into args.audio entries"),
        **dict.fromkeys(["simulate_render_device_reset", "simulate_render_targets_reset"],
                        "test hooks that simulate a lost render device"),
        **dict.fromkeys(["argv", "argv="], "the command line as one string; games read cli_arguments"),
        "binary_path": "the executable's path, for the command lines the log prints",
        **dict.fromkeys(["calc_wrapper", "clear_draw_passes", "clear_draw_primitives", "passes", "pixel_arrays", "target",
                         "render_width", "render_height", "render_transient", "reserved_primitives", "prime_pixel_target"],
                        "read or called by the host around each tick to pack the frame"),
        **dict.fromkeys(["count_slowmo_debounce", "slowmo_debouncing?"], "parts of slowmo!"),
        **dict.fromkeys(["pin_root_values", "queue_main_rb_after_long_run", "remember_reset_caller", "reset_state"],
                        "parts of reset"),
        "input_history": "the recorder's log of input",
        "quit!": "called by the host once at shutdown",
        **dict.fromkeys(["sdl_tick", "tick_core", "tick_usr_engine", "tick_zif_engine_after", "tick_zif_engine_before",
                         "skip_tick_usr_engine?", "tick_controller_config"], "the tick cycle the host drives"),
        "controller_config": "the controller configuration screen, which the engine opens",
        **dict.fromkeys(["simulation_speed", "simulation_speed="], "steps per frame while replaying, set by --speed or $replay.start"),
        **dict.fromkeys(["suppress_mailbox", "suppress_mailbox="], "turns the mailbox file off for tools that drive the game"),
        **dict.fromkeys(["time_per_tick", "time_per_tick="], "the measured duration of a tick, for the framerate report"),
        **dict.fromkeys(["vrmode", "y_offset"], "VR rendering, read by the host"),
    },
    "Kernel": {name: RUBY_OWN for name in (
        "Array", "Float", "Hash", "Integer", "String", "block_given?", "caller", "const_defined?", "eval", "fail",
        "format", "iterator?", "lambda", "proc", "raise", "sprintf", "puts", "print", "p", "loop", "rand", "srand",
        "require", "sleep", "exit", "catch", "throw", "binding", "open", "gets", "local_variables", "__method__",
        "singleton_method_added", "respond_to?", "printf", "putc", "warn", "pp", "load", "at_exit", "`")},
}

# Whole modules of the runtime object that only the engine calls.
INTERNAL_MODULES = {
    "ZIF::Runtime::CBridge": "the host calls these for each window, input, controller and log event",
    "ZIF::Runtime::AsyncRequire": "loading and reloading the game's files, driven by the runtime each tick",
    "ZIF::Runtime::Hotload": "hot reload, run by the runtime each tick",
    "ZIF::Runtime::AutoTest": "re-runs the game's tests when a test file changes, each tick",
    "ZIF::Runtime::Backup": "the dev server's source backup pages",
    "ZIF::Runtime::Draw": "draw the runtime's own primitives (console, banner) through the natives",
    "ZIF::Runtime::DrawVR": "the same for VR rendering",
    "ZIF::Runtime::ExceptionScreen": "the screen an exception pauses the game with",
    "ZIF::Runtime::Export": "writes the state and the exception when the game's code raises",
    "ZIF::Runtime::FramerateDiagnostics": "the console's framerate report",
    "ZIF::Runtime::InputCycle": "moves keys from down to held and clears input around each tick",
    "ZIF::Runtime::DownloadStbRb": "a developer command of the console that fetches a library file",
    "ZIF::Runtime::RemoteHotload": "the remote hot-load client, started by its marker file",
    "ZIF::Runtime::TextureAtlas": "called once by the host at start-up for HD sprites",
    "ZIF::Runtime::Deprecated": "former names that raise or log, naming what to use instead",
    "ZIF::Primitive::Fields": "raises a primitive's conversion error",
}

COMPLETENESS_GAME = r'''
CHECKED = {
  "args" => ->(args) { args }, "args.outputs" => ->(args) { args.outputs }, "args.inputs" => ->(args) { args.inputs },
  "Geometry" => ->(args) { Geometry }, "args.easing" => ->(args) { args.easing }, "args.layout" => ->(args) { args.layout },
  "args.wizards" => ->(args) { args.wizards }, "$replay" => ->(args) { $replay }, "Kernel" => ->(args) { Kernel },
  "$zif" => ->(args) { $zif }, "args.inputs.mouse" => ->(args) { args.inputs.mouse },
  "args.inputs.controller_one" => ->(args) { args.inputs.controller_one },
  "args.inputs.keyboard" => ->(args) { args.inputs.keyboard }, "args.grid" => ->(args) { args.grid },
  "$recording" => ->(args) { $recording }, "entity" => ->(args) { args.state },
  "strict_entity" => ->(args) { args.state.new_entity_strict(:docs_check, x: 1) }, "Matrix" => ->(args) { Matrix },
  "Vec2" => ->(args) { Matrix.vec2(1, 2) }, "Vec3" => ->(args) { Matrix.vec3(1, 2, 3) },
  "Vec4" => ->(args) { Matrix.vec4(1, 2, 3, 4) }, "Mat2" => ->(args) { Matrix.mat2(1, 0, 0, 1) },
  "Mat3" => ->(args) { Matrix.mat3(1, 0, 0, 0, 1, 0, 0, 0, 1) },
  "Mat4" => ->(args) { Matrix.mat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1) },
  "req" => ->(args) { ZIF::Runtime::HTTPRequest.new($zif, "127.0.0.1", "GET", "/", {}, "", nil) },
  "progress" => ->(args) { $zif.http_get("http://127.0.0.1:9/").tap { |progress| progress[:cancel] = true } }
}.freeze
# Names an object answers that are not its own calls: the attributes a game gave an
# entity, and what every Hash or class answers (documented with those).
NOT_ITS_OWN = {
  "entity" => ->(object, name) { ZIF::OpenEntity.__generated__[name.chomp("=").to_sym] },
  "strict_entity" => ->(object, name) { owner_of(object, name) == object.class },
  "Matrix" => ->(object, name) { owner_of(object, name) != MatrixFunctions }
}
["Vec2", "Vec3", "Vec4", "Mat2", "Mat3", "Mat4"].each do |vector|
  NOT_ITS_OWN[vector] = ->(object, name) { Hash.ancestors.include?(owner_of(object, name)) }
end
# Hashes whose keys are what a game reads and writes.
KEYED = { "progress" => true }.freeze
INTERNAL = %s
INTERNAL_MODULES = %s

# Where a method comes from, even on an object with a method of its own named method.
def owner_of(object, name)
  Kernel.instance_method(:method).bind(object).call(name).owner
end

# "Geometry.angle_to(from, to)" documents angle_to on Geometry; "args.outputs[name]" [] on args.outputs,
# "progress[:cancel]" the key cancel of progress; "Vec2#+(other)" + on Vec2; "docs(words)", without a
# receiver, a Kernel function.
def documented_receiver_and_method(name)
  call = name.split("(", 2)[0].split(" ", 2)[0]
  if call.end_with?("]")
    receiver, key = call.chop.split("[", 2)
    return [receiver, key.start_with?(":") ? key[1..-1] : "[]"]
  end
  return call.split("#", 2) if call.include?("#")
  return [Kernel.respond_to?(call) ? "Kernel" : "", call] unless call.include?(".")

  receiver, _, method = call.rpartition(".")
  [receiver, method]
end

def tick(args)
  return unless args.tick_count == 1

  documented = Hash.new { |hash, key| hash[key] = [] }
  ZIF::Docs.entries.each do |entry|
    receiver, method = documented_receiver_and_method(entry.name)
    documented[receiver] << method
    entry.also.each do |also|
      also.include?("#") ? documented[also.split("#", 2)[0]] << also.split("#", 2)[1] : documented[receiver] << also
    end
  end
  CHECKED.each do |receiver, object_of|
    object = object_of.call(args)
    methods = if KEYED[receiver] then object.keys
              elsif object.is_a?(Module) then object.singleton_methods
              else object.public_methods - Object.instance_methods
              end
    methods = methods.map(&:to_s).reject { |name| name.start_with?("__") }.uniq.sort
    methods = methods.reject { |name| INTERNAL_MODULES.key?(owner_of(object, name).to_s) } unless object.is_a?(Module) || KEYED[receiver]
    methods = methods.reject { |name| NOT_ITS_OWN[receiver].call(object, name) } if NOT_ITS_OWN[receiver]
    internal = INTERNAL[receiver] || {}
    (methods - documented[receiver] - internal.keys).each { |name| ZIF::Log.info("UNDOCUMENTED #{receiver} #{name}") }
    (documented[receiver] - methods).each { |name| ZIF::Log.info("NO SUCH METHOD #{receiver} #{name}") if object.is_a?(Module) && !object.respond_to?(name) }
    ZIF::Log.info("CHECKED #{receiver} #{methods.length}")
  end
  $zif.request_quit
end
'''


class Reference(unittest.TestCase):
    def test_every_ruby_example_runs_and_an_error_example_raises_its_error(self):
        result, ws = run_game({"app/main.rb": EXAMPLES_GAME, "metadata/game_metadata.txt": METADATA}, timeout=120)
        self.addCleanup(ws.cleanup)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        out = result.stdout
        self.assertIn("EXAMPLES DONE", out, out[-3000:])
        total = int(out.split("EXAMPLES ", 1)[1].split("\n", 1)[0])
        outcomes = [line.split("EXAMPLE ", 1)[1] for line in out.splitlines() if "] EXAMPLE " in line]
        self.assertEqual(len(outcomes), total, "every example reports")
        failed = [outcome for outcome in outcomes if not outcome.endswith("=> OK")]
        self.assertEqual(failed, [], "\n".join(failed))

    def test_every_public_method_of_the_documented_objects_has_an_entry_or_a_reason(self):
        for receiver, methods in INTERNAL.items():
            for name, reason in methods.items():
                self.assertTrue(reason.strip(), f"{receiver} {name} needs a reason")
        ruby_internal = "{" + ", ".join(
            f'"{receiver}" => {{' + ", ".join(f'"{name}" => true' for name in methods) + "}"
            for receiver, methods in INTERNAL.items()) + "}"
        for owner, reason in INTERNAL_MODULES.items():
            self.assertTrue(reason.strip(), f"{owner} needs a reason")
        ruby_modules = "{" + ", ".join(f'"{owner}" => true' for owner in INTERNAL_MODULES) + "}"
        result, ws = run_game({"app/main.rb": COMPLETENESS_GAME % (ruby_internal, ruby_modules)}, timeout=60)
        self.addCleanup(ws.cleanup)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        out = result.stdout
        for receiver in INTERNAL:
            self.assertIn(f"CHECKED {receiver} ", out, out[-3000:])
        missing = [line.split("] ", 1)[1] for line in out.splitlines() if "] UNDOCUMENTED " in line or "] NO SUCH METHOD " in line]
        self.assertEqual(missing, [], "\n".join(missing))


if __name__ == "__main__":
    unittest.main()
