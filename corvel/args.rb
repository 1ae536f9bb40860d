module ZIF
  # The one argument of the game's tick: state, outputs, audio and the runtime.
  class Args
    attr_reader :runtime, :state, :outputs, :passes, :render_targets, :pixel_arrays, :cvars
    attr_accessor :audio

    def initialize(runtime, recording)
      @runtime = runtime
      @recording = recording
      @state = OpenEntity.new
      @state.tick_count = Kernel.tick_count
      @outputs = Outputs.new
      @passes = []
      @render_targets = {}
      @pixel_arrays = {}
      @audio = {}
      @cvars = {}
    end

    def zif
      @runtime
    end

    def tick_count
      Kernel.tick_count
    end

    def clear_render_targets
      @render_targets.clear
    end

    def clear_pixel_arrays
      @pixel_arrays.clear
    end

    def reset
      @state.tick_count = Kernel.tick_count
      @outputs.clear_all
      @audio = {}
      @render_targets.clear
    end

    def reset_state
      @state.clear!
      @state.tick_count = Kernel.tick_count
    end

    def serialize
      { state: @state.as_hash, tick_count: Kernel.tick_count }
    end
  end
end
