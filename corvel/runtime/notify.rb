module ZIF
  class Runtime
    # A one-line banner at the bottom of the window that fades in and out, drawn above
    # the game; its text is echoed into the console.
    module Notify
      FADE_TICKS = 15
      BANNER_HEIGHT = 40
      LOGO = "console-logo.png".freeze

      attr_reader :notification_message, :global_notification_at, :notification_duration

      def notify!(message, duration = 300)
        notify_extended!(message: message, duration: duration)
      end

      def notify(message, duration = 300)
        notify!(message, duration)
      end

      # Only the icon, for one second.
      def notify_subdued!
        notify!("", 60)
      end

      # env: :prod shows the banner in production too; overwrite: true shows the same
      # message again (a repeated call otherwise leaves the banner's fade alone).
      def notify_extended!(opts = {})
        return nil if @production && opts[:env] != :prod

        message = opts[:message].to_s
        return nil if message == @notification_message && !opts[:overwrite]

        @global_notification_at = Kernel.global_tick_count
        @notification_duration = opts[:duration] || 300
        @notification_message = message
        # The console's text echo arrives with the console panel.
        @console.add_text("* NOTIFY: #{message}") unless message.strip.empty?
        nil
      end

      def tick_notification
        @notification_message = nil if @console.visible?
        return unless @notification_message

        elapsed = Kernel.global_tick_count - @global_notification_at
        if elapsed >= @notification_duration
          @notification_message = nil
          return
        end

        @args.outputs.reserved.concat(notification_primitives(notification_alpha(elapsed)))
      end

      private

      def notification_alpha(elapsed)
        remaining = @notification_duration - elapsed
        alpha = if elapsed < FADE_TICKS then 255 * elapsed / FADE_TICKS
                elsif remaining < FADE_TICKS then 255 * remaining / FADE_TICKS
                else 255
                end
        alpha.to_i.clamp(0, 255)
      end

      def notification_primitives(alpha)
        left = @args.grid.left
        bottom = @args.grid.bottom
        primitives = []
        unless @notification_message.empty?
          primitives << { x: left, y: bottom, w: @logical_width, h: BANNER_HEIGHT, r: 0, g: 0, b: 0, a: alpha }.solid!
          primitives << { x: left + 60, y: bottom + 30, text: @notification_message,
                          r: 255, g: 255, b: 255, a: alpha }.label!
        end
        primitives << { x: left + 10, y: bottom, w: 40, h: 40, path: LOGO, a: alpha }.sprite!
      end
    end
  end
end
