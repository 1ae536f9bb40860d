module ZIF
  # Rects, points and lines in screen space (origin bottom-left, y up). The collision
  # queries (intersect_rect?, find_intersect_rect, find_all_intersect_rect,
  # find_intersect_rect_quad_tree, find_collisions) are attached natively at start-up;
  # the rest lives here. Module functions take the shape first; the instance methods
  # below let a rect-like object ask about itself.
  module Geometry
    # Insertion descends while a rect fits wholly in a child; a rect of no size on a
    # child's corner fits at every depth, so the descent stops here.
    QUAD_TREE_MAX_DEPTH = 16

    class << self
      def quad_tree_bounding_box(rects)
        return { x: 0, y: 0, w: 0, h: 0 } if rects.nil? || rects.empty?

        first = rects[0]
        min_x = first.x
        min_y = first.y
        max_x = first.x + first.w
        max_y = first.y + first.h
        rects.each do |r|
          min_x = r.x if r.x < min_x
          min_y = r.y if r.y < min_y
          max_x = r.x + r.w if r.x + r.w > max_x
          max_y = r.y + r.h if r.y + r.h > max_y
        end
        { x: min_x, y: min_y, w: max_x - min_x, h: max_y - min_y }
      end

      def quad_tree_create(rects)
        root = { bounding_box: quad_tree_bounding_box(rects), rects: [] }
        rects&.each { |rect| quad_tree_insert_rect(root, rect) }
        root
      end
      alias create_quad_tree quad_tree_create

      def quad_tree_insert_rect(node, rect, depth = 0)
        box = node[:bounding_box]
        return nil unless inside_rect?(rect, box)

        if depth >= QUAD_TREE_MAX_DEPTH
          node[:rects] << rect
          return node
        end

        half_w = box[:w] / 2
        half_h = box[:h] / 2
        node[:top_left] ||= __quad_node__(box[:x], box[:y] + half_h, half_w, half_h)
        node[:top_right] ||= __quad_node__(box[:x] + half_w, box[:y] + half_h, half_w, half_h)
        node[:bottom_left] ||= __quad_node__(box[:x], box[:y], half_w, half_h)
        node[:bottom_right] ||= __quad_node__(box[:x] + half_w, box[:y], half_w, half_h)
        child = %i[top_left top_right bottom_left bottom_right].find do |name|
          inside_rect?(rect, node[name][:bounding_box])
        end
        return quad_tree_insert_rect(node[child], rect, depth + 1) if child

        node[:rects] << rect
        node
      end

      def inside_rect?(inner, outer, tolerance = 0.0)
        return nil if !inner || !outer

        inner_left = inner.x - __anchor__(inner, :anchor_x) * inner.w
        inner_bottom = inner.y - __anchor__(inner, :anchor_y) * inner.h
        outer_left = outer.x - __anchor__(outer, :anchor_x) * outer.w
        outer_bottom = outer.y - __anchor__(outer, :anchor_y) * outer.h
        inner_left + tolerance >= outer_left - tolerance &&
          inner_left + inner.w - tolerance <= outer_left + outer.w + tolerance &&
          inner_bottom + tolerance >= outer_bottom - tolerance &&
          inner_bottom + inner.h - tolerance <= outer_bottom + outer.h + tolerance
      rescue Exception => e
        __reraise__(e, ":inside_rect? failed for inner_rect: #{inner} outer_rect: #{outer}.\n")
      end

      def scale_rect_extended(rect, percentage_x: nil, percentage_y: nil, anchor_x: nil, anchor_y: nil)
        px = percentage_x || 1.0
        py = percentage_y || 1.0
        ax = anchor_x || 0.0
        ay = anchor_y || 0.0
        new_w = rect.w * px
        new_h = rect.h * py
        new_x = rect.x + (rect.w - new_w) * ax
        new_y = rect.y + (rect.h - new_h) * ay
        if rect.is_a?(Array)
          [new_x, new_y, new_w, new_h, *rect[4..-1]]
        elsif rect.is_a?(Hash)
          rect.merge(x: new_x, y: new_y, w: new_w, h: new_h)
        else
          rect.x = new_x
          rect.y = new_y
          rect.w = new_w
          rect.h = new_h
          rect
        end
      rescue Exception => e
        __reraise__(e, ":scale_rect_extended failed for rect: #{rect} percentage_x: #{percentage_x} " \
                       "percentage_y: #{percentage_y} anchors_x: #{anchor_x} anchor_y: #{anchor_y}.\n")
      end

      def scale_rect(rect, percentage, *anchors)
        anchors = anchors.flatten
        anchor_x = anchors[0] || 0
        anchor_y = anchors[1] || anchor_x
        scale_rect_extended(rect, percentage_x: percentage, percentage_y: percentage, anchor_x: anchor_x,
                                  anchor_y: anchor_y)
      rescue Exception => e
        __reraise__(e, ":scale_rect failed for rect: #{rect} percentage: #{percentage} " \
                       "anchors [#{anchor_x} (x), #{anchor_y} (y)].\n")
      end

      def center_inside_rect(rect, other_rect)
        __centered__(rect, other_rect, "center_inside_rect", true, true)
      end

      def center_inside_rect_x(rect, other_rect)
        __centered__(rect, other_rect, "center_inside_rect_x", true, false)
      end

      def center_inside_rect_y(rect, other_rect)
        __centered__(rect, other_rect, "center_inside_rect_y", false, true)
      end

      def rotate_point(point, angle, around = nil)
        radians = angle * Math::PI / 180.0
        s = Math.sin(radians)
        c = Math.cos(radians)
        cx = around ? around.x : 0
        cy = around ? around.y : 0
        dx = point.x - cx
        dy = point.y - cy
        point.merge(x: dx * c - dy * s + cx, y: dx * s + dy * c + cy)
      end

      def cubic_bezier(t, a, b, c, d)
        s = 1 - t
        s * s * s * a + 3 * s * s * t * b + 3 * s * t * t * c + t * t * t * d
      end

      def distance(point_one, point_two)
        Math.sqrt((point_two.x - point_one.x)**2 + (point_two.y - point_one.y)**2)
      rescue Exception => e
        __reraise__(e, ":distance failed for point_one: #{point_one} point_two #{point_two}.\n")
      end

      def angle_from(start_point, end_point)
        __angle__(start_point, end_point)
      rescue Exception => e
        __reraise__(e, ":angle_from failed for start_point: #{start_point} end_point: #{end_point}.\n")
      end

      def angle_to(start_point, end_point)
        __angle__(end_point, start_point)
      rescue Exception => e
        __reraise__(e, ":angle_to failed for start_point: #{start_point} end_point: #{end_point}.\n")
      end

      def point_inside_circle?(point, circle_center_point, radius)
        (point.x - circle_center_point.x)**2 + (point.y - circle_center_point.y)**2 < radius**2
      rescue Exception => e
        __reraise__(e, ":point_inside_circle? failed for point: #{point} circle_center_point: " \
                       "#{circle_center_point} radius: #{radius}.\n")
      end

      def line_slope(line, replace_infinity: nil)
        replace_infinity = line[:replace_infinity] if replace_infinity.nil? && line.is_a?(Hash)
        if line.y == line.y2 && line.x == line.x2
          raise "* ERROR: ~Geometry::line_slope~\n  I was given a line with zero length and can't compute its slope:\n  #{line}\n"
        end
        return 0 if line.y == line.y2

        if line.x == line.x2
          return nil unless replace_infinity

          return line.y2 < line.y ? -replace_infinity : replace_infinity
        end

        slope = (line.y2 - line.y).to_f / (line.x2 - line.x)
        replace_infinity ? slope.replace_infinity(replace_infinity) : slope
      end

      def line_y_intercept(line, replace_infinity: nil)
        line.y - line_slope(line, replace_infinity: replace_infinity) * line.x
      rescue Exception => e
        raise "* ERROR: ~Geometry::line_y_intercept~\nThe following exception was thrown for line: #{line}\n#{e}\n\n" \
              "Consider passing in ~replace_infinity: VALUE~ to handle for vertical lines.\n"
      end

      def angle_between_lines(line_one, line_two, replace_infinity: nil)
        m1 = line_slope(line_one, replace_infinity: replace_infinity)
        m2 = line_slope(line_two, replace_infinity: replace_infinity)
        Math.atan((m1 - m2).to_f / (1 + m2 * m1)).to_degrees
      end

      def line_rise_run(line)
        rx = line.x2 - line.x
        ry = line.y2 - line.y
        length = Math.sqrt(rx * rx + ry * ry)
        return { x: 0, y: 0 } unless length > 0

        { x: rx / length, y: ry / length }
      end

      def ray_test(point, line)
        slope = (line.y2 - line.y).to_f / (line.x2 - line.x)
        x, y, x2, y2 = line.x, line.y, line.x2, line.y2
        x, y, x2, y2 = x2, y2, x, y if x > x2
        r = (x2 - x) * (point.y - y) - (point.x - x) * (y2 - y)
        if r == 0
          :on
        elsif r < 0
          slope >= 0 ? :right : :left
        elsif r > 0
          slope >= 0 ? :left : :right
        end
      end

      def line_rect(line, min_w: 0, min_h: 0)
        if min_w < 0 || min_h < 0
          raise "* ERROR: ~Geometry::line_rect~\n  ~min_w~ and ~min_h~ must be greater than min\n  line:  #{line}\n" \
                "  min_w: #{min_w}\n  min_h: #{min_h}\n"
        end

        x, x2 = [line.x, line.x2].minmax
        y, y2 = [line.y, line.y2].minmax
        w = x2 - x
        h = y2 - y
        if w < min_w
          w = min_w
          x -= min_w / 2
        end
        if h < min_h
          h = min_h
          y -= min_h / 2
        end
        { x: x, y: y, w: w, h: h }
      end

      def line_to_rect(line, min_w: 0, min_h: 0)
        line_rect(line, min_w: min_w, min_h: min_h)
      end

      # The crossing of the two infinite lines, computed in floats so that whole-number
      # end points do not lose the fraction of t.
      def line_intersect(line_one, line_two, replace_infinity: nil)
        x1, y1, x2, y2 = line_one.x, line_one.y, line_one.x2, line_one.y2
        x3, y3, x4, y4 = line_two.x, line_two.y, line_two.x2, line_two.y2
        d = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4)
        return nil if d == 0

        t = ((x1 - x3) * (y3 - y4) - (y1 - y3) * (x3 - x4)).to_f / d
        { x: x1 + t * (x2 - x1), y: y1 + t * (y2 - y1) }
      end

      def shift_line(line, x, y)
        if line.is_a?(Array)
          copy = line.dup
          copy[0] += x
          copy[1] += y
          copy[2] += x
          copy[3] += y
          copy
        elsif line.is_a?(Hash)
          line.merge(x: line[:x] + x, y: line[:y] + y, x2: line[:x2] + x, y2: line[:y2] + y)
        else
          raise "shift_line for #{line} is not supported."
        end
      end

      def rect_to_line(rect)
        { x: rect.x, y: rect.y, x2: rect.x + rect.w - 1, y2: rect.y + rect.h }
      end

      def rect_center_point(rect)
        { x: rect.x + rect.w / 2.0, y: rect.y + rect.h / 2.0 }
      end

      def to_square(size, x, y, anchor_x = 0.5, anchor_y = nil)
        log_once(:to_square, "* WARNING: Numeric#to_square and Geometry::to_square are deprecated and will not " \
                             "be replaced by another function.\n")
        anchor_y ||= anchor_x
        [x - size * anchor_x, y - size * anchor_y, size, size]
      end

      def intersects_rect?(*)
        raise Geometry.__intersects_rect_message__
      end

      def __intersects_rect_message__
        "* ERROR:\n~intersects_rect?~ (with an s) has been deprecated. Use ~intersect_rect?~ instead.\n\n" \
          "Methods that ask a question never take the s: it is ~rect.intersect_rect?(other)~, read as\n" \
          "\"does rect intersect rect other?\".\n"
      end

      private

      def __quad_node__(x, y, w, h)
        { bounding_box: { x: x, y: y, w: w, h: h }, rects: [] }
      end

      def __anchor__(rect, name)
        return 0 unless rect.respond_to?(name)

        rect.send(name) || 0
      end

      def __angle__(start_point, end_point)
        d_y = end_point.y - start_point.y
        d_x = end_point.x - start_point.x
        ((Math::PI + Math.atan2(d_y, d_x)) / (Math::PI / 180)) % 360
      end

      def __centered__(rect, other_rect, name, along_x, along_y)
        copy = rect.shift_rect(0, 0)
        copy.x = along_x ? other_rect.x + (other_rect.w - rect.w) / 2.0 : other_rect.x
        copy.y = along_y ? other_rect.y + (other_rect.h - rect.h) / 2.0 : other_rect.y
        copy
      rescue Exception => e
        raise e.class, "* ERROR:\n#{name} for self #{rect} and other_rect #{other_rect}.\n#{e}.\n"
      end

      # The caller sees which arguments failed, with the original class and text.
      def __reraise__(exception, heading)
        raise exception.class, "#{heading}#{exception}"
      end
    end

    def inside_rect?(outer_rect, tolerance = 0.0)
      Geometry.inside_rect?(self, outer_rect, tolerance)
    end

    def scale_rect_extended(percentage_x: nil, percentage_y: nil, anchor_x: nil, anchor_y: nil)
      Geometry.scale_rect_extended(self, percentage_x: percentage_x, percentage_y: percentage_y,
                                         anchor_x: anchor_x, anchor_y: anchor_y)
    end

    def scale_rect(percentage, *anchors)
      Geometry.scale_rect(self, percentage, *anchors)
    end

    def angle_to(other_point)
      Geometry.angle_to(self, other_point)
    end

    def angle_from(other_point)
      Geometry.angle_from(self, other_point)
    end

    def point_inside_circle?(circle_center_point, radius)
      Geometry.point_inside_circle?(self, circle_center_point, radius)
    end

    def center_inside_rect(other_rect)
      Geometry.center_inside_rect(self, other_rect)
    end

    def center_inside_rect_x(other_rect)
      Geometry.center_inside_rect_x(self, other_rect)
    end

    def center_inside_rect_y(other_rect)
      Geometry.center_inside_rect_y(self, other_rect)
    end

    def anchor_rect(anchor_x, anchor_y)
      shift_rect(-anchor_x * w, -anchor_y * h)
    end

    def line_to_rect(min_w: 0, min_h: 0)
      Geometry.line_to_rect(self, min_w: min_w, min_h: min_h)
    end

    def rect_to_line
      Geometry.rect_to_line(self)
    end

    def rect_center_point
      Geometry.rect_center_point(self)
    end

    def intersects_rect?(*)
      raise Geometry.__intersects_rect_message__
    end

    def angle_given_point(_other_point)
      raise ":angle_given_point has been deprecated use :angle_from instead."
    end
  end
end

# The name the documentation and the console teach: `Geometry.intersect_rect?(a, b)`
# from anywhere, the same module as `args.geometry`.
Geometry = ZIF::Geometry
