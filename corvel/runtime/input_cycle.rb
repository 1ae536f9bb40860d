module ZIF
  class Runtime
    # The frame cycle's side of input: what the game sees in its tick is exactly what
    # happened since the previous tick. Released keys leave the down and held sets before
    # the tick; after it, pressed keys become held and everything per-frame is emptied.
    module InputCycle
      def next_keyboard_inputs_before_tick
        return if slowmo_debouncing?

        keyboard = @args.inputs.keyboard
        keyboard.key_up.truthy_keys.each do |name|
          keyboard.key_down.clear_key(name)
          keyboard.key_held.clear_key(name)
        end
      end

      def next_keyboard_inputs_after_tick
        return if slowmo_debouncing?

        keyboard = @args.inputs.keyboard
        pressed = keyboard.key_down.truthy_keys
        keyboard.key_down.clear
        keyboard.key_held.set(pressed)
        keyboard.key_up.clear
        __apply_waiting_key_events__
      end

      def clear_inputs
        @files_reloaded.clear
        @reloaded_files.clear
        return if slowmo_debouncing?

        inputs = @args.inputs
        inputs.controllers.each do |controller|
          controller.key_down.clear
          controller.key_up.clear
          controller.active = false
        end
        release_quick_mouse_buttons
        inputs.mouse.clear
        inputs.mouse.active = false
        inputs.text.clear
        inputs.http_requests.clear
        inputs.keyboard.active = false
      end

      # Input as if nothing had been pressed, moved or touched yet (pads stay plugged in):
      # where a recording and its replay both start.
      def reset_input_state
        inputs = @args.inputs
        inputs.clear
        inputs.text.clear
        inputs.finger_left = nil
        inputs.finger_right = nil
        inputs.controllers.each do |controller|
          CBridge::ANALOG_AXES.each do |axis|
            controller.__send__(:"#{axis}_raw=", 0)
            controller.__send__(:"#{axis}_perc=", 0)
          end
        end
        mouse = inputs.mouse
        mouse.x = mouse.y = 0
        %i[previous_x previous_y previous_click moved_at global_moved_at click_at global_click_at up_at global_up_at]
          .each { |field| mouse.__send__(:"#{field}=", nil) }
        update_mouse_buttons(0)
        mouse.active = false
        CBridge::ANALOG_AXES.product([1, 2, 3, 4]).each do |axis, player|
          instance_variable_set(:"@previous_#{axis}_player_#{player}", nil)
        end
        @key_up_queue = []
        @pressed_key_names = nil
        @mouse_pressed_since_tick = 0
        @mouse_released_after_tick = 0
        reset_touch_count
      end

      # A finger is new only in the frame it touched down.
      def mark_touches_as_seen
        @args.inputs.touch.each_value { |finger| finger.first_tick_down = false }
      end
    end
  end
end
