module ZIF
  class Runtime
    # The receivers of the engine's calls, made once per event before each tick: each
    # turns one window-system or controller event into changes of args.inputs, args.grid
    # or args.events. A running replay calls the same receivers with the sender :replay,
    # and live input is ignored meanwhile.
    module CBridge
      RAW_CONTROLLER_KEY_LOOKUP = {
        1 => :up, 2 => :down, 3 => :left, 4 => :right, 13 => :start, 14 => :b, 15 => :a, 16 => :x, 17 => :y,
        18 => :l1, 19 => :r1, 20 => :l3, 21 => :r3, 22 => :l2, 23 => :r2, 24 => :directional_up,
        25 => :directional_down, 26 => :directional_left, 27 => :directional_right, 28 => :select, 29 => :home
      }.freeze
      PLAYER_WORDS = %w[one two three four].freeze
      CONTROLLER_EVENTS = %i[key_down key_held key_up].freeze
      ANALOG_AXES = %w[left_analog_x left_analog_y right_analog_x right_analog_y].freeze

      # Keyboard and text.

      def key_down_raw(raw_key, modifier, sender = false)
        if @recording.is_replaying? && sender != :replay
          return nil unless __console_toggle_key?(raw_key, modifier)

          @recording.stop_replay
        end
        record_input_history(:key_down_raw, raw_key, modifier, 2, true)
        key_down_in_game(raw_key.to_i, modifier)
      end

      def key_down_in_game(raw_key, modifier)
        names = KeyboardKeys.sdl_to_key(raw_key, modifier)
        return nil if names.nil? || names.empty?

        names = names.uniq
        __remember_pressed_names__(raw_key, names)
        __key_event__(:down, raw_key, modifier, names)
      end

      def key_up_raw(raw_key, modifier, sender = false)
        return nil if __replay_ignores__?(sender)

        record_input_history(:key_up_raw, raw_key, modifier, 2)
        key_up_in_game(raw_key.to_i, modifier)
      end

      def key_up_in_game(raw_key, modifier, sender = false)
        names = __released_names__(raw_key, modifier)
        return nil if names.nil? || names.empty?

        @pressed_key_names.delete(raw_key) if @pressed_key_names
        __key_event__(:up, raw_key, modifier, names)
      end

      def textinput(str, sender = false)
        return nil if __replay_ignores__?(sender)

        record_input_history(:textinput, str, 0, 1)
        @args.inputs.text << str
      end

      # Mouse: positions arrive in logical canvas units with y down and leave in the
      # game's grid.

      def mouse_move_relative(mousex, mousey, relative_x, relative_y, sender = false)
        return nil if __replay_ignores__?(sender)

        if relative_x == 0 && relative_y == 0
          record_input_history(:mouse_move, mousex, mousey, 2)
        else
          record_input_history_4_params(:mouse_move_relative, mousex, mousey, relative_x, relative_y)
        end
        relative_y = -relative_y
        mouse = @args.inputs.mouse
        x = untransform_mouse_x(mousex)
        y = untransform_mouse_y(mousey)
        mouse.active = true
        mouse.moved = true
        mouse.previous_x ||= x
        mouse.previous_y ||= y
        mouse.x = x
        mouse.y = y
        if @mouse_grab == 2
          mouse.relative_x = relative_x
          mouse.relative_y = relative_y
        else
          mouse.relative_x = x - mouse.previous_x
          mouse.relative_y = y - mouse.previous_y
        end
        mouse.previous_x = x
        mouse.previous_y = y
        mouse.moved_at = Kernel.tick_count
        mouse.global_moved_at = Kernel.global_tick_count
        nil
      end

      def mouse_move(mousex, mousey, sender = false)
        mouse_move_relative(mousex, mousey, 0, 0, sender)
      end

      def mouse_button_pressed(button, sender = false)
        return nil if __replay_ignores__?(sender)

        record_input_history(:mouse_button_pressed, button, 0, 1)
        mouse = @args.inputs.mouse
        @mouse_pressed_since_tick = @mouse_pressed_since_tick.to_i | __button_bit__(button)
        update_mouse_buttons(mouse.button_bits | __button_bit__(button))
        mouse.active = true
        mouse.click = MousePoint.new(mouse.x, mouse.y)
        mouse.click_at = Kernel.tick_count
        mouse.global_click_at = Kernel.global_tick_count
        nil
      end

      def mouse_button_up(button, sender = false)
        return nil if __replay_ignores__?(sender)

        mouse = @args.inputs.mouse
        mouse.active = true
        record_input_history(:mouse_button_up, button, 0, 1)
        bit = __button_bit__(button)
        # Pressed and released between two ticks: the game sees the button down on the
        # next tick, and released after it, as it sees a quickly tapped key.
        if @mouse_pressed_since_tick.to_i & bit != 0
          @mouse_released_after_tick = @mouse_released_after_tick.to_i | bit
        else
          update_mouse_buttons(mouse.button_bits & ~bit)
        end
        mouse.up = MousePoint.new(mouse.x, mouse.y)
        mouse.up_at = Kernel.tick_count
        mouse.global_up_at = Kernel.global_tick_count
        nil
      end

      def mouse_pressed(mousex, mousey, sender = false)
        @args.inputs.mouse.active = true
        mouse_button_pressed(1, sender)
      end

      def mouse_up(mousex, mousey, sender = false)
        @args.inputs.mouse.active = true
        mouse_button_up(1, sender)
      end

      # After a tick: the buttons pressed and released before it now read as released.
      def release_quick_mouse_buttons
        released = @mouse_released_after_tick.to_i
        update_mouse_buttons(@args.inputs.mouse.button_bits & ~released) if released != 0
        @mouse_released_after_tick = 0
        @mouse_pressed_since_tick = 0
      end

      def update_mouse_buttons(newbuttons)
        mouse = @args.inputs.mouse
        mouse.active = true
        mouse.button_bits = newbuttons
        mouse.button_left = newbuttons & 1 != 0
        mouse.button_middle = newbuttons & 2 != 0
        mouse.button_right = newbuttons & 4 != 0
        mouse.button_x1 = newbuttons & 8 != 0
        mouse.button_x2 = newbuttons & 16 != 0
      end

      # Several wheel events within one frame add up.
      def mouse_wheel(x, y = 0, inverted = false, sender = false)
        return nil if __replay_ignores__?(sender)

        mouse = @args.inputs.mouse
        mouse.active = true
        record_input_history_3_params(:mouse_wheel, x, y, inverted)
        if mouse.wheel
          mouse.wheel[:x] += x
          mouse.wheel[:y] += y
        else
          mouse.wheel = { x: x, y: y, inverted: inverted, created_at: Kernel.tick_count,
                          global_created_at: Kernel.global_tick_count }
        end
        mouse.wheel[:created_at] = Kernel.tick_count
        mouse.wheel[:created_at_time] = Kernel.global_tick_count
        nil
      end

      def window_mouse_focus_changed(gained)
        @args.inputs.mouse.has_focus = gained
      end

      def untransform_mouse_x(x)
        @args.grid.untransform_x(x)
      end

      def untransform_mouse_y(y)
        @args.grid.untransform_y(y)
      end

      # Touch: each finger is a FingerTouch in args.inputs.touch under the host's index.

      def finger_down(touchid, touchx, touchy, sender = false)
        return nil if __replay_ignores__?(sender)

        record_input_history_3_params(:finger_down, touchid, touchx, touchy)
        inputs = @args.inputs
        finger = (inputs.touch[touchid] ||= FingerTouch.new)
        finger.moved = true
        finger.down_at = Kernel.tick_count
        finger.moved_at = Kernel.tick_count
        finger.x = untransform_mouse_x(touchx)
        finger.y = untransform_mouse_y(touchy)
        finger.touch_order = increase_touch_count
        finger.global_down_at = Kernel.global_tick_count
        finger.global_moved_at = Kernel.global_tick_count
        __assign_finger__(finger)
        nil
      end

      def finger_move(touchid, touchx, touchy, sender = false)
        return nil if __replay_ignores__?(sender)

        record_input_history_3_params(:finger_move, touchid, touchx, touchy)
        finger = @args.inputs.touch[touchid]
        return nil unless finger

        finger.moved = true
        finger.moved_at = Kernel.tick_count
        finger.x = untransform_mouse_x(touchx)
        finger.y = untransform_mouse_y(touchy)
        finger.global_moved_at = Kernel.global_tick_count
        __assign_finger__(finger)
        nil
      end

      def finger_up(touchid, sender = false)
        return nil if __replay_ignores__?(sender)

        record_input_history(:finger_up, touchid, 0, 1)
        inputs = @args.inputs
        finger = inputs.touch.delete(touchid)
        if finger
          middle = __canvas_middle_x__
          inputs.finger_left = nil if finger.x < middle
          inputs.finger_right = nil if finger.x > middle
          inputs.finger_one = nil if finger.touch_order == 0
          inputs.finger_two = nil if finger.touch_order == 1
        end
        if inputs.touch.empty?
          reset_touch_count
          inputs.finger_one = nil
          inputs.finger_two = nil
          inputs.finger_left = nil
          inputs.finger_right = nil
        end
        nil
      end

      def reset_touch_count
        @current_touch_count = 0
      end

      def increase_touch_count
        count = @current_touch_count || 0
        @current_touch_count = count + 1
        count
      end

      # Controllers.

      def controller_key_down(player_num, raw_key, sender = false)
        controller_key_event(player_num, raw_key, :key_down, sender)
      end

      def controller_key_held(player_num, raw_key, sender = false)
        controller_key_event(player_num, raw_key, :key_held, sender)
      end

      def controller_key_up(player_num, raw_key, sender = false)
        controller_key_event(player_num, raw_key, :key_up, sender)
      end

      def controller_key_event(player_num, raw_key, event, sender = false)
        return nil if __replay_ignores__?(sender)

        unless CONTROLLER_EVENTS.include?(event)
          raise "  * ERROR:\n  Layout#set_key failed for player_num: #{player_num}, raw_key: #{raw_key}, event: #{event}.\n\n"
        end

        record_input_history(:"#{event}_player_#{PLAYER_WORDS[player_num - 1]}", raw_key, 0, 1)
        name = RAW_CONTROLLER_KEY_LOOKUP.fetch(raw_key)
        controller = @args.inputs.controllers[player_num - 1]
        controller.active = true
        case event
        when :key_down then controller.activate_down(name)
        when :key_held then controller.activate_held(name)
        else controller.activate_up(name)
        end
      end

      # The names under which controller buttons are recorded and replayed.
      PLAYER_WORDS.each_with_index do |word, index|
        CONTROLLER_EVENTS.each do |event|
          define_method(:"#{event}_player_#{word}") do |raw_key, sender = false|
            controller_key_event(index + 1, raw_key, event, sender)
          end
        end
        { connected: true, disconnected: false }.each do |change, connected|
          name = :"controller_#{word}_#{change}"
          define_method(name) do |sender = false|
            unless __replay_ignores__?(sender)
              record_input_history(name, 0, 0, 0)
              @args.inputs.controllers[index].connected = connected
            end
          end
        end
      end

      # Stick values reach the game in whole thousands; an unchanged value is no event.
      ANALOG_AXES.each do |axis|
        (1..4).each do |player|
          method_name = :"#{axis}_player_#{player}"
          memory = :"@previous_#{axis}_player_#{player}"
          define_method(method_name) do |value, sender = false|
            __analog_event__(method_name, memory, player, axis, value, sender)
          end
        end
      end

      def analog_to_perc(value)
        (value / 8000.0).to_i / 4.0
      end

      # Unknown joysticks go to the controller configuration screen as they are, with
      # the value each axis rests at.

      def rawjoystick_connected(jid, joystickname, guid, axes_at_rest = [])
        @controller_config.rawjoystick_connected(jid, joystickname, guid, axes_at_rest) if @controller_config
      end

      def rawjoystick_disconnected(jid)
        @controller_config.rawjoystick_disconnected(jid) if @controller_config
      end

      def rawjoystick_axis(jid, axis, value)
        @controller_config.rawjoystick_axis(jid, axis, value) if @controller_config
      end

      def rawjoystick_hat(jid, hat, value)
        @controller_config.rawjoystick_hat(jid, hat, value) if @controller_config
      end

      def rawjoystick_button(jid, button, pressed)
        @controller_config.rawjoystick_button(jid, button, pressed) if @controller_config
      end

      # Window, display and virtual reality.

      # Keys still down when the window loses the keyboard would never see their release.
      def window_keyboard_focus_changed(gained)
        @args.inputs.keyboard.has_focus = gained
        return if gained || @pressed_key_names.nil?

        @pressed_key_names.keys.each { |raw_key| key_up_raw(raw_key, 0) }
      end

      def device_and_render_sizes(allscreen_left, allscreen_right, allscreen_top, allscreen_bottom, allscreen_width,
                                  allscreen_height, allscreen_offset_x, allscreen_offset_y, native_width,
                                  native_height, native_scale, native_scale_enum, window_width, window_height)
        @args.grid.__device_and_render_sizes__(allscreen_left, allscreen_right, allscreen_top, allscreen_bottom,
                                               allscreen_width, allscreen_height, allscreen_offset_x,
                                               allscreen_offset_y, native_width, native_height, native_scale,
                                               native_scale_enum, window_width, window_height)
      end

      def set_resize_occurred(value)
        @args.events[:resize_occurred] = value
      end

      def left_controller_position(x, y, z, orientation_x, orientation_y, orientation_z)
        __store_pose__(@args.inputs.controllers[0].left_hand, x, y, z, orientation_x, orientation_y, orientation_z)
      end

      def right_controller_position(x, y, z, orientation_x, orientation_y, orientation_z)
        __store_pose__(@args.inputs.controllers[0].right_hand, x, y, z, orientation_x, orientation_y, orientation_z)
      end

      def headset_position(x, y, z, orientation_x, orientation_y, orientation_z)
        __store_pose__(@args.inputs.headset, x, y, z, orientation_x, orientation_y, orientation_z)
      end

      # Host notifications.

      def current_fps(simulation_fps, rendering_fps)
        @current_framerate_calc = simulation_fps
        @current_framerate_render = rendering_fps
      end

      # Every engine log line comes back here once per tick, oldest first.
      def new_log_entry(level, ticks, subsystem, str)
        @console.add_text(str, level)
      end

      def background_color
        @args.outputs.background_color
      end

      # Recording: the recording object keeps what it is given only while it records.

      def record_input_history(name, value_1, value_2, value_count, clear_cache = false)
        return unless @recording.is_recording?

        @recording.record_input_history(name, value_1, value_2, value_count, clear_cache)
      end

      def record_input_history_3_params(name, value_1, value_2, value_3, clear_cache = false)
        return unless @recording.is_recording?

        @recording.record_input_history_3_params(name, value_1, value_2, value_3, clear_cache)
      end

      private

      def __replay_ignores__?(sender)
        @recording.is_replaying? && sender != :replay
      end

      def __console_toggle_key?(raw_key, modifier)
        char = KeyboardKeys.char_with_shift(raw_key, modifier)
        name = KeyboardKeys.char_to_method(char, raw_key).first
        @console.console_toggle_keys.include?(:"#{name}!")
      end

      def __button_bit__(button)
        button >= 1 ? 1 << (button - 1) : 0
      end

      def __canvas_middle_x__
        untransform_mouse_x(@logical_width / 2)
      end

      def __assign_finger__(finger)
        inputs = @args.inputs
        inputs.finger_one = finger if finger.touch_order == 0
        inputs.finger_two = finger if finger.touch_order == 1
        middle = __canvas_middle_x__
        spot = { x: finger.x, y: finger.y, w: 1, h: 1 }
        inputs.finger_left = spot if finger.x < middle
        inputs.finger_right = spot if finger.x > middle
      end

      def __analog_event__(method_name, memory, player, axis, value, sender)
        return nil if __replay_ignores__?(sender)

        value = value.idiv(1000) * 1000
        controller = @args.inputs.controllers[player - 1]
        always_marks_active = player == 1 && axis == "right_analog_y"
        controller.active = true if always_marks_active && value != 0
        return nil if instance_variable_get(memory) == value

        instance_variable_set(memory, value)
        record_input_history(method_name, value, 0, 1)
        controller.active = true if value != 0
        shown = axis.end_with?("_y") ? -value : value
        controller.__send__(:"#{axis}_raw=", shown)
        controller.__send__(:"#{axis}_perc=", analog_to_perc(shown))
        nil
      end

      def __store_pose__(pose, x, y, z, orientation_x, orientation_y, orientation_z)
        position = pose[:position]
        orientation = pose[:orientation]
        position[:x] = x
        position[:y] = y
        position[:z] = z
        orientation[:x] = orientation_x
        orientation[:y] = orientation_y
        orientation[:z] = orientation_z
        nil
      end

      # Key events are applied in the order they happened, at most one change per key
      # name and tick: a key pressed and released before the game looked is seen down on
      # one tick and up on the next, and a release and new press likewise. An event that
      # would overwrite what the game has not seen yet waits for the next tick, and every
      # event behind it waits too.
      def __key_event__(kind, raw_key, modifier, names)
        if __key_event_must_wait__?(kind, names)
          __key_event_queue__ << [kind, raw_key, modifier, names]
          return nil
        end

        keyboard = @args.inputs.keyboard
        keys = kind == :down ? keyboard.key_down : keyboard.key_up
        # Auto-repeat of a key the game has already seen adds nothing.
        names = names.reject { |name| keyboard.key_held.__value__(name) } if kind == :down
        keyboard.active = true
        keys.char = KeyboardKeys.char_with_shift(raw_key, modifier)
        keys.raw_key = raw_key
        keys.set(names)
        nil
      end

      def __key_event_must_wait__?(kind, names)
        return true unless __key_event_queue__.empty?

        keyboard = @args.inputs.keyboard
        unseen = kind == :down ? keyboard.key_up : keyboard.key_down
        names.any? { |name| unseen.__value__(name) }
      end

      def __key_event_queue__
        @key_up_queue ||= []
      end

      # Called once the keyboard sets have moved on for the next tick.
      def __apply_waiting_key_events__
        waiting = __key_event_queue__
        return if waiting.empty?

        @key_up_queue = []
        waiting.each { |kind, raw_key, modifier, names| __key_event__(kind, raw_key, modifier, names) }
      end

      # A key releases what its press set, whatever the modifiers are by then: "!"
      # typed with shift goes up even when shift went up first. Names that another key
      # still held stands for (shift while a shift key is down) are not released.
      def __remember_pressed_names__(raw_key, names)
        backed = __names_held_by_other_keys__(raw_key)
        pressed = (@pressed_key_names ||= {})
        pressed[raw_key] = (pressed[raw_key] || []) | names.reject { |name| backed.include?(name) }
      end

      def __released_names__(raw_key, modifier)
        return nil unless KeyboardKeys.sdl_to_key(raw_key, modifier)

        names = KeyboardKeys.char_to_method(KeyboardKeys.char_with_shift(raw_key, modifier), raw_key)
        remembered = @pressed_key_names && @pressed_key_names[raw_key]
        names |= remembered if remembered
        backed = __names_held_by_other_keys__(raw_key)
        names.reject { |name| backed.include?(name) }
      end

      def __names_held_by_other_keys__(raw_key)
        return [] unless @pressed_key_names

        @pressed_key_names.reject { |key, _| key == raw_key }.values.flatten
      end
    end
  end
end
