module ZIF
  # Makes a class's objects lines the engine draws by reading their attributes.
  module AttrLine
    attr_accessor :x, :y, :x2, :y2, :w, :h, :r, :g, :b, :a, :blendmode_enum

    def primitive_marker
      :line
    end

    def line
      self
    end

    def x1
      x
    end

    def y1
      y
    end

    def x1=(value)
      self.x = value
    end

    def y1=(value)
      self.y = value
    end
  end
end
