module ZIF
  # Where and when the mouse was clicked or released: a zero-sized rect at the mouse
  # position, stamped with the tick it happened on.
  class MousePoint
    include PointGeometry

    attr_reader :x, :y, :created_at, :global_created_at

    def initialize(x, y, created_at = Kernel.tick_count, global_created_at = Kernel.global_tick_count)
      @x = x
      @y = y
      @created_at = created_at
      @global_created_at = global_created_at
    end

    def w
      0
    end

    def h
      0
    end

    def left
      @x
    end

    def right
      @x
    end

    def top
      @y
    end

    def bottom
      @y
    end

    def point
      { x: @x, y: @y, w: 0, h: 0 }
    end

    def created_at_elapsed
      @created_at.elapsed_time
    end

    def serialize
      { x: @x, y: @y, created_at: @created_at, global_created_at: @global_created_at }
    end
    alias to_hash serialize

    def to_s
      serialize.to_s
    end

    def inspect
      serialize.to_s
    end
  end
end
