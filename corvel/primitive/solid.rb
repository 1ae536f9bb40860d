module ZIF
  module Primitive
    # x, y, w, h, r, g, b, a, blendmode_enum, anchor_x, anchor_y (with Rect and Color).
    module Solid
      extend Positional

      FIELDS = %i[x y w h r g b a blendmode_enum anchor_x anchor_y].freeze

      positional blendmode_enum: 8, anchor_x: 9, anchor_y: 10

      def primitive_marker
        :solid
      end

      def to_hash
        __hash_of__(FIELDS)
      end
    end
  end
end
