# Reference entries: the keyboard, the mouse and the game controllers, call by call.
ZIF::Docs.module_eval do
  mouse = "args.inputs.mouse"
  entry "inputs", "#{mouse}.x", "Where the mouse is, in canvas units (origin bottom left); `previous_x`, `previous_y` where it was last frame, `relative_x`, `relative_y` how far it moved (also while the mouse is grabbed).",
        answers: "numbers", also: %w[y previous_x previous_y relative_x relative_y], example: <<~RUBY
          args.outputs.solids << { x: args.inputs.mouse.x, y: args.inputs.mouse.y, w: 4, h: 4 }
        RUBY
  entry "inputs", "#{mouse}.click", "The point clicked this tick (also `down`), or nil; `click_at` its tick, `previous_click` the click before, `up` the point a button went up at this tick (`up_at` its tick), `moved` true on a tick the mouse moved (`moved_at` its tick); the `global_` twins count ticks of the whole run.",
        answers: "a point with x, y, created_at, or nil; ticks as Integers",
        also: %w[down click_at previous_click up up_at moved moved_at global_click_at global_up_at global_moved_at], example: <<~RUBY
          args.state.last_click = args.inputs.mouse.click.point if args.inputs.mouse.click
        RUBY
  entry "inputs", "#{mouse}.held", "True while a button is held down after its click; `held_at` (and `global_held_at`) the tick holding began.",
        answers: "true or false; a tick or nil", also: %w[held_at global_held_at], example: <<~RUBY
          args.outputs.labels << { x: 10, y: 220, text: "dragging" } if args.inputs.mouse.held
        RUBY
  entry "inputs", "#{mouse}.button_left", "True while that button is down: `button_left`, `button_middle`, `button_right`, `button_x1`, `button_x2`; `button_bits` all of them as bits (1 left, 2 middle, 4 right, 8 x1, 16 x2).",
        answers: "true or false; an Integer", also: %w[button_middle button_right button_x1 button_x2 button_bits], example: <<~RUBY
          args.outputs.labels << { x: 10, y: 240, text: "right button" } if args.inputs.mouse.button_right
        RUBY
  entry "inputs", "#{mouse}.wheel", "How far the wheel turned this tick, or nil when it did not.", answers: "{ x:, y: } or nil", example: <<~RUBY
          args.state.zoom = (args.state.zoom || 1) + args.inputs.mouse.wheel[:y] * 0.1 if args.inputs.mouse.wheel
        RUBY
  entry "inputs", "#{mouse}.point", "The mouse as a point (also `position`) or as a zero-sized rect (`rect`), for the geometry calls; it answers `inside_rect?(rect)`, `intersect_rect?(rect)`, `inside_circle?(centre, radius)` and `point_inside_circle?(centre, radius)` itself.",
        answers: "{ x:, y:, w: 0, h: 0 }; true or false", also: %w[position rect inside_rect? intersect_rect? inside_circle? point_inside_circle?],
        example: <<~RUBY
          button = { x: 100, y: 100, w: 200, h: 50 }
          hovered = args.inputs.mouse.inside_rect?(button)
        RUBY
  entry "inputs", "#{mouse}.has_focus", "True while the mouse is over the window; `active` true on a tick the mouse was used (moved, clicked or turned).",
        answers: "true or false", also: %w[active], example: <<~RUBY
          args.inputs.mouse.has_focus
        RUBY
  entry "inputs", "#{mouse}.clear", "Forgets this tick's click, release, motion and wheel, as the engine does after every tick.", example: <<~RUBY
          args.inputs.mouse.clear if args.state.ignore_mouse
        RUBY

  keyboard = "args.inputs.keyboard"
  keys = ZIF::KeyboardKeys::NAMES.map(&:to_s)
  entry "inputs", "#{keyboard}.key_down", "The keys by name, each a set answering true (or the tick it happened) or false: `key_down` (went down this tick), `key_held` (held since an earlier tick), `key_up` (released this tick). `key` (also `keys`) lists them: { down:, held:, down_or_held:, up: }.",
        answers: "a key set; each name true/a tick or false/nil", also: %w[key_held key_up key keys], example: <<~RUBY
          args.state.paused = !args.state.paused if args.inputs.keyboard.key_down.escape
          args.inputs.keyboard.keys[:down_or_held] # => []
        RUBY
  entry "inputs", "#{keyboard}.space", "Each key name asked of the keyboard itself is true while the key is down or held; `ctrl_` before a name is true when it went down with control held; `left`, `right`, `up`, `down` also count A, D, W, S (`left_arrow` .. `down_arrow` only the arrows). The names: #{keys.join(', ')}.",
        answers: "true or false/nil", errors: "a name that is no key raises, listing the names",
        also: keys + keys.map { |name| "ctrl_#{name}" } + %w[left_arrow right_arrow up_arrow down_arrow], example: <<~RUBY
          args.state.saving = args.inputs.keyboard.ctrl_s
          args.state.running = args.inputs.keyboard.shift
        RUBY
  entry "inputs", "#{keyboard}.left_right", "-1, 0 or 1 from the arrows or A/D (`up_down` from the arrows or W/S); `directional_vector` the held direction as a unit vector, `directional_angle` its angle in degrees.",
        answers: "-1, 0 or 1; { x:, y: } or nil; degrees or nil", also: %w[up_down directional_vector directional_angle], example: <<~RUBY
          args.inputs.keyboard.left_right # => 0
        RUBY
  entry "inputs", "#{keyboard}.has_focus", "True while the window has the keyboard; `active` true on a tick a key was used; `clear` forgets this tick's keys, as the engine does after every tick.",
        answers: "true or false", also: %w[active clear], example: <<~RUBY
          args.outputs.labels << { x: 10, y: 280, text: "click the window" } unless args.inputs.keyboard.has_focus
        RUBY

  pad = "args.inputs.controller_one"
  entry "inputs", "#{pad}.key_down", "The controller's keys by name, each a set answering true or false: `key_down` (went down this tick), `key_held` (held since an earlier tick), `key_up` (released this tick). Names: a, b, x, y, l1, r1, l2, r2, l3, r3, start, select (back), home (guide), up, down, left, right (the d-pad or either stick), directional_up .. directional_right (the d-pad only).",
        answers: "a key set; each name true or false", also: %w[key_held key_up], example: <<~RUBY
          args.state.jumping = true if args.inputs.controller_one.key_down.a
        RUBY
  entry "inputs", "#{pad}.a", "Each key name asked of the controller itself is true while the key is down or held: a, b, x, y, l1, r1, l2, r2, l3, r3, start, select, back, home, guide, directional_up .. directional_right; `up`, `down`, `left`, `right` also on the tick they are released.",
        answers: "true or false",
        also: %w[b x y l1 l2 l3 r1 r2 r3 start select back home guide up down left right directional_up directional_down directional_left directional_right],
        example: <<~RUBY
          args.state.firing = args.inputs.controller_one.r1
        RUBY
  entry "inputs", "#{pad}.left_right", "-1, 0 or 1 from the d-pad or stick (`up_down` likewise); `directional_vector` the held direction as a unit vector, `directional_angle` its angle in degrees.",
        answers: "-1, 0 or 1; { x:, y: } or nil; degrees or nil", also: %w[up_down directional_vector directional_angle], example: <<~RUBY
          dx = args.inputs.controller_one.left_right * 4
        RUBY
  entry "inputs", "#{pad}.left_analog_x_perc", "The sticks: `left_analog_x_perc`, `left_analog_y_perc`, `right_analog_x_perc`, `right_analog_y_perc` from -1 to 1 in quarter steps; the `_raw` twins from -32768 to 32767 (y grows upwards).",
        answers: "numbers", also: %w[left_analog_y_perc right_analog_x_perc right_analog_y_perc left_analog_x_raw left_analog_y_raw right_analog_x_raw right_analog_y_raw],
        example: <<~RUBY
          speed = args.inputs.controller_one.left_analog_x_perc * 6
        RUBY
  entry "inputs", "#{pad}.connected", "True while a controller is plugged in for this player; `active` true on a tick it was used.",
        answers: "true or false", also: %w[active], example: <<~RUBY
          args.outputs.labels << { x: 10, y: 260, text: "Plug in a controller" } unless args.inputs.controller_one.connected
        RUBY
  entry "inputs", "#{pad}.left_hand", "The pose of a VR hand controller (`right_hand` the other): position and orientation, each { x:, y:, z: }.",
        answers: "a Hash", also: %w[right_hand], example: <<~RUBY
          args.inputs.controller_one.left_hand[:position]
        RUBY
  entry "inputs", "#{pad}.clear", "Forgets this tick's key_down and key_up, as the engine does after every tick.", example: <<~RUBY
          args.inputs.controller_one.clear if args.state.menu_open
        RUBY
