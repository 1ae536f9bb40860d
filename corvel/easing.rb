module ZIF
  # Progress of an animation measured in ticks, shaped into 0..1 by named curves, procs
  # or cubic Bézier splines. Numeric#ease and friends call in here with their start tick.
  module Easing
    class << self
      def ease(start_tick, current_tick, duration, *definitions)
        ease_extended(start_tick, current_tick, start_tick + duration, initial_value(*definitions),
                      final_value(*definitions), *definitions)
      end

      # The defaults are kept for callers that pass them; the progress is clamped, so
      # they never change the answer.
      def ease_extended(start_tick, current_tick, end_tick, _default_before, _default_after, *definitions)
        definitions.flatten!
        definitions = [:identity] if definitions.empty?
        duration = end_tick - start_tick
        y = __progress__(start_tick, current_tick, duration)
        definitions.each { |definition| y = exec_definition(definition, start_tick, duration, y) }
        y
      end

      def ease_spline(start_tick, current_tick, duration, spline)
        ease_spline_extended(start_tick, current_tick, start_tick + duration, spline)
      end

      def ease_spline_extended(start_tick, current_tick, end_tick, spline)
        return spline[-1][-1] if current_tick >= end_tick
        # Before the start the curve has not begun: no segment is extrapolated backwards.
        return spline[0][0] if current_tick <= start_tick

        t = (current_tick - start_tick).to_f / (end_tick - start_tick)
        spline_t = t * spline.length
        curve_index = spline_t.to_i
        Geometry.cubic_bezier(spline_t - curve_index, *spline[curve_index])
      end

      def initial_value(*definitions)
        exec_definition(definitions.flatten[-1] || :identity, 0, 10, 0)
      end

      def final_value(*definitions)
        exec_definition(definitions.flatten[-1] || :identity, 0, 10, 1.0)
      end

      def exec_definition(definition, start_tick, duration, x)
        result = if definition.is_a?(Symbol)
                   send(definition, x)
                 elsif definition.is_a?(Proc)
                   definition.call(x, start_tick, duration)
                 else
                   raise "* ERROR:\nI don't know how to execute easing function with definition #{definition}.\n\n"
                 end
        result.cap_min_max(0, 1)
      end

      def identity(x)
        x
      end

      def flip(x)
        1 - x
      end

      def quad(x)
        x * x
      end

      def cube(x)
        x * x * x
      end

      def quart(x)
        x * x * x * x * x
      end

      def quint(x)
        x * x * x * x * x * x
      end

      %i[quad cube quart quint].each do |curve|
        define_method(:"smooth_start_#{curve}") { |x| send(curve, x) }
        define_method(:"smooth_stop_#{curve}") { |x| flip(send(curve, flip(x))) }
      end

      private

      # Elapsed share of the span, clamped to 0..1. A span of no length is complete from
      # its start tick on (a division by it would give NaN or infinity).
      def __progress__(start_tick, current_tick, duration)
        return current_tick >= start_tick ? 1.0 : 0.0 if duration <= 0

        ((current_tick - start_tick) / duration.to_f).cap_min_max(0.0, 1.0)
      end
    end
  end
end
