module ZIF
  # The canvas as a fixed grid of square cells with gutters between them, so UI can be
  # placed by row and column. Rows count from the top, columns from the left; the rects
  # answered are in the engine's y-up coordinates.
  class Layout
    CELL_SIZE = 48
    GUTTER = 4
    # gutter_left/right, gutter_top/bottom, row count, column count
    SHAPES = { landscape: [20, 52, 12, 24], portrait: [52, 20, 24, 12] }.freeze
    PT_PER_PX = 1.33333

    attr :ratio_w, :ratio_h, :orientation, :gutter_left, :gutter_right, :gutter_top, :gutter_bottom, :cell_size,
         :gutter, :row_count, :col_count

    def initialize(w, h, ratio_w, ratio_h, orientation)
      @w = w
      @h = h
      @ratio_w = ratio_w
      @ratio_h = ratio_h
      @orientation = orientation
      side, ends, @row_count, @col_count = SHAPES[orientation == :portrait ? :portrait : :landscape]
      @gutter_left = @gutter_right = side
      @gutter_top = @gutter_bottom = ends
      @cell_size = CELL_SIZE
      @gutter = GUTTER
    end

    def rect(*all_opts)
      opts = all_opts.length == 1 ? all_opts[0] : all_opts.inject({}) { |merged, o| merged.merge(o) }
      col = opts[:col] || 0
      row = opts[:row] || 0
      row = row_max_index - opts[:row_from_bottom] if opts[:row_from_bottom]
      col = col_max_index - opts[:col_from_right] if opts[:col_from_right]
      w = opts[:w] || 1
      h = opts[:h] || 1
      h = opts[:max_height] if h > (opts[:max_height] || h)
      w = opts[:max_width] if w > (opts[:max_width] || w)
      x = @gutter_left + @gutter * col + @cell_size * col + (opts[:dx] || 0)
      y = @h - @gutter_top - @gutter * row - @cell_size * row - @cell_size * h - (@gutter * h - 1) + (opts[:dy] || 0)
      rect_w = @gutter * (w - 1) + @cell_size * w
      rect_h = @gutter * (h - 1) + @cell_size * h
      if opts[:include_row_gutter]
        x -= @gutter
        rect_w += 2 * @gutter
      end
      if opts[:include_col_gutter]
        y -= @gutter
        rect_h += 2 * @gutter
      end
      rect_w = 0 if rect_w < 0
      rect_h = 0 if rect_h < 0
      center_x = x + rect_w / 2
      center_y = y + rect_h / 2
      result = { x: x, y: y, w: rect_w, h: rect_h, center_x: center_x, center_y: center_y,
                 center: { x: center_x, y: center_y } }
      result.merge!(opts[:merge]) if opts[:merge]
      result
    end

    def row(n)
      rect(row: n, col: 0, w: 0, h: 0).y
    end

    # Row count less n, held inside the grid: row_from_bottom(0) is the bottom row, the
    # same as row_from_bottom(1), rather than a row below the grid.
    def row_from_bottom(n)
      row((row_count - n).clamp(0, row_max_index))
    end

    def col(n)
      rect(row: 0, col: n, w: 0, h: 0).x
    end

    def col_from_right(n)
      col(col_max_index - n)
    end

    def w(n)
      rect(row: 0, col: 0, w: n, h: 1)[:w]
    end

    def h(n)
      rect(row: 0, col: 0, w: 1, h: n)[:h]
    end

    def rect_group(opts)
      group = opts.group
      r = opts.row_from_bottom ? row_max_index - opts.row_from_bottom : (opts.row || 0)
      c = opts.col_from_right ? col_max_index - opts.col_from_right : (opts.col || 0)
      drow = opts.drow || 0
      dcol = opts.dcol || 0
      w = opts[:w] || 0
      h = opts[:h] || 0
      merge = opts[:merge]
      running_row = opts.row_offset ? calc_row_offset(opts.row_offset) : r
      running_col = opts.col_offset ? calc_col_offset(opts.col_offset) : c
      group.map do |item|
        options = (item.layout || {}).merge(row: running_row, col: running_col, merge: merge, w: w, h: h)
        result = rect(options).merge(item)
        __align_label__(result, item)
        running_row += drow
        running_col += dcol
        result
      end
    end

    def calc_row_offset(opts = {})
      count = opts[:count] || opts[:length] || 0
      (row_count - count * (opts[:h] || 1)) / 2.0
    end

    def calc_col_offset(opts = {})
      count = opts[:count] || opts[:length] || 0
      (col_count - count * (opts[:w] || 1)) / 2.0
    end

    def point(opts = {})
      opts.w = 1
      opts.h = 1
      opts.row = opts.row || 0
      opts.col = opts.col || 0
      result = rect(opts)
      result[:x] += result[:w] * opts.col_anchor if opts.col_anchor
      result[:y] += result[:h] * opts.row_anchor if opts.row_anchor
      result
    end

    def rect_center(reference, target)
      { x: target.x - (reference.w - target.w) / 2.0, y: target.y - (reference.h - target.h) / 2.0,
        w: reference.w, h: reference.h }
    end

    def row_max_index
      row_count - 1
    end

    def col_max_index
      col_count - 1
    end

    def gutter_height
      @gutter
    end
    alias gutter_width gutter_height

    def outer_gutter
      @gutter_left
    end

    def cell_height
      @cell_size
    end
    alias cell_width cell_height

    def logical_rect
      @logical_rect ||= { x: 0, y: 0, w: @w, h: @h }
    end
    alias safe_rect logical_rect

    def control_rect
      @control_rect ||= { x: @gutter_left, y: @gutter_bottom, w: @w - @gutter_left - @gutter_right,
                          h: @h - @gutter_top - @gutter_bottom }
    end

    def rect_defaults
      { row: nil, col: nil, h: 1, w: 1, dx: 0, dx_ratio: 1, dy: 0, dy_ratio: 1, dh_ratio: 1, dw_ratio: 1, merge: nil,
        rect: :control_rect }
    end

    def font_relative_size_enum(size_enum)
      size_enum = 1 if size_enum <= 0
      (font_size_med / 22) * size_enum
    end

    def font_px_to_pt(px)
      (px / PT_PER_PX).floor
    end

    def font_pt_to_px(pt)
      pt * 1.333333
    end

    def font_size_cell
      cell_height / PT_PER_PX
    end
    alias font_size_xl font_size_cell

    { font_size_lg: 0.8, font_size_med: 0.7, font_size_sm: 0.6, font_size_xs: 0.5, font_size: 0.7 }.each do |name, share|
      define_method(name) { font_size_cell * share }
    end

    def debug_primitives(opts = {})
      @debug_primitives ||= col_count.times.map do |col|
        row_count.times.map do |row|
          cell = rect(row: row, col: col)
          center = Geometry.rect_center_point(cell)
          [cell.merge(opts).border!,
           cell.merge(opts).merge(x: center[:x], y: center[:y], text: "#{row},#{col}", size_enum: -3,
                                  vertical_alignment_enum: 1, alignment_enum: 1).label!]
        end
      end
    end

    def reset
      @debug_primitives = nil
    end

    def serialize
      { w: @w, h: @h, ratio_w: @ratio_w, ratio_h: @ratio_h, orientation: @orientation, gutter_left: @gutter_left,
        gutter_right: @gutter_right, gutter_top: @gutter_top, gutter_bottom: @gutter_bottom, cell_size: @cell_size,
        gutter: @gutter }
    end

    def inspect
      serialize.to_s
    end

    def to_s
      serialize.to_s
    end

    private

    def __align_label__(result, item)
      return unless item.is_a?(Hash) && item.primitive_marker == :label

      case item[:alignment_enum]
      when 1 then result[:x] += result[:w] / 2.0
      when 2 then result[:x] += result[:w]
      end
    end
  end
end
