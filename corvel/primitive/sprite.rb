module ZIF
  module Primitive
    # Everything after the rect (elements 0 to 3); alpha comes before red, green, blue.
    module Sprite
      extend Positional

      FIELDS = %i[x y w h path angle a r g b tile_x tile_y tile_w tile_h flip_horizontally flip_vertically
                  angle_anchor_x angle_anchor_y source_x source_y source_w source_h blendmode_enum
                  anchor_x anchor_y].freeze

      positional FIELDS.each_with_index.select { |_, index| index >= 4 }.to_h

      def angle_x
        0
      end

      def angle_y
        0
      end

      def angle_x=(_value); end

      def angle_y=(_value); end

      def primitive_marker
        :sprite
      end

      def to_hash
        __hash_of__(FIELDS)
      end
    end
  end
end
