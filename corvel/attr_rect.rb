module ZIF
  # For classes with x, y, w and h: the edges of the rect they describe.
  module AttrRect
    include Geometry

    def left
      x
    end

    def right
      x + w
    end

    def bottom
      y
    end

    def top
      y + h
    end

    def x1
      x
    end

    def y1
      y
    end
  end
end
