module ZIF
  class Runtime
    # The engine's per-tick calls that report what happened outside the game.
    module CBridge
      attr_reader :keyboard_has_focus, :mouse_has_focus, :analog_sticks, :resize_occurred,
                  :allscreen_rect, :native_size, :native_scale, :native_scale_enum, :window_size

      def current_fps(simulation_fps, rendering_fps)
        @current_framerate_calc = simulation_fps
        @current_framerate_render = rendering_fps
      end

      def window_keyboard_focus_changed(focused)
        @keyboard_has_focus = focused
      end

      def window_mouse_focus_changed(focused)
        @mouse_has_focus = focused
      end

      # Raw axis values (-32768..32767) of each player's sticks.
      %w[left_analog_x left_analog_y right_analog_x right_analog_y].each do |axis|
        (1..4).each do |player|
          define_method("#{axis}_player_#{player}") do |value|
            (@analog_sticks ||= Hash.new { |h, k| h[k] = {} })[player][axis.to_sym] = value
          end
        end
      end

      def left_controller_position(*position); end

      def right_controller_position(*position); end

      def headset_position(*position); end

      def set_resize_occurred(value)
        @resize_occurred = value
      end

      def device_and_render_sizes(left, right, top, bottom, width, height, offset_x, offset_y,
                                  native_width, native_height, native_scale, native_scale_enum,
                                  window_width, window_height)
        @allscreen_rect = { left: left, right: right, top: top, bottom: bottom, w: width, h: height,
                            offset_x: offset_x, offset_y: offset_y }
        @native_size = [native_width, native_height]
        @native_scale = native_scale
        @native_scale_enum = native_scale_enum
        @window_size = [window_width, window_height]
      end

      # Every engine log line comes back here once per tick, oldest first.
      def new_log_entry(level, ticks, subsystem, message)
        (@log_entries ||= []) << { level: level, ticks: ticks, subsystem: subsystem, message: message }
        @log_entries.shift while @log_entries.length > 1000
      end

      def log_entries
        @log_entries || []
      end
    end
  end
end
