module ZIF
  # The one argument of the game's tick, the same object every frame: state, inputs,
  # outputs, audio and the runtime.
  class Args
    include ArgsDeprecated

    attr_accessor :inputs, :outputs, :cvars, :audio, :passes, :state, :temp_state, :runtime, :recording,
                  :render_targets_render_at, :events, :grid
    attr_reader :render_targets, :pixel_arrays

    alias zif runtime

    def initialize(runtime, recording)
      @runtime = runtime
      @recording = recording
      @inputs = Inputs.new
      @cvars = {}
      @audio = {}
      @passes = []
      @state = OpenEntity.new
      @state.tick_count = -1
      @temp_state = OpenEntity.new
      @grid = Grid.new(runtime)
      @render_targets = {}
      @pixel_arrays = {}
      @render_targets_render_at = {}
      @events = { resize_occurred: false }
      @outputs = Outputs.new(args: self)
    end

    def tick_count
      @state.tick_count
    end

    def tick_count=(value)
      @state.tick_count = value
    end

    def string
      String
    end

    def render_target(name)
      name = name.to_s
      @render_targets[name] ||= begin
        target = Outputs.new(args: self, target: name, background_color_override: [255, 255, 255, 0])
        @passes << target
        target
      end
    end

    def clear_render_targets
      @render_targets = {}
    end
    alias render_targets_clear clear_render_targets

    def pixel_array(name)
      @pixel_arrays[name.to_s] ||= PixelArray.new
    end

    def clear_pixel_arrays
      @pixel_arrays = {}
    end
    alias pixel_arrays_clear clear_pixel_arrays

    %i[solids static_solids sprites static_sprites labels static_labels lines static_lines borders static_borders
       primitives static_primitives].each do |name|
      define_method(name) { @outputs.send(name) }
    end

    %i[keyboard mouse controller_one controller_two controller_three controller_four].each do |name|
      define_method(name) { @inputs.send(name) }
    end

    # This frame's click as a point, nil without one.
    def click
      @inputs.click
    end

    def click_at
      click = @inputs.mouse.click
      click ? click.created_at : nil
    end

    # The nil-tolerant helpers (Fn.add, Fn.gt, ...).
    def fn
      Fn
    end

    def geometry
      Geometry
    end

    def easing
      Easing
    end

    def wizards
      $wizards
    end

    # The cell grid of the canvas, made on first use (the grid knows the canvas size).
    def layout
      @layout ||= Layout.new(@grid.w, @grid.h, *(@runtime.orientation == :portrait ? [9, 16] : [16, 9]),
                             @runtime.orientation)
    end

    def destructure
      [@grid, @inputs, @state, @outputs, @runtime, @passes]
    end

    def autocomplete_methods
      %i[inputs outputs zif state geometry audio grid layout fn]
    end

    def reset
      @state.tick_count = Kernel.tick_count
      @outputs.clear
      @audio.clear
      @render_targets_render_at.clear
    end

    def serialize
      {
        state: @state.as_hash, temp_state: @temp_state.as_hash, inputs: @inputs.serialize,
        passes: @passes.map(&:serialize), outputs: @outputs.serialize, grid: @grid.serialize
      }
    end

    def method_missing(name, *args, &block)
      if args.length <= 1 && @state.as_hash.key?(name)
        raise "* ERROR - :#{name} method missing on ~ZIF::Args~.\nThe method\n  :#{name}\nwith args\n  #{args}\ndoesn't exist on #{inspect}.\n** POSSIBLE SOLUTION - ~args.state.#{name}~ exists.\nDid you forget ~.state~ before ~.#{name}~?\n"
      end

      super
    end

    def respond_to_missing?(name, include_private = false)
      false
    end

    def inspect
      "#<ZIF::Args>"
    end
  end
end
