module ZIF
  module Primitive
    # What the drawing routines (Runtime::Draw and DrawVR) share: reading a
    # primitive's fields whatever form carries them, and the error that names the
    # contract of the kind that failed.
    module Fields
      def raise_conversion_for_rendering_failed(p, e, name)
        raise "* ERROR:\nFailed to convert #{p} for rendering (#{name}).\n\n" \
              "A primitive must respond to :primitive_marker, and then subsequently\n" \
              "respond to ALL the methods required for that specific marker:\n\n" \
              "#{Contracts.for(name)}\n#{e.message}\n"
      end

      private

      # Hands a primitive of any kind to the routine its marker names.
      def __draw_by_marker__(primitive, routines)
        p = __drawable__(primitive)
        return unless p

        routine = routines[p.primitive_marker]
        raise Primitive.unknown_primitive_message(p) unless routine

        __send__(routine, p)
      end

      # The steps every drawing routine takes first: nothing to draw for nil, an
      # object that draws itself is handed the native drawing object, and an open
      # entity is read through its attribute table. Answers what is left to draw.
      def __drawable__(p)
        return nil if p.nil?

        if p.respond_to?(:draw_override)
          p.draw_override(ffi_draw)
          return nil
        end
        p.is_a?(OpenEntity) ? p.as_hash : p
      end

      # A field the primitive may leave out: the default unless it answers it (a
      # hash answers with its key of that name).
      def __field__(p, name, default = nil)
        return p.__send__(name) if p.respond_to?(name)

        p.is_a?(Hash) ? p[name] : default
      end

      # Without x2 a line spans w by h, where nil or 0 counts as 1.
      def __line_end__(l)
        x2 = __field__(l, :x2)
        return [x2, __field__(l, :y2)] unless x2.nil?

        w = __field__(l, :w)
        h = __field__(l, :h)
        w = 1 if w.nil? || w == 0
        h = 1 if h.nil? || h == 0
        [l.x + w - 1, l.y + h - 1]
      end
    end
  end
end
