module ZIF
  module Primitive
    # Arrays cannot hold a triangle's fields; the kind exists so the marker does.
    module Triangle
      def primitive_marker
        :triangle
      end

      def to_hash
        raise Primitive.triangle_message(:to_hash)
      end
    end
  end
end
