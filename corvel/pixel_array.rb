module ZIF
  # Pixels a game computes itself, uploaded as a texture after its tick.
  class PixelArray
    attr_accessor :width, :height, :pixels

    alias w width
    alias w= width=
    alias h height
    alias h= height=

    def initialize
      @width = 0
      @height = 0
      @pixels = []
    end
  end
end
