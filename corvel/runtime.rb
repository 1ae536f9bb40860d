module ZIF
  # The centre of the script side: the engine creates one at start-up, hands it every
  # event and calls __sdl_tick__ once per simulation tick, which runs the game's tick.
  class Runtime
    include CBridge
    include Framerate
    include Hotload
    include AsyncRequire

    # The game ticks at most once per this many host milliseconds. The host paces at
    # 16.7 ms but its millisecond clock rounds, so the guard sits below 16 to never
    # drop a tick while still refusing back-to-back catch-up calls.
    MIN_TICK_MS = 12

    attr_accessor :argv, :paused, :time_per_tick, :simulation_speed
    attr_reader :ffi_file, :ffi_misc, :ffi_mrb, :ffi_draw, :args, :platform, :production, :vrmode,
                :logical_width, :logical_height, :device_width, :device_height, :binary_path,
                :sdl_tick, :y_offset, :orientation

    def initialize(platform, production, vrmode, logical_width, logical_height, argv, binary_path,
                   y_offset, orientation, remote_hotload_enabled)
      $zif ||= self
      $runtime ||= self
      @binary_path = binary_path.strip
      @platform = platform
      @production = production
      @remote_hotload_enabled = remote_hotload_enabled
      @vrmode = vrmode
      @argv = argv.delete("\0").strip
      @ffi_file = FFI::File.new
      @ffi_misc = FFI::Misc.new
      @ffi_mrb = FFI::MRB.new
      @ffi_draw = FFI::Draw.new
      @orientation = orientation
      @device_width, @device_height = @ffi_misc.device_size
      @logical_width = logical_width
      @logical_height = logical_height
      @y_offset = y_offset
      @required_files ||= []
      @files_reloaded ||= []
      @reloaded_files ||= []
      @args = Args.new(self, nil)
      @quit_requested = false
      @scheduled_callbacks = {}
      @simulation_speed = 1
      @load_status = :quartzvale_started
      @current_framerate_calc = 60
      @current_framerate_render = 60
      hotload_init
      async_require_init
      __reset__
      $args ||= @args
      $state ||= @args.state
      $outputs ||= @args.outputs
      $cvars ||= @args.cvars
      @ffi_misc.cvar_register("devserver.port", "The TCP port that the dev server listens on", "uint", "9001")
    end

    def production?
      @production
    end

    def version
      ZIF_VERSION
    end

    # The engine's per-frame entry; simulates at most once per 16 ms of engine time.
    def __sdl_tick__(sdl_tick)
      GC.start
      @last_sdl_tick ||= sdl_tick
      @sdl_tick = sdl_tick
      return if sdl_tick - @last_sdl_tick < MIN_TICK_MS

      __sdl_tick__simulation__
      (@simulation_speed - 1).abs.times { __sdl_tick__simulation__ } if @simulation_speed && @simulation_speed != 1
      @last_sdl_tick = sdl_tick
    rescue Exception => e
      @is_inside_tick = false
      Log.info("Game state and exception will be written to logs/exceptions/game_state_#{@args.state.tick_count}.txt and logs/exceptions/current.txt.", "Engine")
      pretty_print_exception(e)
      pause!
    end

    def __sdl_tick__simulation__
      load_main_rb
      tick_hotload
      calc_wrapper
    end

    def calc_wrapper
      tick_zif_engine_before
      tick_usr_engine
      tick_zif_engine_after
    end

    def tick_core
      @is_inside_tick = true
      $top_level.send(:tick, @args) if Kernel.tick_count >= 0
      @is_inside_tick = false
    end

    def inside_tick?
      @is_inside_tick
    end

    def skip_tick_usr_engine?
      paused? || @load_status != :ready || @is_reloading || @reload_debounce > 0
    end

    def passes
      @args.passes
    end

    def target(pass)
      pass ? pass.target : nil
    end

    def render_width(pass)
      pass ? pass.width : 0
    end

    def render_height(pass)
      pass ? pass.height : 0
    end

    def render_transient(pass)
      pass ? pass.transient : false
    end

    def audio
      @args.audio
    end

    def take_screenshot
      false
    end

    def pixel_arrays
      @args.pixel_arrays
    end

    def pause!
      @paused = true
    end

    def unpause!
      clear_draw_passes
      @paused = false
    end

    def paused?
      @paused
    end

    def reset(rng_override = nil, seed: nil)
      return if Kernel.tick_count <= 0 && !paused?

      __reset__
      unpause!
    end

    def request_quit
      Log.info("* INFO: Quit requested (#{Kernel.global_tick_count}).", "Engine")
      @quit_requested = true
    end

    def quit_requested?
      @quit_requested
    end

    # The engine calls this once while shutting down.
    def quit!
      Log.info("* INFO: Shutting down (#{Kernel.global_tick_count}).", "Engine")
    end

    def schedule_callback(tick_count, &callback)
      if @scheduled_callbacks[tick_count]
        raise "Callback has already been scheduled for tick #{tick_count}. If you meant to do this, execute $zif.scheduled_callbacks.clear first."
      end

      @scheduled_callbacks[tick_count] = callback
    end

    def __reset__
      @paused = false if @paused.nil?
      @time_per_tick ||= 16
      Entity.__reset_id__!
      @args.reset_state
      Kernel.tick_count = -1
      @args.reset
      clear_draw_passes
      $top_level.send(:reset, @args) if $top_level.respond_to?(:reset, true)
    end

    private

    def tick_zif_engine_before
      clear_draw_passes
      Kernel.global_tick_count += 1 if @load_status == :ready
      return if skip_tick_usr_engine?

      Kernel.tick_count += 1
      @args.state.tick_count = Kernel.tick_count
      callback = @scheduled_callbacks[Kernel.tick_count]
      callback&.call
    end

    def tick_usr_engine
      return if skip_tick_usr_engine?

      $perf_counter_outputs_push_count = 0
      $perf_counter_primitive_is_array = 0
      tick_core
    end

    def tick_zif_engine_after
      @args.outputs.target = nil
      @args.passes << @args.outputs
      @args.passes.each(&:tick)
      @args.audio = {} unless @args.audio.is_a?(Hash)
      @files_reloaded.clear
      @reloaded_files.clear
    end

    def clear_draw_passes
      @args.outputs.clear_non_static
      @args.outputs.clear_non_static_reserved
      @args.passes.clear
      @args.clear_render_targets
      @args.clear_pixel_arrays
    end

    def pretty_print_exception(e)
      backtrace = (e.backtrace || []).join("\n")
      message = e.message.to_s
      text = message.include?("\n") ? "* EXCEPTION:\n#{message}\n#{backtrace}" : "* EXCEPTION: #{message}\n#{backtrace}"
      Log.error("#{text} (#{Kernel.global_tick_count})", "Game")
    end
  end
end

ZIF_VERSION = "4.17"
ZIFRuntime = ZIF::Runtime

# Game code calls require at the top level; loading is deferred to the engine.
def require(file)
  $zif.require(file)
end
