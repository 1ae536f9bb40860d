module ZIF
  # One render pass: the screen, or a render target named by `target`. Holds the
  # collections the game fills each frame; static collections keep their contents.
  class Outputs
    include OutputsDeprecated

    DEFAULT_BACKGROUND = [230, 230, 230, 255].freeze
    COLLECTIONS = {
      solids: SolidsOutputsArray, sprites: SpritesOutputsArray, labels: LabelsOutputsArray,
      lines: LinesOutputsArray, borders: BordersOutputsArray, primitives: GenericOutputsArray,
      reserved: GenericOutputsArray, debug: GenericOutputsArray
    }.freeze
    PER_FRAME = %i[labels sprites lines solids borders primitives debug].freeze
    # Cleared every frame: the variables' names are made once.
    PER_FRAME_IVARS = PER_FRAME.map { |name| :"@#{name}" }.freeze
    STATIC_IVARS = COLLECTIONS.keys.map { |name| :"@static_#{name}" }.freeze
    SERIALIZED = %i[solids sprites lines labels sounds borders primitives static_solids static_borders
                    static_sprites static_lines static_labels static_primitives].freeze

    attr_accessor :target, :width, :height, :transient, :clear_before_render, :sounds
    attr_reader :screenshots, *COLLECTIONS.keys, *COLLECTIONS.keys.map { |name| :"static_#{name}" }

    alias w width
    alias w= width=
    alias h height
    alias h= height=

    def initialize(opts = {})
      @args = opts[:args]
      unless @args.is_a?(Args)
        raise "Outputs.new must pass in an :args named-parameter that is non-nil and is_a? Args."
      end

      @target = opts[:target] ? opts[:target].to_s : nil
      @width = opts[:width] || @args.runtime.logical_width
      @height = opts[:height] || @args.runtime.logical_height
      @transient = false
      COLLECTIONS.each do |name, klass|
        instance_variable_set("@#{name}", new_collection(klass, name.to_s))
        instance_variable_set("@static_#{name}", new_collection(klass, "static_#{name}"))
      end
      @screenshots = new_collection(SpritesOutputsArray, "screenshots")
      @default_background = opts[:background_color_override] || DEFAULT_BACKGROUND
      self.background_color = @default_background
      @clear_before_render = true
      @sounds = []
    end

    def background_color
      return [0, 0, 0] if @args.runtime.load_status != :ready || Kernel.global_tick_count < 0

      r, g, b, a = @background_color
      [r || 230, g || 230, b || 230, a || 255]
    end

    def background_color=(value)
      return if value == @background_color || value == @background_color_hash

      colors = value.is_a?(Hash) ? [value[:r], value[:g], value[:b], value[:a]] : value.to_a
      colors = colors.compact
      @background_color = colors
      @background_color_hash = { r: colors[0], g: colors[1], b: colors[2], a: colors[3] }
    rescue StandardError => e
      raise background_color_error(value, e)
    end

    def transient!
      @transient = true
      self
    end

    def [](name)
      @args.render_target(name)
    end

    def clear_render_targets
      @args.clear_render_targets
    end
    alias render_targets_clear clear_render_targets

    # Called on every pass after the game's tick, before the engine reads it.
    def tick
      @width ||= @args.runtime.logical_width
      @height ||= @args.runtime.logical_height
      @sounds ||= []
      @sounds = @sounds.map { |entry| Sound.parse(entry) }
    end

    def can_screenshot?
      Kernel.tick_count > 0
    end

    def clear_non_static
      self.background_color = @default_background
      @clear_before_render = true
      @screenshots.clear if can_screenshot?
      PER_FRAME_IVARS.each { |ivar| instance_variable_get(ivar).clear }
    end

    def clear_non_static_reserved
      @reserved.clear
    end

    def clear
      clear_non_static
      STATIC_IVARS.each { |ivar| instance_variable_get(ivar).clear }
    end

    def serialize
      SERIALIZED.each_with_object({}) do |name, result|
        result[name] = instance_variable_get("@#{name}").map { |entry| entry.respond_to?(:serialize) ? entry.serialize : entry }
      end
    end

    def inspect
      serialize.to_s
    end

    private

    def new_collection(klass, name)
      klass.named(name).new
    end

    def target_name
      @target ? "args.outputs[:#{@target}].background_color" : "args.outputs.background_color"
    end

    def background_color_error(value, exception)
      "* ERROR: Failed to set background_color for Output.\nThe ~value~ sent to\n\n  #{target_name}=\n\nlooks invalid\n\n  #{value} (#{value.class})\n\n~Outputs#background_color must be an ~Array~ with three or four values representing the background color's rgba. For example:\n\n#+begin_src\n  #{target_name} = [255, 0, 0] # red background\n#+end_src\n\n#{exception}\n\n"
    end
  end
end
