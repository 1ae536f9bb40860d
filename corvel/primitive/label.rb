module ZIF
  module Primitive
    # Two layouts, told apart by length. The long form (4, 5, or 8 and more elements):
    # x, y, text, size_enum, alignment_enum, r, g, b, a, font, vertical_alignment_enum,
    # blendmode_enum, anchor_x, anchor_y. The short form (3, 6 or 7 elements) has only
    # x, y, text, r, g, b, a.
    module Label
      extend Positional

      FIELDS = %i[x y text size_enum alignment_enum r g b a font vertical_alignment_enum blendmode_enum
                  anchor_x anchor_y].freeze
      LONG = { size_enum: 3, alignment_enum: 4, r: 5, g: 6, b: 7, a: 8, font: 9, vertical_alignment_enum: 10,
               blendmode_enum: 11, anchor_x: 12, anchor_y: 13 }.freeze
      SHORT = { r: 3, g: 4, b: 5, a: 6 }.freeze
      SHORT_LENGTHS = [3, 6, 7].freeze
      NOT_SIZEABLE = "* ERROR:\nIt doesn't look like this label is structured in such a way that allows for text_size.\n\n"

      positional text: 2

      LONG.each do |name, long_index|
        short_index = SHORT[name]
        define_method(name) do
          if short_form?
            short_index ? self[short_index] : __short_default__(name)
          else
            self[long_index]
          end
        end
        define_method(:"#{name}=") do |value|
          if short_form?
            raise NOT_SIZEABLE if name == :size_enum || name == :alignment_enum
            # Storing a field the short form lacks would change the form.
            raise "* ERROR:\nIt doesn't look like this label is structured in such a way that allows for #{name}.\n\n" unless short_index

            # Grown to seven elements at once, so the label keeps its short form.
            concat(Array.new(7 - length)) if short_index >= length
            self[short_index] = value
          else
            # Growing to six or seven elements would turn it into the short form.
            concat(Array.new(8 - length)) if long_index >= length && (5..6).cover?(long_index)
            self[long_index] = value
          end
        end
      end

      def w
        raise "Labels do not support :w."
      end

      def h
        raise "Labels do not support :h."
      end

      def primitive_marker
        :label
      end

      def to_hash
        __hash_of__(FIELDS)
      end

      private

      def short_form?
        SHORT_LENGTHS.include?(length)
      end

      def __short_default__(name)
        name == :size_enum || name == :alignment_enum ? 0 : nil
      end
    end
  end
end
