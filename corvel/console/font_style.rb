module ZIF
  class Console
    # The font every console line is drawn in, and the sizes measured from it.
    class FontStyle
      attr_reader :font, :size_enum, :line_height

      def initialize(font:, size_enum:, line_height:)
        @font = font
        @size_enum = size_enum
        @line_height = line_height
      end

      def letter_size
        @letter_size ||= begin
          w, h = $zif.calcstringbox("W", @size_enum, @font)
          { x: w, y: h }
        end
      end

      def line_height_px
        @line_height_px ||= letter_size[:y] * @line_height
      end

      def label(x:, y:, text:, color:, alignment_enum: 0)
        { x: x, y: y + line_height_px, text: text, font: @font, size_enum: @size_enum,
          alignment_enum: alignment_enum }.merge!(color.to_h)
      end
    end
  end
end
