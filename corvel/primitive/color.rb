module ZIF
  module Primitive
    # Elements 4 to 7 of solids, borders and lines. An array whose element 4 is text
    # looks like a sprite (that is its path), so it has no colour of its own.
    module Color
      %i[r g b a].each_with_index do |channel, offset|
        index = 4 + offset
        define_method(channel) do
          if self[4].is_a?(String)
            channel == :a ? 255 : 0
          else
            self[index]
          end
        end
        define_method(:"#{channel}=") { |value| self[index] = value }
      end
    end
  end
end
