module ZIF
  # The mouse as the game reads it: position in canvas coordinates, buttons, this
  # frame's click, release, motion and wheel, and whether the window has it.
  class Mouse
    include PointGeometry

    attr_accessor :x, :y, :previous_x, :previous_y, :moved, :moved_at, :global_moved_at, :click, :click_at,
                  :global_click_at, :up, :up_at, :global_up_at, :previous_click, :has_focus, :button_bits,
                  :button_left, :button_middle, :button_right, :button_x1, :button_x2, :wheel, :relative_x,
                  :relative_y, :active

    def initialize
      @x = 0
      @y = 0
      @has_focus = false
      @button_bits = 0
      @button_left = false
      @button_middle = false
      @button_right = false
      @button_x1 = false
      @button_x2 = false
      @relative_x = 0
      @relative_y = 0
    end

    def point
      { x: @x, y: @y, w: 0, h: 0 }
    end
    alias position point

    def rect
      point
    end

    def down
      @click
    end

    # The click itself lasts one frame; being held is judged from when the button last
    # went down and up.
    def held
      return false unless @global_click_at
      return true unless @global_up_at

      @global_up_at < @global_click_at
    end

    def held_at
      held ? @click_at + 1 : nil
    end

    def global_held_at
      held ? @global_click_at + 1 : nil
    end

    # After every frame.
    def clear
      if @click
        @previous_click = MousePoint.new(@click.x, @click.y, @click.created_at, @click.global_created_at)
      end
      @active = nil
      @click = nil
      @up = nil
      @moved = nil
      @wheel = nil
      @relative_x = 0
      @relative_y = 0
    end

    def serialize
      result = {}
      if @click
        result[:click] = @click.serialize
        result[:down] = @click.serialize
      end
      result[:up] = @up.serialize if @up
      result.merge!(x: @x, y: @y, moved: @moved, moved_at: @moved_at, has_focus: @has_focus)
    end

    def inspect
      serialize.to_s
    end

    def to_s
      serialize.to_s
    end
  end
end
