module ZIF
  # What a game pushes into the outputs to be drawn: a Hash, an object answering
  # `primitive_marker` and its kind's fields, or an Array whose fields are positional
  # once it has been marked with a kind (the modules under primitive/).
  module Primitive
    KINDS = %i[solid sprite label line border].freeze

    # Kind modules read their array's fields by position: `positional x: 0` gives the
    # reader `x` (element 0) and the writer `x=`.
    module Positional
      def positional(fields)
        fields.each do |name, index|
          define_method(name) { self[index] }
          define_method(:"#{name}=") { |value| self[index] = value }
        end
      end
    end

    class << self
      # Already carries what the engine needs to draw it, so it is stored unmarked.
      def resolved?(o)
        return true if o.is_a?(Hash) || o.is_a?(OpenEntity) || o.is_a?(Struct) || o.respond_to?(:draw_override)

        marker = o.primitive_marker
        !marker.nil? && marker != :pending
      end

      def unknown_primitive_message(o)
        "* ERROR:\n#{o}\n\nI don't know how to use the above #{o.class} with SDL's FFI. Please\n" \
          "add a method on the object called ~primitive_marker~ that\nreturns :solid, :sprite, :label, :line, " \
          "or :border. If the object\nis a Hash, please add { primitive_marker: :PRIMITIVE_SYMBOL } to the Hash.\n\n"
      end

      def frozen_message(array, method, mark_method)
        "* ERROR:\nThe primitive function ~#{method}~ was invoked on array #{array}, which\n" \
          "required the invocation of ~#{mark_method}~ (this function dynamically\n" \
          "adds the ~#{method}~ helper function). This invocation failed because\n" \
          "the array is frozen (at some point before this exception, ~Array#freeze~\n" \
          "was invoked on this ~Array~ instance).\n\nHere's how you can resolve this issue:\n\n" \
          "- Call ~#{mark_method}~ before freezing the array.\n\nOR\n\n" \
          "- Convert the array to a ~Hash~ (primitive functions are not dynamically\n" \
          "  added to ~Hash~ and can safely be frozen).\n"
      end

      def ambiguous_message(array, method, hierarchy)
        kinds = %w[solid label sprite line border]
        kinds += %w[rect point] if method == :to_hash
        "* ERROR:\nThe invocation of :#{method} is ambiguous on #{array} #{hierarchy}.\n\n" \
          "You need first tell me what kind of primitive you're trying to create:\n\n" +
          kinds.map { |kind| "self.#{kind}.#{method}\n" }.join
      end

      def triangle_message(method)
        "* ERROR: ~Array##{method}~ is not supported, use a ~Hash~.\n" \
          "~Arrays~ do not support the ability to be interacted with as if it were a triangle. Use a ~Hash~ instead.\n" \
          "For example:\n\n#+begin_src ruby\n" \
          "  args.outputs.solids << { x: 0, y: 0, x2: 100, y2: 0, x3: 50, y3: 100, r: 255, g: 0, b: 0 }\n" \
          "  args.outputs.sprites << { x: 0, y: 0, x2: 100, y2: 0, x3: 50, y3: 100, path: \"sprites/square.png\",\n" \
          "                            source_x: 0, source_y: 0, source_x2: 80, source_y2: 0, source_x3: 40, source_y3: 80 }\n" \
          "#+end_src\n"
      end
    end
  end
end
