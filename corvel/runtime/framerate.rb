module ZIF
  class Runtime
    # The game's own frame-rate measurement in whole seconds per tick, and the warning
    # (FramerateDiagnostics) when it drops.
    module Framerate
      WARN_BELOW = 40
      SETTLE_TICKS = 600
      MIN_SAMPLES = 120

      attr_reader :current_framerate_calc, :current_framerate_render

      def framerate_init
        @tick_time = Time.now.to_i
      end

      def check_framerate
        log_requested_framerate_diagnostics
        if paused?
          reset_framerate_calculation
          return
        end

        now = Time.now.to_i
        @tick_speed_count = (@tick_speed_count || 0) + 1
        @tick_speed_sum = (@tick_speed_sum || 0) + (now - (@tick_time || now))
        @tick_time = now
        return unless @tick_speed_count > MIN_SAMPLES

        if framerate_below_threshold?
          @last_framerate = current_framerate
          log_info(framerate_warning_message) unless @console.visible? || @recording.is_replaying?
        end
        @previous_framerate = current_framerate.floor
      rescue StandardError
        reset_framerate_calculation
      end

      def current_framerate
        return 60 if @tick_speed_sum.nil? || @tick_speed_sum.zero? || @tick_speed_count.to_i.zero?

        rate = 100.fdiv(@tick_speed_sum.fdiv(@tick_speed_count) * 100)
        return 60 if rate.nan? || rate.infinite? || rate > 58

        rate
      rescue StandardError
        60
      end

      def framerate_below_threshold?
        rate = current_framerate
        rate < (@last_framerate || 60) && rate < WARN_BELOW && rate < (@previous_framerate || 60) &&
          Kernel.tick_count > SETTLE_TICKS
      end

      def delta_framerate
        current_framerate - (@previous_framerate || 0)
      end

      def reset_framerate_calculation
        @tick_speed_sum = 0
        @tick_speed_count = 0
        @previous_framerate = 0
      end
    end
  end
end
