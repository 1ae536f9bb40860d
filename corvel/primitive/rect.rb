module ZIF
  module Primitive
    # Elements 0 to 3: x, y, w, h (a missing w or h reads as 0), and the geometry a
    # rect answers about itself.
    module Rect
      def w
        self[2] || 0
      end

      def h
        self[3] || 0
      end

      def w=(value)
        self[2] = value
      end

      def h=(value)
        self[3] = value
      end

      alias width w
      alias height h
      alias width= w=
      alias height= h=

      def rect
        [x, y, w, h].mark_as_rect!
      end

      def left
        x
      end

      def bottom
        y
      end

      def right
        x + w
      end
      alias x2 right

      def top
        y + h
      end
      alias y2 top

      def w_half
        w / 2.0
      end
      alias width_half w_half

      def h_half
        h / 2.0
      end
      alias height_half h_half

      # A moved copy that stays the same kind of primitive.
      def shift_rect(dx, dy)
        copy = __marked_copy__
        copy[0] = x + (dx || 0)
        copy[1] = y + (dy || 0)
        copy
      end
      alias rect_shift shift_rect

      def rect_shift_right(dx)
        shift_rect(dx, 0)
      end

      def rect_shift_left(dx)
        shift_rect(-dx, 0)
      end

      def rect_shift_up(dy)
        shift_rect(0, dy)
      end

      def rect_shift_down(dy)
        shift_rect(0, -dy)
      end

      def center_inside_rect(other)
        copy = shift_rect(0, 0)
        copy[0] = other.x + (other.w - w) / 2.0
        copy[1] = other.y + (other.h - h) / 2.0
        copy
      end

      def anchor_rect(anchor_x, anchor_y)
        shift_rect(-anchor_x * w, -anchor_y * h)
      end

      def inside_rect?(outer, tolerance = 0.0)
        Geometry.inside_rect?(self, outer, tolerance)
      end

      def intersect_rect?(other, tolerance = 0.1)
        Geometry.intersect_rect?(self, other, tolerance)
      end
      alias intersects_rect? intersect_rect?

      def scale_rect(percentage, *anchors)
        Geometry.scale_rect(self, percentage, *anchors)
      end

      def scale_rect_extended(percentage_x: nil, percentage_y: nil, anchor_x: nil, anchor_y: nil)
        Geometry.scale_rect_extended(self, percentage_x: percentage_x, percentage_y: percentage_y,
                                           anchor_x: anchor_x, anchor_y: anchor_y)
      end

      def to_hash
        return super unless primitive_marker == :pending

        { x: x, y: y, w: w, h: h, z: z }
      end

      private

      # dup leaves the kind modules behind; they are put back in the order they
      # were added, so the copy reads its fields the same way.
      def __marked_copy__
        copy = dup
        singleton_class.ancestors.take_while { |mod| mod != Array }.reverse_each do |mod|
          copy.extend(mod) if mod.instance_of?(Module)
        end
        copy
      end
    end
  end
end
