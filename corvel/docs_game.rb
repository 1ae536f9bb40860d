# Reference entries: args, outputs, inputs, state and audio.
ZIF::Docs.module_eval do
  entry "args", "args", "Everything a tick needs, handed to `tick(args)` each frame (60 per second); the same object every frame.",
        takes: "nothing (the engine calls `tick(args)`)", answers: "a ZIF::Args", example: <<~RUBY
          def tick(args)
            args.outputs.labels << { x: 10, y: 710, text: "Hello" }
          end
        RUBY
  entry "args", "args.tick_count", "The number of ticks since the game started (0 on the first); `$zif.reset` starts it again.",
        answers: "an Integer", also: %w[tick_count=], example: <<~RUBY
          args.outputs.labels << { x: 10, y: 30, text: "tick \#{args.tick_count}" }
        RUBY
  entry "args", "args.state", "The game's memory, kept across ticks and hot reloads (see the state section).",
        answers: "the state entity", also: %w[state=], example: <<~RUBY
          args.state.score ||= 0
        RUBY
  entry "args", "args.temp_state", "Scratch memory like `args.state`, for values the game does not want saved with its state.",
        answers: "an entity", also: %w[temp_state=], example: <<~RUBY
          args.temp_state.hovered = args.inputs.mouse.x > 640
        RUBY
  entry "args", "args.inputs", "This frame's input (see the inputs section); `args.keyboard`, `args.mouse` and `args.controller_one` .. `controller_four` are shortcuts to its parts.",
        answers: "a ZIF::Inputs", also: %w[inputs= keyboard mouse controller_one controller_two controller_three controller_four], example: <<~RUBY
          args.keyboard.equal?(args.inputs.keyboard) # => true
        RUBY
  entry "args", "args.outputs", "What the game draws this frame (see the outputs section); `args.solids`, `args.sprites`, `args.labels`, `args.lines`, `args.borders`, `args.primitives` and their `static_` twins are shortcuts to its collections.",
        answers: "a ZIF::Outputs, the screen's pass", also: %w[outputs= solids sprites labels lines borders primitives static_solids static_sprites static_labels static_lines static_borders static_primitives],
        example: <<~RUBY
          args.sprites << { x: 0, y: 0, w: 32, h: 32, path: "sprites/ship.png" } # the same as args.outputs.sprites <<
        RUBY
  entry "args", "args.audio", "The sounds playing, by a key the game chooses (see the audio section).",
        answers: "a Hash", also: %w[audio=], example: <<~RUBY
          args.audio[:blip] = { input: "sounds/blip.wav" }
        RUBY
  entry "args", "args.grid", "The logical screen: 1280x720 (720x1280 in portrait), origin at the bottom left, and the window it is scaled into.",
        answers: "a ZIF::Grid: w, h, left, right, top, bottom, center_x, center_y, rect, and origin_center! / origin_bottom_left! to move the origin",
        also: %w[grid=], example: <<~RUBY
          args.grid.w # => 1280
        RUBY
  entry "args", "args.render_target(name)", "An off-screen canvas, drawn later as a sprite with `path: name`. `args.render_targets` holds them by name; `clear_render_targets` (or `render_targets_clear`) forgets them all; `render_targets_render_at` is the Hash of ticks at which each was last drawn.",
        takes: "name: a Symbol or String", answers: "a ZIF::Outputs for that target (the same one all frame)",
        also: %w[render_targets clear_render_targets render_targets_clear render_targets_render_at render_targets_render_at= passes passes=],
        example: <<~RUBY
          rt = args.render_target(:sky)
          rt.w = 16
          rt.h = 720
          args.outputs.sprites << { x: 0, y: 0, w: 1280, h: 720, path: :sky }
        RUBY
  entry "args", "args.pixel_array(name)", "A grid of pixels the game writes itself, drawn as a sprite with `path: name`; `args.pixel_arrays` holds them, `clear_pixel_arrays` (or `pixel_arrays_clear`) forgets them.",
        takes: "name: a Symbol or String", answers: "a ZIF::PixelArray with w, h and pixels (Integers 0xAABBGGRR)",
        also: %w[pixel_arrays clear_pixel_arrays pixel_arrays_clear], example: <<~RUBY
          pa = args.pixel_array(:dot)
          pa.w = 1
          pa.h = 1
          pa.pixels = [0xFF0000FF]
          args.outputs.sprites << { x: 10, y: 10, w: 50, h: 50, path: :dot }
        RUBY
  entry "args", "args.click", "The point of this tick's mouse click, or nil; `args.click_at` is the tick it happened at.",
        answers: "a Hash with x, y, w: 0, h: 0, or nil", also: %w[click_at], example: <<~RUBY
          args.outputs.labels << { x: 10, y: 60, text: "clicked" } if args.click
        RUBY
  entry "args", "args.geometry", "The geometry helpers, the same module as the top-level `Geometry` (see the geometry section).",
        answers: "ZIF::Geometry", example: <<~RUBY
          args.geometry.distance({ x: 0, y: 0 }, { x: 3, y: 4 }) # => 5.0
        RUBY
  entry "args", "args.easing", "The easing functions (see the easing section).", answers: "ZIF::Easing", example: <<~RUBY
          args.easing.ease(0, args.tick_count, 60, :smooth_stop_quad)
        RUBY
  entry "args", "args.layout", "A grid of cells for laying out menus (see the layout section).", answers: "a ZIF::Layout", example: <<~RUBY
          args.layout.rect(row: 0, col: 0, w: 4, h: 2)
        RUBY
  entry "args", "args.fn", "The nil-tolerant helpers: `Fn.add(1, nil, 2)` is 3.", answers: "ZIF::Fn", example: <<~RUBY
          args.fn.add(1, nil, 2) # => 3
        RUBY
  entry "args", "args.wizards", "Tools for shipping the game (see the wizards section); the same object as `$wizards`.",
        answers: "a ZIF::Wizards", example: <<~RUBY
          args.wizards.equal?($wizards) # => true
        RUBY
  entry "args", "args.zif", "The runtime object, the same as `$zif` (also `args.runtime`).", answers: "the ZIF::Runtime",
        also: %w[runtime runtime=], example: <<~RUBY
          args.zif.equal?($zif) # => true
        RUBY
  entry "args", "args.recording", "The input recorder, the same as `$recording` (see the recording section).",
        answers: "the ZIF::Recording", also: %w[recording=], example: <<~RUBY
          args.recording.is_recording? # => false
        RUBY
  entry "args", "args.cvars", "A Hash the game may use for its own settings; the engine's console variables are read with `$zif.ffi_misc.cvar_get`.",
        answers: "a Hash", also: %w[cvars=], example: <<~RUBY
          args.cvars[:difficulty] ||= :easy
        RUBY
  entry "args", "args.events", "What happened to the window this frame: `resize_occurred` is true on the frame the window changed size.",
        answers: "a Hash", also: %w[events=], example: <<~RUBY
          args.events[:resize_occurred] # => false
        RUBY
  entry "args", "args.destructure", "The main parts at once, for a parallel assignment.",
        answers: "[grid, inputs, state, outputs, runtime, passes]", example: <<~RUBY
          grid, inputs, state, outputs = args.destructure
        RUBY
  entry "args", "args.reset", "Empties the outputs and the audio and restarts the tick count from now; the state is kept (`$zif.reset` starts the whole game over).",
        example: <<~RUBY
          args.reset if args.inputs.keyboard.key_down.backspace
        RUBY

  entry "outputs", "args.outputs.sprites", "Images drawn this frame, in order: x, y, w, h, path, and optionally angle, a (alpha), r, g, b, flip_horizontally, anchor_x, anchor_y, source_x/y/w/h. A missing image shows as a checkerboard, named once in the log.",
        takes: "Hashes, Arrays or objects pushed with `<<`", answers: "the collection", also: %w[sprites=],
        example: <<~RUBY
          args.outputs.sprites << { x: 100, y: 100, w: 64, h: 64, path: "sprites/ship.png", angle: 45 }
        RUBY
  entry "outputs", "args.outputs.solids", "Filled rectangles: x, y, w, h, r, g, b, a. Drawn before sprites, so a sprite covers them.",
        takes: "Hashes, Arrays or objects pushed with `<<`", answers: "the collection", also: %w[solids=], example: <<~RUBY
          args.outputs.solids << { x: 0, y: 0, w: 100, h: 50, r: 255, g: 0, b: 0 }
        RUBY
  entry "outputs", "args.outputs.borders", "Rectangle outlines: x, y, w, h, r, g, b, a.", takes: "Hashes, Arrays or objects",
        answers: "the collection", also: %w[borders=], example: <<~RUBY
          args.outputs.borders << { x: 10, y: 10, w: 200, h: 40, r: 255, g: 255, b: 255 }
        RUBY
  entry "outputs", "args.outputs.lines", "Lines from x, y to x2, y2 with r, g, b, a.", takes: "Hashes, Arrays or objects",
        answers: "the collection", also: %w[lines=], example: <<~RUBY
          args.outputs.lines << { x: 0, y: 0, x2: 1280, y2: 720, r: 255 }
        RUBY
  entry "outputs", "args.outputs.labels", "Text: x, y, text, size_enum (or size_px), alignment_enum (0 left, 1 centre, 2 right), r, g, b, a, font.",
        takes: "Hashes, Arrays or objects", answers: "the collection", also: %w[labels=], example: <<~RUBY
          args.outputs.labels << { x: 640, y: 360, text: "Game Over", size_enum: 10, alignment_enum: 1 }
        RUBY
  entry "outputs", "args.outputs.primitives", "Any mix of the above, told apart by `primitive_marker` (:sprite, :solid, :label, :border, :line), drawn in push order after solids and sprites (before labels, lines and borders): the place for a HUD panel over the scene.",
        takes: "Hashes or objects with a primitive_marker", answers: "the collection", also: %w[primitives=], example: <<~RUBY
          args.outputs.primitives << { x: 0, y: 680, w: 1280, h: 40, r: 0, g: 0, b: 0, a: 160, primitive_marker: :solid }
        RUBY
  entry "outputs", "args.outputs.static_sprites", "The `static_` twins (`static_solids`, `static_sprites`, `static_labels`, `static_lines`, `static_borders`, `static_primitives`, `static_debug`) keep what is pushed into them from frame to frame until the game clears them; each is drawn right after its per-frame collection.",
        takes: "what the per-frame collection takes", answers: "the collection",
        also: %w[static_sprites= static_solids static_solids= static_labels static_labels= static_lines static_lines= static_borders static_borders= static_primitives static_primitives= static_debug],
        example: <<~RUBY
          args.outputs.static_solids << { x: 0, y: 0, w: 1280, h: 100, r: 20, g: 80, b: 20 } if args.tick_count == 0
        RUBY
  entry "outputs", "args.outputs.background_color", "The colour the frame is cleared to; it returns to the default each frame unless set again.",
        takes: "[r, g, b] or [r, g, b, a] (0..255) when set", answers: "the colour as an Array", also: %w[background_color= static_background_color static_background_color=],
        errors: "a colour that is not 3 or 4 numbers raises with the value shown", example: <<~RUBY
          args.outputs.background_color = [12, 14, 40]
        RUBY
  entry "outputs", "args.outputs[name]", "A render target by name, the same as `args.render_target(name)`; `transient!` skips keeping it between frames. Each frame it starts transparent (or in its `background_color`); drawn as a sprite it shows what its contents would show drawn straight onto the screen, translucent ones included.",
        takes: "name: a Symbol or String", answers: "a ZIF::Outputs", also: %w[[] transient! transient transient= target target= target_name w w= h h= width width= height height= clear_before_render clear_before_render= clear_render_targets render_targets_clear],
        example: <<~RUBY
          args.outputs[:map].solids << { x: 0, y: 0, w: 8, h: 8, r: 255 }
        RUBY
  entry "outputs", "args.outputs.debug", "Primitives drawn only in development builds, above everything.",
        takes: "any primitive", answers: "the collection", example: <<~RUBY
          ship = { x: 10, y: 20 }
          args.outputs.debug << { x: 10, y: 20, text: "ship at \#{ship[:x]}" }
        RUBY
  entry "outputs", "args.outputs.screenshots", "Writes a PNG of a part of the screen at the end of the frame, under the game directory (from the second tick on: `can_screenshot?`).",
        takes: "{ x:, y:, w:, h:, path: } and optionally r, g, b, a: the colour that counts as transparent", answers: "the collection",
        also: %w[can_screenshot?], example: <<~RUBY
          args.outputs.screenshots << { x: 0, y: 0, w: 1280, h: 720, path: "shot.png" } if args.inputs.keyboard.key_down.p
        RUBY
  entry "outputs", "args.outputs.sounds", "One-shot sounds: each pushed path plays once (.ogg and .mp3 loop as music); they become `args.audio` entries.",
        takes: "a path String", answers: "the Array", also: %w[sounds=], example: <<~RUBY
          args.outputs.sounds << "sounds/blip.wav"
        RUBY
  entry "outputs", "args.outputs.clear", "Empties every collection of the pass, the static ones too; `clear_non_static` empties only the per-frame ones (the engine does that after every frame).",
        also: %w[clear_non_static], example: <<~RUBY
          args.outputs.clear if args.inputs.keyboard.key_down.c
        RUBY

  entry "inputs", "args.inputs.left_right", "-1, 0 or 1 from the arrow keys, WASD or the first controller's stick and d-pad; `up_down` likewise for up and down.",
        answers: "-1, 0 or 1", also: %w[up_down], example: <<~RUBY
          player = { x: 100, y: 100 }
          player[:x] += args.inputs.left_right * 5
          player[:y] += args.inputs.up_down * 5
        RUBY
  entry "inputs", "args.inputs.up", "True while up (the arrow key, W, or the first controller) is held; `down`, `left` and `right` likewise.",
        answers: "true or false/nil", also: %w[down left right], example: <<~RUBY
          args.outputs.labels << { x: 10, y: 100, text: "up!" } if args.inputs.up
        RUBY
  entry "inputs", "args.inputs.directional_vector", "The held direction as a unit vector, from the keyboard or else the first controller; `directional_angle` is its angle in degrees.",
        answers: "{ x:, y: } or nil when nothing is held", also: %w[directional_angle], example: <<~RUBY
          vector = args.inputs.directional_vector
          args.outputs.labels << { x: 10, y: 120, text: "moving" } if vector
        RUBY
  entry "inputs", "args.inputs.keyboard", "The keyboard. `key_down.space` is true on the tick a key went down, `key_held` while held, `key_up` on release; keys are named by their letters, digits and names (space, enter, escape, left_arrow, f1, ...). Also `args.keyboard`.",
        answers: "a ZIF::Keyboard", example: <<~RUBY
          args.state.jumps ||= 0
          args.state.jumps += 1 if args.inputs.keyboard.key_down.space
        RUBY
  entry "inputs", "args.inputs.mouse", "The mouse: x, y, click (a point or nil on the tick of a click), button_left, button_right, wheel (nil or { x:, y: }), moved, and `inside_rect?(rect)`. Also `args.mouse`.",
        answers: "a ZIF::Mouse", example: <<~RUBY
          args.outputs.sprites << { x: args.inputs.mouse.x, y: args.inputs.mouse.y, w: 8, h: 8, path: "sprites/star.png" }
        RUBY
  entry "inputs", "args.inputs.controller_one", "The first game controller: key_down.a, key_held.start, left_analog_x_perc, connected, and the rest of its keys; `controller_two` .. `controller_four` and `controllers` (all four) likewise.",
        answers: "a ZIF::Controller", also: %w[controller_two controller_three controller_four controllers], example: <<~RUBY
          args.outputs.labels << { x: 10, y: 140, text: "paused" } if args.inputs.controller_one.key_down.start
        RUBY
  entry "inputs", "args.inputs.click", "The point of this tick's mouse click, or nil.", answers: "{ x:, y:, w: 0, h: 0 } or nil",
        example: <<~RUBY
          click = args.inputs.click
          args.outputs.solids << { x: click[:x], y: click[:y], w: 4, h: 4 } if click
        RUBY
  entry "inputs", "args.inputs.text", "Characters typed this tick, as an Array of Strings.", answers: "an Array of Strings",
        also: %w[text=], example: <<~RUBY
          args.state.name ||= ""
          args.state.name += args.inputs.text.join
        RUBY
  entry "inputs", "args.inputs.touch", "The fingers on a touch screen by id; `finger_one` and `finger_two` (also `finger_left`, `finger_right`) are the first two, each with x, y and `inside_rect?`.",
        answers: "a Hash of fingers; each finger_ is one or nil", also: %w[finger_one finger_one= finger_two finger_two= finger_left finger_left= finger_right finger_right=],
        example: <<~RUBY
          args.outputs.labels << { x: 10, y: 160, text: "touched" } if args.inputs.finger_one
        RUBY
  entry "inputs", "args.inputs.http_requests", "The requests the game's HTTP server received since the last tick (see the http section). Each answers `method`, `uri`, `headers`, `header(name)`, `body`, `address`, and is answered once with `respond(status, body, headers)`; what the game leaves unanswered goes to the development routes (404 in a production build).",
        answers: "an Array of requests", also: %w[http_requests=], example: <<~RUBY
          args.inputs.http_requests.each do |req|
            req.respond(200, "pong", { "Content-Type" => "text/plain" }) if req.uri == "/ping"
          end
        RUBY
  entry "inputs", "args.inputs.headset", "The pose of a VR headset: position and orientation, each { x:, y:, z: } (zeros without one).",
        answers: "a Hash", also: %w[headset=], example: <<~RUBY
          args.inputs.headset[:position][:x] # => 0
        RUBY
  entry "inputs", "args.inputs.history", "What the recorder keeps of earlier input, for the game's own use; nil until the game sets it.",
        answers: "whatever the game stored", also: %w[history=], example: <<~RUBY
          args.inputs.history ||= []
        RUBY
  entry "inputs", "args.inputs.clear", "Forgets this frame's input (keys, clicks, touches, text, requests), as the engine does after every tick.",
        example: <<~RUBY
          args.inputs.clear if args.state.menu_open
        RUBY

  entry "state", "args.state", "The game's memory, kept across ticks and hot reloads. Any name can be set, also one Ruby or the engine uses elsewhere (log, puts, format); unset names answer nil. The names of an entity's own methods (to_s, as_hash, class, ...) are refused.",
        answers: "an entity (ZIF::OpenEntity)", errors: "setting a name the entity itself uses raises with the name", example: <<~RUBY
          args.state.score ||= 0
          args.state.score += 1
        RUBY
  entry "state", "args.state.new_entity(type, values)", "A new entity of a type, with an id and the tick it was made at; its values read and write like state.",
        takes: "type: a Symbol; values: a Hash (optional); a block may fill it", answers: "the entity (entity_id, entity_type, created_at)",
        example: <<~RUBY
          enemy = args.state.new_entity(:enemy, x: 10, y: 20)
          enemy.x += 1
        RUBY
  entry "state", "args.state.to_s = 1", "Setting a name the entity itself answers is refused, so state never hides a method.",
        errors: "raises with the name and the reason", raises: "RuntimeError", example: <<~RUBY
          args.state.to_s = 1
        RUBY
  entry "state", "$zif.serialize_state(file, state)", "Saves a state (or part of one) as text: with a file name into the game directory while developing (the per-user data directory in a shipped game); with the state alone, answers the text.",
        takes: "file: a path (optional); state: an entity or Hash", answers: "the text, or nil when it could not be written",
        example: <<~RUBY
          $zif.serialize_state("save.txt", args.state)
        RUBY
  entry "state", "$zif.deserialize_state(file)", "Reads back what serialize_state wrote, from a file (searched in the per-user data directory of a shipped game, the game directory and the installation directory) or from the text itself.",
        takes: "a file name or the saved text", answers: "an entity, or nil when there is no such file", example: <<~RUBY
          saved = $zif.deserialize_state("save.txt")
        RUBY
  entry "state", "$zif.reset", "Starts the game over: an empty state, empty outputs and audio, tick_count 0 on the next tick.", example: <<~RUBY
          $zif.reset if args.inputs.keyboard.key_down.r
        RUBY

  entry "audio", "args.audio", "Sounds by a key of your choosing: an entry starts its sound (input, gain, pitch, looping, paused, x, y, playtime); a finished sound removes its own entry; deleting an entry stops it. `input` is a WAV, Ogg Vorbis or MP3 file, or [channels, rate, samples or a callable].",
        takes: "entries of { input:, gain: 1.0, pitch: 1.0, looping: false, paused: false }", answers: "the Hash; a started entry gains cptr and length",
        errors: "an entry that cannot play is removed in the frame it appears, with the reason in the log", example: <<~RUBY
          args.audio[:music] ||= { input: "sounds/music.ogg", looping: true, gain: 0.5 }
          args.audio[:blip] = { input: "sounds/blip.wav" }
        RUBY
end
