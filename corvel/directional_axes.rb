module ZIF
  # Directions as numbers: -1, 0 or 1 along each axis, for anything that answers
  # up, down, left and right.
  module DirectionalAxes
    def left_right
      if left
        -1
      elsif right
        1
      else
        0
      end
    end

    def up_down
      if up
        1
      elsif down
        -1
      else
        0
      end
    end
  end
end