end

# Reference entries: the grid, the canvas's coordinate system.
ZIF::Docs.module_eval do
  grid = "args.grid"
  entry "args", "#{grid}.w", "The canvas size in logical units (`w`, `h`: 1280x720, or 720x1280 in portrait; `w_half`, `h_half` their halves), its corner at `x`, `y` (0, 0), its `orientation` (:landscape or :portrait).",
        answers: "numbers; a Symbol", also: %w[h w_half h_half x y orientation], example: <<~RUBY
          args.outputs.labels << { x: args.grid.w_half, y: args.grid.h_half, text: "centre", alignment_enum: 1 }
        RUBY
  entry "args", "#{grid}.origin_center!", "Moves the origin of drawing to the centre of the canvas (y still up) for the rest of the frame and after; `origin_bottom_left!` moves it back. `name` tells which (:bottom_left or :center); `left`, `right`, `top`, `bottom`, `center_x`, `center_y`, `center`, `bottom_right`, `rect`, `origin_x`, `origin_y`, `left_margin`, `bottom_margin` follow it.",
        answers: "nil", also: %w[origin_bottom_left! name left right top bottom center_x center_y center bottom_right rect origin_x origin_y left_margin bottom_margin],
        example: <<~RUBY
          args.grid.origin_center!
          args.outputs.solids << { x: -10, y: -10, w: 20, h: 20 }
          args.grid.origin_bottom_left!
        RUBY
  entry "args", "#{grid}.transform_x(x)", "Converts a canvas x (or y) to the drawing layer's coordinates for the current origin (`transform_x`, `transform_y`), and back (`untransform_x`, `untransform_y`).",
        takes: "a number", answers: "a number", also: %w[transform_y untransform_x untransform_y], example: <<~RUBY
          args.grid.untransform_x(args.grid.transform_x(10)) # => 10.0
        RUBY
  entry "args", "#{grid}.native_width", "The window in pixels and how the canvas is scaled into it: `window_width`, `window_height`, `native_width`, `native_height`, `native_scale`, `native_scale_enum` (100, 125, ... 400: the HD sprite variant chosen), and the whole window as canvas units beyond the letterbox (`allscreen_left`, `allscreen_right`, `allscreen_top`, `allscreen_bottom`, `allscreen_width`, `allscreen_height`, `allscreen_offset_x`, `allscreen_offset_y`).",
        answers: "numbers (nil before the engine reported them)",
        also: %w[native_height native_scale native_scale_enum window_width window_height allscreen_left allscreen_right allscreen_top allscreen_bottom allscreen_width allscreen_height allscreen_offset_x allscreen_offset_y],
        example: <<~RUBY
          args.grid.window_width
        RUBY
end
