module ZIF
  module Primitive
    # Every marked array: a primitive whose kind may still be undecided.
    module Common
      def primitive_marker
        :pending
      end

      # A hash copy of the primitive, still of the same kind.
      def merge(opts)
        result = to_hash.merge(opts)
        marker = primitive_marker
        result[:primitive_marker] = marker unless marker == :pending
        result
      end

      private

      def __hash_of__(fields)
        result = {}
        fields.each { |field| result[field] = __send__(field) }
        result[:z] = z
        result[:primitive_marker] = primitive_marker
        result
      end
    end
  end
end
