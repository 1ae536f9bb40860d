module ZIF
  module Primitive
    # What each kind must answer and the defaults of what it may leave out; quoted in
    # every error about a primitive that could not be converted.
    module Contracts
      LABEL = "* :label (if :primitive_marker returns :label)\n" \
              "** :x, :y, :text\n" \
              "** :size_enum\ndefault: 0\nnote: negative values are smaller, positive values are larger\n" \
              "** :alignment_enum\ndefault: 0\nnote: 0 left, 1 center, 2 right\n" \
              "** :r, :g, :b\ndefault: 0, 0, 0\n" \
              "** :a\ndefault: 255\n" \
              "** :font\ndefault: nil\nnote: path to a font file\n"

      SOLID = "* :solid, :border (if :primitive_marker returns :solid or :border)\n" \
              "** :x, :y, :w, :h, :r, :g, :b, :a\n" \
              "* :solid\n" \
              "** :x2, :y2, :x3, :y3\ndefault: nil\n" \
              "note: these properties are needed for rendering a solid within the bounds of a triangle,\n" \
              "      and are consulted if :w and :h are nil\n"

      SPRITE = "* :sprite (if :primitive_marker returns :sprite)\n" \
               "** :x, :y, :w, :h, :path\n" \
               "** :angle\ndefault: 0\nnote: degrees, 0 to 360\n" \
               "** :a, :r, :g, :b\ndefault: 255\n" \
               "** :angle_anchor_x, :angle_anchor_y\ndefault: 0\nnote: fractions 0 to 1, 0.5 is the center\n" \
               "** :tile_x, :tile_y\ndefault: 0\nnote: crop offset, the origin is the top left\n" \
               "** :tile_w, :tile_h\ndefault: -1\nnote: -1 is the full size\n" \
               "** :source_x, :source_y\ndefault: 0\nnote: the origin is the bottom left\n" \
               "** :source_w, :source_h\ndefault: -1\n" \
               "** :flip_horizontally, :flip_vertically\ndefault: false\n" \
               "** :blendmode_enum\ndefault: 1\n"

      BY_KIND = { label: LABEL, solid: SOLID, border: SOLID, sprite: SPRITE }.freeze

      def self.for(kind)
        BY_KIND.fetch(kind.to_s.to_sym) do
          "No contract found for primitive #{kind}. The supported primitives are :label, :solid, :border, :sprite."
        end
      end
    end
  end
end
