module ZIF
  class Runtime
    # Cursor and window control, forwarded to the drawing natives. Setters skip the
    # call when the value is already in effect.
    module Window
      def show_cursor
        return if @cursor_shown

        @cursor_shown = true
        @ffi_draw.toggle_cursor(true)
      end

      def hide_cursor
        return unless @cursor_shown

        @cursor_shown = false
        @ffi_draw.toggle_cursor(false)
      end

      def cursor_shown?
        @cursor_shown
      end

      def set_system_cursor(type)
        @ffi_draw.set_system_cursor(type.to_s)
      end

      def set_cursor(fname, hot_x = 0, hot_y = 0)
        @ffi_draw.set_cursor(fname, hot_x, hot_y)
      end

      def set_mouse_grab(value)
        value = value.to_i
        return if value == @mouse_grab

        @mouse_grab = value
        @ffi_draw.set_mouse_grab(value)
      end

      def set_window_fullscreen(enable = true)
        return if enable == @window_fullscreen

        @window_fullscreen = enable
        @ffi_draw.toggle_fullscreen(enable)
      end

      def window_fullscreen?
        @window_fullscreen
      end

      def set_window_scale(scale)
        @ffi_draw.set_window_scale(scale)
      end

      def openurl(url)
        @ffi_draw.openurl(url)
      end

      def simulate_render_targets_reset
        @ffi_draw.simulate_render_targets_reset
      end

      def simulate_render_device_reset
        @ffi_draw.simulate_render_device_reset
      end
    end
  end
end
