module ZIF
  module Primitive
    # Elements 0 and 1: a position.
    module Point
      extend Positional

      positional x: 0, y: 1, x1: 0, y1: 1

      def point
        self
      end

      def z
        0
      end

      def z=(_value); end

      # Only an undecided array is a bare point; a kind's own table wins.
      def to_hash
        return super unless primitive_marker == :pending

        { x: x, y: y, z: z }
      end
    end
  end
end
