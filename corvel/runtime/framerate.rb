module ZIF
  class Runtime
    # The rates the engine measures, as the game sees them.
    module Framerate
      attr_reader :current_framerate_calc, :current_framerate_render

      def current_framerate
        @current_framerate_calc
      end
    end
  end
end
