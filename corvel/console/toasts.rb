module ZIF
  class Console
    # Timed messages that open the console by themselves and close it when their time
    # runs out. Each id shows once until the next code reload.
    module Toasts
      TOAST_TICKS = 300
      TICKS_PER_LINE = 60
      SIGNATURE_ERROR = "* ERROR:\nargs.zif.console.toast has the following signature:\n\n  def toast id, *messages\n  end\n\n" \
                        "The id property uniquely defines the message and must be\na symbol.\n\n" \
                        "For example:\n\n  args.zif.console.toast :wizard_started, \"The wizard has started.\"\n\n" \
                        "Toast messages autohide after 5 seconds.\n\n" \
                        "If you need to look at something for longer, use\n" \
                        "args.zif.console.perma_toast instead (which you can manually dismiss).\n".freeze

      attr_reader :toasted_at, :toast_duration

      def toast(id, *messages)
        toast_extended(id, nil, *messages)
      end

      def perma_toast(id, *messages)
        toast_extended(id, 36_000, *messages)
      end

      def toast_extended(id = nil, duration = nil, *messages)
        raise SIGNATURE_ERROR unless id.is_a?(Symbol)
        return if toasting? || @toast_ids.include?(id)

        @toasted_at = Kernel.global_tick_count
        log_once_info(:perma_toast_tip, "Use console.perma_toast to show the toast for longer.")
        automatic = TOAST_TICKS
        add_text("* toast :#{id}")
        puts "* TOAST: :#{id}"
        messages.each do |message|
          automatic += TICKS_PER_LINE * message.to_s.wrapped_lines(console_text_width).length
          add_text("** #{message}")
          puts "** #{message}"
        end
        show(:toast)
        @toast_duration = (@toast_duration || 0) + (duration || automatic)
        @toast_ids << id
        # Silently: showing again would forget that the toast opened the console, and
        # the toast would never close.
        set_command_silent("$zif.console.hide")
      end

      def clear_toast
        @toasted_at = nil
        @toast_duration = 0
      end

      private

      def toasting?
        visible? && @show_reason == :toast && @toasted_at &&
          Kernel.global_tick_count - @toasted_at < TOAST_TICKS
      end

      def toast_expired?
        visible? && @show_reason == :toast && @toasted_at &&
          Kernel.global_tick_count - @toasted_at >= @toast_duration
      end
    end
  end
end
