module ZIF
  # Kinds an array primitive can be marked as. Marking extends that one array (never
  # Array itself) with its kind's modules, which say what it is.
  module Primitive
    module Common
      def primitive_marker
        :pending
      end
    end

    module Point; end
    module Rect; end
    module Color; end

    {
      Solid: :solid, Border: :border, Sprite: :sprite, Label: :label, Line: :line, Triangle: :triangle
    }.each do |name, marker|
      kind = Module.new
      kind.define_method(:primitive_marker) { marker }
      const_set(name, kind)
    end

    # Included into Array: the marks an outputs collection applies to what is pushed.
    module ConversionCapabilities
      def mark_as_common!
        flatten! if any? { |element| element.is_a?(Array) }
        __mark_with__(Common)
      end

      def mark_as_point!
        __mark_with__(Common, Point)
      end

      def mark_as_rect!
        __mark_with__(Common, Point, Rect)
      end

      def mark_as_solid!
        __mark_with__(Common, Solid, Color, Point, Rect)
      end

      def mark_as_border!
        __mark_with__(Common, Border, Color, Point, Rect)
      end

      def mark_as_line!
        __mark_with__(Common, Point, Line, Color)
      end

      def mark_as_label!
        __mark_with__(Common, Label, Point)
      end

      def mark_as_sprite!
        __mark_with__(Common, Sprite, Point, Rect)
      end

      def mark_as_triangle!
        __mark_with__(Common, Triangle)
      end

      def mark_assert!
        marker = respond_to?(:primitive_marker) ? primitive_marker : nil
        return self if marker && marker != :pending

        raise "* ERROR:\nCannot add #{self} to outputs.(primitives|debug|reserved).\n\n#{__mark_advice__}"
      end

      private

      # Later kinds override earlier ones (a sprite's marker over the common :pending);
      # a module already present is not extended again.
      def __mark_with__(*kinds)
        kinds.each { |kind| extend(kind) unless singleton_class.include?(kind) }
        self
      end

      def __mark_advice__
        if first.is_a?(Symbol)
          rest = self[1..-1]
          "The symbol marker has been deprecated. You need to remove the symbol and instead do the following:\n\n" +
            %w[solid label sprite line border].map { |kind| "#{rest}.#{kind}" }.join("\n") + "\n"
        else
          "Auto-guessing the primitive has been deprecated. You need to mark #{self} explicitly as a primitive. To do so, do one of the following:\n\n" +
            %w[solid label sprite line border].map { |kind| "#{self}.#{kind}" }.join("\n") + "\n"
        end
      end
    end
  end
end

class Array
  include ZIF::Primitive::ConversionCapabilities
end
