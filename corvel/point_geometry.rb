module ZIF
  # Geometry questions for what stands at one point: the mouse, a click, a finger.
  module PointGeometry
    def inside_rect?(rect, tolerance = 0.0)
      Geometry.inside_rect?(point, rect, tolerance)
    end

    def intersect_rect?(other, tolerance = 0.1)
      Geometry.intersect_rect?(point, other, tolerance)
    end

    def inside_circle?(center, radius)
      Geometry.point_inside_circle?(point, center, radius)
    end
    alias point_inside_circle? inside_circle?
  end
end
