# Reference entries: the runtime object's services for games ($zif).
ZIF::Docs.module_eval do
  entry "$zif", "$zif.args", "The args of the running game, the same object `tick` receives (also `$zif.audio` for args.audio).",
        answers: "the ZIF::Args", also: %w[audio], example: <<~RUBY
          $zif.args.equal?(args) # => true
        RUBY
  entry "$zif", "$zif.quit_requested?", "True once `request_quit` was called this run.", answers: "true or false", example: <<~RUBY
          $zif.quit_requested? # => false
        RUBY
  entry "$zif", "$zif.reset_next_tick", "Starts the game over like `reset`, but at the start of the next tick rather than now.",
        takes: "seed: (optional) the random seed to start with", example: <<~RUBY
          $zif.reset_next_tick if args.inputs.keyboard.key_down.r
        RUBY
  entry "$zif", "$zif.pause!", "Stops calling the game's tick (the console and the dev server go on); `unpause!` resumes, `paused?` (also `paused`) tells.",
        answers: "pause!/unpause!: nil; paused?: true or false", also: %w[unpause! paused? paused paused=], example: <<~RUBY
          $zif.paused? # => false
        RUBY
  entry "$zif", "$zif.slowmo!(factor)", "Runs the game's tick only every factor-th frame, to watch it slowly; `slowmo!(1)` is normal speed.",
        takes: "an Integer factor", example: <<~RUBY
          $zif.slowmo!(4) if args.inputs.keyboard.key_down.m
        RUBY
  entry "$zif", "$zif.schedule_callback(tick, &block)", "Runs a block at the start of a later tick (as Kernel.tick_count counts).",
        takes: "a tick number and a block", answers: "the block", errors: "a tick that already has a callback raises; clear `scheduled_callbacks` first",
        also: %w[scheduled_callbacks scheduled_callbacks=], example: <<~RUBY
          $zif.schedule_callback(Kernel.tick_count + 600) { $zif.notify!("ten seconds later") } if args.tick_count == 1
        RUBY
  entry "$zif", "$zif.inside_tick?", "True while the game's tick runs (some calls are only allowed outside it).",
        answers: "true or false", example: <<~RUBY
          $zif.inside_tick? # => true
        RUBY
  entry "$zif", "$zif.logical_width", "The canvas in logical units (`logical_width`, `logical_height`: 1280x720, or 720x1280 in portrait), the window in pixels (`device_width`, `device_height`) and the `orientation` (:landscape or :portrait).",
        answers: "numbers; orientation a Symbol", also: %w[logical_height device_width device_height orientation], example: <<~RUBY
          $zif.logical_width # => 1280
        RUBY
  entry "$zif", "$zif.toast(id, *messages)", "Shows messages in the console once per id until the next reload, and opens it (development builds).",
        takes: "an id Symbol and Strings", example: <<~RUBY
          $zif.toast(:welcome, "Press the backtick key for the console.")
        RUBY
  entry "$zif", "$zif.notify(message, duration = 300)", "The same banner as `notify!`; `notify_extended!(message:, duration:, env: :prod, overwrite:)` also shows in a shipped game or repeats a message, `notify_subdued!` shows only the icon for a second.",
        takes: "a String and ticks", also: %w[notify_extended! notify_subdued!], example: <<~RUBY
          $zif.notify_extended!(message: "Saved", duration: 120, env: :prod)
        RUBY
  entry "$zif", "$zif.disable_controller_config!", "Never shows the controller configuration screen for an unknown joystick; `enable_controller_config!` allows it again (controller.config_ui says when).",
        also: %w[enable_controller_config!], example: <<~RUBY
          $zif.disable_controller_config!
          $zif.enable_controller_config!
        RUBY
  entry "$zif", "$zif.test_controllers", "Virtual game controllers for tests (development builds): `attach(vendor:, product:)` plugs one in, with `press(:a)`, `release(:a)`, `axis(:left_x, value)` and `detach`; `attach_joystick(...)` a joystick no database knows.",
        answers: "the ZIF::TestControllers", errors: "raises in a production build", example: <<~RUBY
          pads = $zif.test_controllers
        RUBY
  entry "$zif", "$zif.calcspritebox(path)", "The size of an image of the game.", takes: "a path", answers: "[w, h], or nil when it cannot be read", example: <<~RUBY
          $zif.calcspritebox("sprites/none.png") # => nil
        RUBY
  entry "$zif", "$zif.load_image(path)", "An image's pixels: `load_image` answers [pixels, w, h], `get_pixels` { pixels:, w:, h: }; each pixel one Integer with red in the lowest byte and alpha in the highest.",
        takes: "a path", answers: "as above; nil (get_pixels: nil values) when it cannot be read", also: %w[get_pixels], example: <<~RUBY
          $zif.get_pixels("sprites/none.png") # => { pixels: nil, w: nil, h: nil }
        RUBY
  entry "$zif", "$zif.reset_sprite(path)", "Forgets a loaded image so the next draw reads the file again; `reset_sprites(directory:)` does it for every PNG under a directory (sprites by default).",
        takes: "a path; directory: (optional)", also: %w[reset_sprites], example: <<~RUBY
          $zif.reset_sprite("sprites/ship.png")
        RUBY
  entry "$zif", "$zif.take_screenshot", "True when this frame has screenshots to write (see args.outputs.screenshots).",
        answers: "true or false", example: <<~RUBY
          $zif.take_screenshot # => false
        RUBY
  entry "$zif", "$zif.set_cursor(path, hot_x = 0, hot_y = 0)", "The mouse cursor: an image of the game (`set_cursor`), one of the system's (`set_system_cursor(\"hand\")`), `show_cursor`, `hide_cursor`, `cursor_shown?`; `set_mouse_grab(true)` keeps the mouse in the window (`mouse_grab` tells).",
        takes: "a path and the hot spot; a system cursor name; true/false", answers: "nil; cursor_shown? true or false",
        also: %w[set_system_cursor show_cursor hide_cursor cursor_shown? set_mouse_grab mouse_grab], example: <<~RUBY
          $zif.show_cursor
          $zif.cursor_shown? # => true
        RUBY
  entry "$zif", "$zif.set_window_fullscreen(enable = true)", "Switches between fullscreen and a window (`window_fullscreen?` tells); `set_window_scale(scale)` sizes the window to a multiple of the canvas.",
        takes: "true or false; a scale", answers: "nil; window_fullscreen? true or false (nil before the game set it)", also: %w[window_fullscreen? set_window_scale], example: <<~RUBY
          $zif.window_fullscreen? # => nil
        RUBY
  entry "$zif", "$zif.openurl(url)", "Opens an address in the desktop's own application; `open_path(path)` a file or folder of the game, `open_game_dir` the game directory, `open_docs` the docs (development builds). The opener gets the address as its one argument, never through a shell.",
        takes: "a String", also: %w[open_path open_game_dir open_docs], example: <<~RUBY
          $zif.open_game_dir if args.inputs.keyboard.key_down.o && args.inputs.keyboard.key_held.control
        RUBY
  entry "$zif", "$zif.get_game_id", "The gameid of metadata/game_metadata.txt (hello-SDL without one); `get_game_dir_url` the game directory as a file:// address, `get_relative_game_dir` as a path in the game's search path.",
        answers: "a String", also: %w[get_game_dir_url get_relative_game_dir], example: <<~RUBY
          $zif.get_game_id
        RUBY
  entry "$zif", "$zif.save_state", "Saves the whole args.state as game_state.txt (and a time-stamped copy) in the game directory (the per-user data directory in a shipped game); `load_state` reads game_state.txt back into args.state.",
        answers: "true when both were written; load_state the state or nil", also: %w[load_state], example: <<~RUBY
          $zif.save_state if args.inputs.keyboard.key_down.s && args.inputs.keyboard.key_held.control
        RUBY
  entry "$zif", "$zif.queue_sound(path)", "Older sound calls that become args.audio entries: `queue_sound` plays once, `queue_music(path, repeat = true)` loops, `stop_music` stops the music.",
        takes: "a path", also: %w[queue_music stop_music], example: <<~RUBY
          $zif.queue_sound("sounds/blip.wav") if args.inputs.keyboard.key_down.b
        RUBY
  entry "$zif", "$zif.log_level", "Whether `$zif.log` writes (:on) or not (:off); `log_level=` sets it, `log_levels` lists the choices.",
        answers: ":on or :off", also: %w[log_level= log_levels], example: <<~RUBY
          $zif.log_level # => :on
        RUBY
  entry "$zif", "$zif.version", "The engine's version, as `quartzvale --version` prints it.", answers: "a String", example: <<~RUBY
          $zif.version
        RUBY
  entry "$zif", "$zif.seed", "The random seed the game started with (set_rng sets it).", answers: "an Integer", example: <<~RUBY
          $zif.seed
        RUBY
  entry "$zif", "$zif.register_cvar(name, description, type, default)", "Registers a console variable of the game's own, set like the engine's (files, --set) and read with `$zif.ffi_misc.cvar_get`.",
        takes: "a name, a description, :string/:int/:uint/:float/:bool, a default", answers: "true when registered", example: <<~RUBY
          $zif.register_cvar("mygame.difficulty", "How hard the game is", :int, 1)
        RUBY
  entry "$zif", "$zif.tests", "The game's test runner, as `--test FILE` uses it: `test_...(args, assert)` methods run against fresh args.",
        answers: "the ZIF::Tests", example: <<~RUBY
          $zif.tests
        RUBY
  entry "$zif", "$zif.console", "The developer console (development builds): `show`, `hide`, `log`; most games use `$zif.show_console` and friends.",
        answers: "the ZIF::Console", example: <<~RUBY
          $zif.console.hide
          $zif.console.visible? # => false
        RUBY
  entry "$zif", "$zif.platform", "The platform's name (\"Linux\"), as `platform?` compares it; `platform_mappings` lists the families each platform belongs to.",
        answers: "a String", also: %w[platform_mappings], example: <<~RUBY
          $zif.platform # => "Linux"
        RUBY
  entry "$zif", "$zif.production", "The same as `production?`.", answers: "true or false", example: <<~RUBY
          $zif.production # => false
        RUBY
  entry "$zif", "$zif.disable_nil_punning!", "Makes nil an ordinary nil again (by default `args.state.enemy.hp` answers nil even when enemy was never set); `enable_nil_punning!` (also `disable_nil_coersion!` to turn it off) — call them outside tick, at the top of main.rb.",
        errors: "called inside tick raises RuntimeError explaining where to call it", raises: "RuntimeError",
        also: %w[enable_nil_punning! disable_nil_coersion!], example: <<~RUBY
          $zif.disable_nil_punning! # inside tick: refused
        RUBY
  entry "$zif", "$zif.exec(command)", "Refused: games cannot run shell commands (also `system`).", errors: "always raises RuntimeError",
        raises: "RuntimeError", also: %w[system], example: <<~RUBY
          $zif.exec("ls")
        RUBY
  entry "$zif", "$zif.ffi_misc", "The native modules behind $zif's calls (`ffi_misc`, `ffi_file`, `ffi_draw`, `ffi_mrb`); games use $zif's own calls, except `ffi_misc.cvar_get` for console variables.",
        answers: "the native module", also: %w[ffi_file ffi_draw ffi_mrb], example: <<~RUBY
          $zif.ffi_misc.cvar_get("renderer.vsync") # => true
        RUBY
  entry "$zif", "$zif.recording", "The input recorder, the same as `$recording` (see the recording section); `start_recording(seed)`, `stop_recording(file)`, `cancel_recording`, `start_replay(file, speed:)`, `stop_replay` and `reset_and_replay(file, speed:)` do what its calls and $replay do, `replay_command_line(file)` is the command line that replays a file.",
        answers: "the ZIF::Recording", also: %w[start_recording stop_recording cancel_recording start_replay stop_replay reset_and_replay replay_command_line],
        example: <<~RUBY
          $zif.recording.equal?($recording) # => true
          $zif.replay_command_line("replay.txt")
        RUBY
  entry "$zif", "$zif.current_framerate", "The frames per second of the last second.", answers: "a number", example: <<~RUBY
          args.outputs.debug << { x: 1200, y: 710, text: $zif.current_framerate.to_i.to_s }
        RUBY
end
