module ZIF
  # Makes a class's objects labels the engine draws by reading their attributes.
  module AttrLabel
    attr_accessor :x, :y, :z, :text, :size_enum, :alignment_enum, :vertical_alignment_enum, :r, :g, :b, :a, :font,
                  :blendmode_enum, :anchor_x, :anchor_y, :size_px

    def primitive_marker
      :label
    end

    def label
      self
    end
  end
end
