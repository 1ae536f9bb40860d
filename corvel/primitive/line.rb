module ZIF
  module Primitive
    # x, y, x2, y2, r, g, b, a, blendmode_enum (with Point and Color). A line array
    # has no extent of its own: its end point is always given.
    module Line
      extend Positional

      FIELDS = %i[x y x2 y2 r g b a blendmode_enum].freeze

      positional x2: 2, y2: 3, blendmode_enum: 8

      def w
        nil
      end

      def h
        nil
      end

      def primitive_marker
        :line
      end

      def to_hash
        __hash_of__(FIELDS)
      end
    end
  end
end
