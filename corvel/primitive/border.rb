module ZIF
  module Primitive
    # The outline of a rect; its fields are a solid's.
    module Border
      extend Positional

      FIELDS = Solid::FIELDS

      positional blendmode_enum: 8, anchor_x: 9, anchor_y: 10

      def primitive_marker
        :border
      end

      def to_hash
        __hash_of__(FIELDS)
      end
    end
  end
end
