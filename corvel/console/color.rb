module ZIF
  class Console
    # One RGBA colour of the console's palette; three components mean opaque.
    class Color
      attr_reader :r, :g, :b, :a

      def initialize(components)
        @r, @g, @b, @a = components
        @a ||= 255
      end

      def mult_alpha(factor)
        Color.new([@r, @g, @b, (@a.to_f * factor).to_i])
      end

      def to_a
        [@r, @g, @b, @a]
      end

      def to_h
        { r: @r, g: @g, b: @b, a: @a }
      end

      def to_s
        "ZIF::Console::Color #{to_h}"
      end
    end
  end
end
