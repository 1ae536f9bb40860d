module ZIF
  # One render pass: the screen, or a render target named by `target`. Holds the
  # collections the game fills each frame; static collections survive between frames.
  class Outputs
    COLLECTIONS = %i[solids sprites primitives labels lines borders debug reserved].freeze
    STATIC_COLLECTIONS = COLLECTIONS.map { |name| :"static_#{name}" }.freeze

    attr_accessor :target, :width, :height, :transient, :background_color, :clear_before_render
    attr_reader(*COLLECTIONS, *STATIC_COLLECTIONS)

    def initialize(target: nil, width: nil, height: nil, transient: false)
      @target = target
      @width = width
      @height = height
      @transient = transient
      @background_color = [0, 0, 0]
      @clear_before_render = true
      (COLLECTIONS + STATIC_COLLECTIONS).each { |name| instance_variable_set("@#{name}", []) }
    end

    def transient!
      @transient = true
    end

    def clear_non_static
      (COLLECTIONS - [:reserved]).each { |name| instance_variable_get("@#{name}").clear }
    end

    def clear_non_static_reserved
      @reserved.clear
    end

    def clear_all
      (COLLECTIONS + STATIC_COLLECTIONS).each { |name| instance_variable_get("@#{name}").clear }
    end

    # Called once per frame after the game's tick, when the pass is about to be drawn.
    def tick; end
  end
end
