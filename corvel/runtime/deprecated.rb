module ZIF
  class Runtime
    # Former runtime operations that now say what to use instead.
    module Deprecated
      def current_framerate_raw
        raise "  * ERROR:\n  current_framerate_raw has been deprecated, use current_framerate instead.\n\n"
      end

      def suppress_print_help_when_mouse_clicked
        raise "* ERROR: zif.suppress_print_help_when_mouse_clicked has been deprecated. Use zif.log_level which can have the value of :on or :off."
      end

      def suppress_framerate_warning
        raise "* ERROR: zif.suppress_framerate_warning has been deprecated. Use zif.log_level which can have the value of :on or :off."
      end

      def suppress_print_help_when_mouse_clicked=(_value)
        raise "* ERROR: zif.suppress_print_help_when_mouse_clicked has been deprecated. Use zif.log_level = :off."
      end

      def suppress_framerate_warning=(_value)
        raise "* ERROR: zif.suppress_framerate_warning has been deprecated. Use zif.log_level = :off."
      end

      def on_ticks
        raise "* ERROR: zif.on_ticks has been deprecated. Use zif.scheduled_callbacks instead."
      end

      def on_tick(*_args)
        raise "* ERROR: zif.on_tick TICKCOUNT { BLOCK } has been deprecated. Use zif.schedule_callback TICKCOUNT { BLOCK } instead."
      end

      def take_screenshot=(_value)
        raise "* ERROR: zif.take_screenshot= has been deprecated. Instead do: args.outputs.screenshots << [0, 0, 1280, 720 'screenshot.png']."
      end
    end
  end
end
