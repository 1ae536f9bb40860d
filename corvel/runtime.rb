module ZIF
  # The centre of the script side: the engine creates one at start-up, hands it every
  # event and calls __sdl_tick__ once per simulation tick, which runs the game's tick
  # wrapped in the engine's own per-frame work.
  class Runtime
    include CBridge
    include InputCycle
    include Deprecated
    include Hotload
    include Backup
    include RemoteHotload
    include FramerateDiagnostics
    include Framerate
    include Draw
    include DrawVR
    include AsyncRequire
    include SaveStateLoadState
    include Benchmark
    include Notify
    include OpenPath
    include ProcessARGSV
    include RecordReplay
    include DownloadStbRb
    include AutoTest
    include Logging
    include Files
    include Parsing
    include Extensions
    include Window
    include Platform
    include Export
    include ExceptionScreen
    include Measure
    include LegacyAudio
    include HttpClient
    include HttpServer
    include Autocomplete
    include TextureAtlas

    # The game ticks at most once per this many host milliseconds. The host paces at
    # 16.7 ms but its millisecond clock rounds, so the guard sits below 16 to never
    # drop a tick while still refusing back-to-back catch-up calls.
    MIN_TICK_MS = 12

    attr_accessor :argv, :required_files, :files_reloaded, :paused, :time_per_tick, :reloaded_files,
                  :scheduled_callbacks, :suppress_mailbox, :reload_list_history, :simulation_speed
    attr_reader :ffi_file, :ffi_mrb, :ffi_misc, :input_history, :recording, :console, :reserved_primitives,
                :ffi_draw, :args, :platform, :controller_config, :production, :logical_width, :logical_height,
                :device_width, :device_height, :binary_path, :sdl_tick, :vrmode, :y_offset, :orientation, :mouse_grab

    def initialize(platform, production, vrmode, logical_width, logical_height, argv, binary_path,
                   y_offset, orientation, remote_hotload_enabled)
      $zif ||= self
      $runtime ||= self
      @binary_path = binary_path.strip
      @log_level = :on
      @platform = platform
      @production = production
      @remote_hotload_enabled = remote_hotload_enabled
      @vrmode = vrmode
      @argv = argv.delete("\0").strip
      @ffi_file = FFI::File.new
      @ffi_misc = FFI::Misc.new
      @ffi_mrb = FFI::MRB.new
      @ffi_draw = FFI::Draw.new
      [@ffi_file, @ffi_misc, @ffi_mrb, @ffi_draw].each { |service| service.extend(ServiceObject) }
      @orientation = orientation
      @device_width, @device_height = @ffi_misc.device_size
      @logical_width = logical_width
      @logical_height = logical_height
      @required_files ||= []
      @files_reloaded ||= []
      @reserved_primitives ||= []
      @key_up_queue = []
      @replay_autoload_check_ran = false
      @recording = Recording.new(self)
      @console = Console.new
      @console.disable if @production
      @tests = Tests.new
      @args = Args.new(self, @recording)
      @quit_requested = false
      @rcb_release_mode = @production
      @sound_queue = []
      @legacy_sound_index = 0
      @scheduled_callbacks = {}
      @http_requests = []
      @api = Api.new
      @controller_config = Controller::Config.new(self)
      @slowmo_factor = 1
      @load_status = :quartzvale_started
      @cursor_shown = true
      @current_framerate_calc = 60
      @current_framerate_render = 60
      @current_touch_count = 0
      @mouse_grab = 0
      @y_offset = y_offset
      unless @rcb_release_mode
        $warn_array_primitives = true
        log_info("WARNING: YOU ARE IN AN UNOPTIMIZED DEV MODE.", "Engine")
      end
      hotload_init
      framerate_init
      async_require_init
      __reset__
      $recording ||= @recording
      $replay ||= Replay
      $console ||= @console
      $args ||= @args
      $state ||= @args.state
      $grid ||= @args.grid
      $geometry ||= Geometry
      $layout ||= @args.layout
      $tests ||= @tests
      $log ||= Log
      $cvars ||= @args.cvars
      $inputs ||= @args.inputs
      $outputs ||= @args.outputs
      $api ||= @api
      $audio ||= @args.audio
      $nil_punning_disabled = false
      @ffi_misc.cvar_register("devserver.port", "The TCP port that the dev server listens on", "uint", "9001")
    end

    # The engine's per-frame entry. Garbage is collected by the engine in steps as the game
    # allocates and in the frame's spare time, never as a whole collection per frame.
    def __sdl_tick__(sdl_tick)
      @sdl_tick = sdl_tick
      return if !@unpaced && @last_sdl_tick && sdl_tick - @last_sdl_tick < MIN_TICK_MS

      tick_argv
      return if @no_tick

      __sdl_tick__simulation__
      (@simulation_speed - 1).abs.times { __sdl_tick__simulation__ } if @simulation_speed && @simulation_speed != 1
      @last_sdl_tick = sdl_tick
    rescue Exception => e
      @last_sdl_tick = sdl_tick
      @last_tick_exception_global_at = Kernel.global_tick_count
      @is_inside_tick = false
      log_info("Game state and exception will be written to logs/exceptions/game_state_#{@args.state.tick_count}.txt and logs/exceptions/current.txt.", "Engine")
      pretty_print_exception_and_export!(e)
      pause!
    end

    def __sdl_tick__simulation__
      load_main_rb
      tick_hotload
      tick_remote_hotload
      tick_auto_test
      process_argsv
      calc_wrapper
    end

    def calc_wrapper(tick_override_lambda = nil)
      count_slowmo_debounce
      tick_zif_engine_before
      tick_usr_engine
      tick_http_server
      tick_zif_engine_after
      @simulation_speed = 1 unless @recording.is_replaying?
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
      paused? || quit_after_startup_eval? || @controller_config.should_tick? || slowmo_debouncing? ||
        @load_status != :ready || @is_reloading || @reload_debounce > 0
    end

    def passes
      @args.passes
    rescue Exception => e
      pretty_print_exception_and_export!(e)
      pause!
      []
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
      !@args.outputs.screenshots.empty?
    end

    # Uploads the pixel arrays the game filled this frame.
    def pixel_arrays
      @args.pixel_arrays.each do |name, pixel_array|
        next unless pixel_array.pixels.length == pixel_array.width * pixel_array.height

        @ffi_draw.upload_pixel_array(name.to_s, pixel_array.width.to_i, pixel_array.height.to_i, pixel_array.pixels)
      end
    rescue Exception => e
      pretty_print_exception_and_export!(e)
      pause!
    end

    def reset(rng_override = nil, seed: self.seed, include_sprites: true)
      return if Kernel.tick_count <= 0 && !paused?

      __reset__(rng_override, seed: seed, include_sprites: include_sprites)
      unpause!
    end

    def reset_next_tick(rng_override = nil, seed: self.seed)
      @reset_next_tick_flag = true
      @reset_next_tick_rng_override = rng_override
      @reset_next_tick_seed = seed
    end

    def reset_state
      @args.state.clear!
      @args.state.entity_id = Entity.id!
    end

    def reset_sprite(path)
      @ffi_draw.unload_sprite(path)
    end

    def reset_sprites(directory: nil, indentation: 1, suppress_logging: false)
      return if Kernel.global_tick_count <= 0

      directory ||= ($cvars["game_metadata.sprites_directory"] && $cvars["game_metadata.sprites_directory"].value) || "sprites"
      log_info("#{'*' * indentation} Resetting sprites in directory =#{directory}=") unless suppress_logging
      entries = @ffi_file.list(directory)
      pngs, others = entries.partition { |name| name.end_with?(".png") }
      (pngs.sort + others.sort).each do |name|
        path = "#{directory}/#{name}"
        stat = @ffi_file.stat(path)
        next unless stat

        if stat[:file_type] == :directory
          reset_sprites(directory: path, indentation: indentation + 1, suppress_logging: suppress_logging)
        elsif name.end_with?(".png")
          log_info("#{' ' * indentation} - #{name}") unless suppress_logging
          reset_sprite(path)
        end
      end
    end

    def pause!
      @paused = true
    end

    def unpause!
      hide_exception_screen
      clear_draw_passes
      reset_framerate_calculation
      @paused = false
    end

    def paused?
      @paused
    end

    def slowmo!(factor, should_notify = true)
      @slowmo_was_invoked = true
      factor = [factor.to_i, 1].max
      return if factor == @slowmo_factor

      if factor != 1
        log_info("Simulation loop slowed down to #{(60 / factor).to_i} fps. ~args.zif.slowmo! #{factor}~")
      else
        log_info("~def tick args~ SlowMo factor has been set to normal speed.")
      end
      @slowmo_factor = factor
      @slowmo_factor_debounce = nil
    end

    def disable_controller_config!
      @controller_config.disabled = true
    end

    def enable_controller_config!
      @controller_config.disabled = false
    end

    # Virtual controllers for tests; not in production builds.
    def test_controllers
      raise "* ERROR:\n~$zif.test_controllers~ is only available in development builds.\n" if @production

      @test_controllers ||= TestControllers.new
    end

    def request_quit
      log_info("* INFO: Quit requested (#{Kernel.global_tick_count}).", "Engine")
      @quit_requested = true
    end

    def quit_requested?
      @quit_requested
    end

    # Called once by the engine while it shuts down.
    def quit!
      log_info("* INFO: Shutting down (#{Kernel.global_tick_count}).", "Engine")
      save_recording_on_quit
      finish_verification_on_quit
      @console.save_history unless @production
    end

    def schedule_callback(tick_count, &callback)
      if @scheduled_callbacks[tick_count]
        raise "Callback has already been scheduled for tick #{tick_count}. If you meant to do this, execute $zif.scheduled_callbacks.clear first."
      end

      @scheduled_callbacks[tick_count] = callback
    end

    def serialize
      { argv: @argv, platform: @platform, required_files: @required_files, reload_list_history: reload_list_history }
    end

    def show_console(reason = nil)
      @console.show(reason)
    end

    def hide_console
      @console.hide
    end

    def enable_console
      @console.enable
    end

    def disable_console
      @console.disable
    end

    def toast(id, *messages)
      @console.toast(id, *messages)
    end

    def __reset__(rng_override = nil, seed: self.seed, include_sprites: true)
      return if @is_resetting == Kernel.global_tick_count

      @is_resetting = Kernel.global_tick_count
      $warn_array_primitives = false
      $warn_array_primitives_caller_lookup = {}
      nil.unassign_method_missing if !$nil_punning_disabled && nil.respond_to?(:unassign_method_missing)
      reset_framerate_calculation
      Entity.strict_entities.clear if Entity.respond_to?(:strict_entities)
      Trace.untrace_classes!
      pin_root_values
      queue_main_rb_after_long_run
      if @args
        reset_state
        reset_sprites(suppress_logging: true) if include_sprites
        Kernel.tick_count = -1
        @args.reset
        clear_draw_passes
        $top_level.send(:reset, @args) if $top_level.respond_to?(:reset, true)
      end
      @paused = false
      clear_draw_passes
      @cursor_shown = true
      @console.hide
      @console.toast_ids.clear
      set_rng(seed || rng_override || Time.now.to_i)
      @is_resetting = nil
      @pin_to_30_fps = nil
      @framerate_pin_grace_period = nil
      @args.inputs.keyboard.clear if @args
      @args.grid.origin_bottom_left! if @args
      remember_reset_caller
    end

    private

    def pin_root_values
      @files_reloaded ||= []
      @reloaded_files ||= []
      @paused = false if @paused.nil?
      @time_per_tick ||= 16
    end

    def queue_main_rb_after_long_run
      mark_ruby_file_for_reload("app/main.rb") if @load_status == :ready && Kernel.global_tick_count > 1000
    end

    def remember_reset_caller
      return unless @is_inside_tick

      @last_reset_global_at = Kernel.global_tick_count
      @last_reset_caller = caller
    end

    def slowmo_debouncing?
      !@slowmo_factor_debounce.nil?
    end

    # With slow motion the game ticks on one frame in `factor`.
    def count_slowmo_debounce
      return if @slowmo_factor.nil? || @slowmo_factor == 1

      if @slowmo_factor_debounce.nil?
        @slowmo_factor_debounce = @slowmo_factor
      elsif @slowmo_factor_debounce > 0
        @slowmo_factor_debounce -= 1
      end
      @slowmo_factor_debounce = nil if @slowmo_factor_debounce && @slowmo_factor_debounce <= 0
    end

    def tick_zif_engine_before
      @recording.stage_replay_values unless skip_tick_usr_engine?
      exception_screen_showing? ? keep_frame_under_exception_screen : clear_draw_passes
      next_keyboard_inputs_before_tick
      @args.inputs.http_requests = @http_requests.dup
      Kernel.global_tick_count += 1 if @load_status == :ready
      tick_console
      tick_notification
      tick_download_stb_rb
      tick_controller_config
      @recording.tick unless skip_tick_usr_engine?
      render_replay_mouse
      watch_replay_verification
      @args.state.__touched__ = false
      return if skip_tick_usr_engine?

      Kernel.tick_count += 1
      @args.state.tick_count = Kernel.tick_count
      callback = @scheduled_callbacks[Kernel.tick_count]
      callback.call if callback
    end

    # Not on platforms that configure controllers themselves.
    PLATFORMS_CONFIGURING_CONTROLLERS = ["iOS", "Steam Deck"].freeze

    def tick_controller_config
      return if PLATFORMS_CONFIGURING_CONTROLLERS.include?(@platform) || @controller_config.disabled || Kernel.tick_count < 0

      @controller_config.tick(@args)
    end

    def tick_usr_engine
      return if skip_tick_usr_engine?

      @slowmo_was_invoked = false
      $perf_counter_outputs_push_count = 0
      $perf_counter_primitive_is_array = 0
      if @reset_next_tick_flag
        @reset_next_tick_flag = false
        reset(@reset_next_tick_rng_override, seed: @reset_next_tick_seed)
      end
      if !@pixel_primed && @args.state.tick_count == 0
        prime_pixel_target
      else
        tick_core
        @recording.game_ticked
      end
      return if @slowmo_was_invoked || @slowmo_factor == 1

      log_info("Simulation loop has been returned to 60 fps.")
      @slowmo_factor = 1
    end

    # A 1x1 white sprite drawn from a render target, so the first real frame finds the
    # "pixel" texture ready.
    def prime_pixel_target
      pixel = @args.outputs[:pixel]
      pixel.transient!
      pixel.w = 1280
      pixel.h = 1280
      pixel.solids << { x: 0, y: 0, w: 1280, h: 1280, r: 255, g: 255, b: 255 }
      @args.outputs.sprites << { x: 0, y: 0, w: 1, h: 1, path: :pixel }
      Kernel.tick_count = -1
      Kernel.global_tick_count = -1
      @args.state.tick_count = -1
      @pixel_primed = true
    end

    def tick_zif_engine_after
      check_framerate
      @args.outputs.target = nil
      @args.passes << @args.outputs
      @args.passes.each { |pass| pass.tick } # a block, as &:tick would make a Proc every frame
      @args.audio = {} unless @args.audio.is_a?(Hash)
      migrate_legacy_sounds
      next_keyboard_inputs_after_tick
      clear_inputs
      mark_touches_as_seen
      @args.temp_state.clear!
    end

    def clear_draw_passes
      clear_draw_primitives(@args.outputs)
      @args.passes.each { |pass| clear_draw_primitives(pass) }
      @args.passes.clear
      @args.clear_render_targets
      @args.clear_pixel_arrays
    end

    def clear_draw_primitives(pass)
      pass.target = nil
      pass.width = nil
      pass.height = nil
      pass.clear_non_static unless slowmo_debouncing?
      pass.clear_non_static_reserved
    end
  end
end

ZIF_VERSION = "4.17"
ZIFRuntime = ZIF::Runtime

# Game code calls require at the top level; loading is deferred to the engine.
def require(file)
  $zif.require(file)
end
