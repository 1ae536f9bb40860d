module ZIF
  # The logical canvas and the coordinate system the game draws in: origin at the
  # bottom left (y up, the default) or at the centre. Switching tells the drawing
  # layer at once, so later primitives of the same frame use the new origin. The
  # engine also reports the window's and the "allscreen" area's sizes here.
  class Grid
    include Serialize
    include GridDeprecated

    SCREEN_Y_DIRECTION = -1.0
    DEVICE_FIELDS = %i[allscreen_left allscreen_right allscreen_top allscreen_bottom allscreen_width allscreen_height
                       allscreen_offset_x allscreen_offset_y native_width native_height native_scale
                       native_scale_enum window_width window_height].freeze

    attr_accessor :name, :left, :right, :top, :bottom, :center_x, :center_y, :rect, :origin_x, :origin_y,
                  :left_margin, :bottom_margin, :ffi_draw
    attr_reader :center, *DEVICE_FIELDS

    def initialize(runtime)
      @runtime = runtime
      @ffi_draw = runtime.ffi_draw
      origin_bottom_left!
    end

    def orientation
      @runtime.orientation
    end

    def w
      @runtime.logical_width
    end

    def h
      @runtime.logical_height
    end

    def w_half
      w / 2.0
    end

    def h_half
      h / 2.0
    end

    def x
      0
    end

    def y
      0
    end

    def bottom_right
      [right, bottom].mark_as_point!
    end

    def transform_x(x)
      @origin_x + x
    end

    def untransform_x(x)
      x - @origin_x
    end

    def transform_y(y)
      @origin_y + y * SCREEN_Y_DIRECTION
    end

    # With the y direction -1 the transform is its own inverse.
    def untransform_y(y)
      @origin_y + y * SCREEN_Y_DIRECTION
    end

    def origin_bottom_left!
      return nil if @name == :bottom_left

      @name = :bottom_left
      __switch_origin__(0.0, h, 0.0, w, h, 0.0)
      @left_margin = 0.0
      @bottom_margin = 0.0
      @center_x = w / 2.0
      @center_y = h / 2.0
      __publish__
    end

    def origin_center!
      return nil if @name == :center

      @name = :center
      __switch_origin__(w / 2.0, h / 2.0, -w / 2.0, w / 2.0, h / 2.0, -h / 2.0)
      @center_x = 0.0
      @center_y = 0.0
      __publish__
    end

    # The engine bridge's report of the window, native and allscreen sizes.
    def __device_and_render_sizes__(*values)
      DEVICE_FIELDS.zip(values).each { |field, value| instance_variable_set(:"@#{field}", value) }
      nil
    end

    # The runtime and its drawing object are links, not state.
    def serialize
      result = {}
      instance_variables.each do |ivar|
        next if ivar == :@runtime || ivar == :@ffi_draw

        value = instance_variable_get(ivar)
        result[ivar.to_s.delete("@").to_sym] = Serialize.__plain__(value) if value
      end
      result
    end

    private

    def __switch_origin__(origin_x, origin_y, left, right, top, bottom)
      @origin_x = origin_x
      @origin_y = origin_y
      @left = left
      @right = right
      @top = top
      @bottom = bottom
    end

    def __publish__
      @rect = [@left, @bottom, w, h].mark_as_rect!
      @center = [@center_x, @center_y].mark_as_point!
      @ffi_draw.set_grid(@origin_x, @origin_y, SCREEN_Y_DIRECTION)
      __fill_unset_device_values__
      @name
    end

    def __fill_unset_device_values__
      @allscreen_left ||= @left
      @allscreen_right ||= @right
      @allscreen_top ||= @top
      @allscreen_bottom ||= @bottom
      @allscreen_width ||= w
      @allscreen_height ||= h
      @native_width ||= w
      @native_height ||= h
      @native_scale ||= 1.0
      @native_scale_enum ||= 1.0
    end
  end
end
