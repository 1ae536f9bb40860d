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

      # A finger is new only in the frame it touched down.
      def mark_touches_as_seen
        @args.inputs.touch.each_value { |finger| finger.first_tick_down = false }
      end
    end
  end
end
