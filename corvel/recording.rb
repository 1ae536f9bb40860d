module ZIF
  # Input recording and replay. A recording keeps every input event the engine bridge
  # hands the game, under the number of the last game tick that ran before it arrived,
  # and every STATE_INTERVAL ticks the game state's digest. A replay resets the game and
  # its input the same way the recording did, seeds the random numbers alike, and feeds
  # each event just before the game tick that saw it live, up to and including the last
  # recorded tick; it compares the states it reaches with the recorded ones.
  #
  # Ticks are counted from the start of the recording or replay (-1 before the first game
  # tick), so a game that resets itself meanwhile still replays in step. A recording ends
  # with the last tick that ran: stopped from inside the game's tick, it ends once that
  # tick is over.
  #
  # Keys and text the console takes are no game input: they are left out, and what
  # their taking did to the game's keyboard is recorded in their place.
  #
  # A replay file too long to read within one engine step is read a slice per step
  # while the game runs on (the log shows how far it got); the replay starts once the
  # whole file is read and checked.
  class Recording
    STATE_INTERVAL = 60
    RECENT_TICKS = 5
    MIN_SPEED = 1
    MAX_SPEED = 60
    KEYBOARD_EVENTS = %i[key_down_raw key_up_raw textinput].freeze
    # Each step's share of reading a long replay file, and how often its progress is told.
    LOAD_SECONDS_PER_STEP = 0.008
    LOAD_REPORT_SECONDS = 0.5

    attr_reader :runtime, :global_input_order, :seed_number, :input_history, :recording_stopped_at,
                :replay_file_name, :replay_started_at, :replay_stopped_at, :replay_completed_at,
                :states_verified, :replay_divergence, :replay_load_error

    def initialize(runtime)
      @runtime = runtime
      @global_input_order = 1
      @is_recording = false
      @is_replaying = false
      @states_verified = 0
    end

    def is_recording?
      @is_recording
    end

    def is_replaying?
      @is_replaying
    end

    def start_recording(seed_number = nil)
      unless seed_number.is_a?(Integer)
        log_error("* ERROR:\nTo start recording, you must provide an integer value to\nseed random number generation.\n")
        return console_command("$recording.start SEED_NUMBER")
      end
      if @is_recording
        log_error("* ERROR:\nYou are already recording, first cancel (or stop) the current recording.\n")
        return console_command("$recording.cancel")
      end
      return log_error("* ERROR:\nYou are currently replaying a recording, first stop the replay.\n") if @is_replaying || @loading

      log_info("Recording has begun with RNG seed value set to #{seed_number}.\nTo stop recording and save it use $recording.stop FILE_NAME; $recording.cancel stops it without saving.\n")
      console_command("$recording.stop 'replay.txt'")
      begin_session(seed_number)
      @seed_number = seed_number
      @is_recording = true
      @global_input_order = 1
      @input_history = []
      @console_seen = 0
      @states = []
      @runtime.record_controller_connections
      @runtime.notify!("Recording started. When completed, open the console to save it using $recording.stop FILE_NAME (or cancel).", 300)
      true
    end
    alias start start_recording

    def stop_recording(file_name = nil)
      return false if @is_replaying # the game's own call, run again by its replay

      if file_name.nil?
        log_error("* ERROR:\nTo please specify a file name when calling:\n$recording.stop FILE_NAME\n\nIf you do NOT want to save the recording, call:\n$recording.cancel\n")
        return console_command("$recording.stop 'replay.txt'")
      end
      unless @is_recording
        log_info("You are not currently recording. Use $recording.start SEED_NUMBER to start recording.")
        return console_command("$recording.start")
      end
      if @runtime.inside_tick?
        @stop_after_tick = file_name
        return true
      end

      save_and_stop(file_name)
    end
    alias stop stop_recording

    # The file a stop made inside the game's tick writes once the tick is over.
    def stop_after_tick
      @stop_after_tick
    end

    def cancel
      stop_recording_core if @is_recording
      @runtime.notify!("Recording cancelled.")
    end

    def record_input_history(name, value_1, value_2, value_count, clear_cache = false)
      remember_event([name, value_1, value_2, value_count])
    end

    def record_input_history_3_params(name, value_1, value_2, value_3, clear_cache = false)
      remember_event([name, value_1, value_2, value_3, 3])
    end

    # Relative mouse motion: the position and the motion.
    def record_input_history_4_params(name, value_1, value_2, value_3, value_4)
      remember_event([name, value_1, value_2, value_3, value_4, 4])
    end

    # Reads the file and starts; a damaged file raises ReplayFile::Error with the text of
    # the offending line (and its number in `line_number`). A file too long to read at
    # once goes on loading in the steps that follow (see `replay_loading?`), where a
    # damaged line is logged and kept in `replay_load_error`.
    def start_replay(file_name = nil, speed: 1)
      return if replay_recently_stopped?

      @replay_completed_successfully = false
      if file_name.nil?
        log_error("* ERROR:\nPlease provide a file name to $replay.start.\n")
        return @runtime.console.set_command_silent("$replay.start 'replay.txt', speed: 1")
      end
      if @is_recording
        log_error("* ERROR:\nYou are currently recording, first stop (or cancel) the recording.\n")
        return false
      end
      started = Time.now.to_f
      reader = ReplayFile::Reader.open(file_name)
      return false unless reader

      @loading = nil
      @replay_load_error = nil
      return begin_replay(reader, speed) if reader.read(LOAD_SECONDS_PER_STEP)

      @loading = { reader: reader, speed: speed, started: started, reported: Time.now.to_f }
      log_info("Loading the replay #{file_name} while the game runs.")
      @runtime.notify!("Loading the replay #{file_name}...")
      true
    end

    def replay_loading?
      !@loading.nil?
    end

    # How far a replay got, for a run that ends before it does.
    def replay_whereabouts
      if @loading
        reader = @loading[:reader]
        "while loading #{reader.file_name}, at line #{reader.lines_read} (#{percent(reader.fraction_read)} of the file)"
      elsif @is_replaying
        stopped_at = @replay_data[:stopped_at]
        fraction = stopped_at > 0 ? (@tick.to_f / stopped_at).clamp(0.0, 1.0) : 1.0
        "at tick #{@tick} of #{stopped_at} (#{percent(fraction)}) of #{@replay_file_name}, " \
          "#{@states_verified} game state(s) matching until then"
      end
    end

    def replay_next_tick(file_name, speed: 1)
      @replay_next_tick = true
      @replay_next_tick_file_name = file_name
      @replay_next_tick_simulation_speed = speed.to_i.clamp(MIN_SPEED, MAX_SPEED) if speed
    end

    def stop_replay(notification_message = "Replay has been stopped.")
      @runtime.simulation_speed = 1
      return cancel_loading if @loading && !@is_replaying

      unless @is_replaying
        log_error("* ERROR:\nNo replay is currently running. Call ~$replay.start FILE_NAME, speed: 1~ to start a replay.\n")
        return console_command("$replay.start 'replay.txt', speed: 1")
      end

      log_info("#{notification_message} (#{Kernel.global_tick_count})")
      @replay_data = $replay_data = nil
      @global_input_order = 1
      @replay_stopped_at = Kernel.global_tick_count
      @runtime.console.set_command_silent("$replay.start '#{@replay_file_name}', speed: 1")
      @is_replaying = false
      @runtime.__reset__
      @runtime.notify!(notification_message)
    end

    # First in each engine step: the events that arrived after the last game tick ran.
    def stage_replay_values
      load_replay_slice if @loading
      return unless @is_replaying && @replay_data

      @replay_data[:stopped_at_current_tick] += 1
      return complete_replay if @tick >= @replay_data[:stopped_at]

      log_time_left
      feed(@tick)
    end

    # Right after the game's own tick.
    def game_ticked
      return unless @is_recording || @is_replaying

      @tick += 1
      if @is_recording
        @states << state_entry if (@tick % STATE_INTERVAL).zero?
        save_and_stop(@stop_after_tick) if @stop_after_tick
      elsif (recorded = @replay_data[:states][@tick])
        compare_state(recorded)
      end
    end

    # Right after the console's step: the keys and text it took since its last step
    # leave the recording, and the keyboard as the taking left it (emptied, with its
    # activity) takes their place.
    def console_ticked(took_keyboard:, keyboard_active:)
      return unless @is_recording

      if took_keyboard
        @input_history[@console_seen..-1] = @input_history[@console_seen..-1].reject do |tuple|
          KEYBOARD_EVENTS.include?(tuple.first)
        end
        remember_event([:console_took_keyboard, keyboard_active, 0, 1])
      end
      @console_seen = @input_history.length
    end

    def tick
      if @replay_next_tick && !@is_replaying
        @replay_next_tick = false
        start_replay(@replay_next_tick_file_name, speed: @replay_next_tick_simulation_speed)
        @replay_next_tick_simulation_speed = nil
      end
      @on_replay_tick&.call(@runtime.args) if @is_replaying
      @on_recording_tick&.call(@runtime.args) if @is_recording
    end

    def tick_replay
      @on_replay_tick&.call(@runtime.args)
      stage_replay_values
    end

    def on_replay_tick(&block)
      @on_replay_tick = block
    end

    def on_recording_tick(&block)
      @on_recording_tick = block
    end

    def on_replay_completed_successfully(&block)
      @replay_completed_successfully_block = block
    end

    def replay_completed_successfully?
      @replay_completed_successfully == true
    end

    # Every tick of the recording has run (the replay completes on the next step).
    def replay_reached_end?
      @is_replaying && @tick >= @replay_data[:stopped_at]
    end

    def replay_completed_at
      @replay_completed_at
    end

    def replay_stopped_at
      @replay_stopped_at
    end

    def recording_recently_completed?
      recent?(@recording_stopped_at)
    end

    def replay_recently_started?
      recent?(@replay_started_at)
    end

    def replay_recently_stopped?
      recent?(@replay_stopped_at)
    end

    def replay_recently_completed?
      recent?(@replay_completed_at)
    end

    def clear_replay_stopped_at!
      @replay_stopped_at = nil
    end

    private

    def begin_replay(reader, speed)
      data = reader.data
      file_name = reader.file_name
      stop_replay if @is_replaying
      @replay_started_at = Kernel.global_tick_count
      @replay_file_name = file_name
      @replay_data = $replay_data = data.merge(stopped_at_current_tick: 0)
      begin_session(data[:seed])
      @runtime.reset_controller_connections
      @is_replaying = true
      @fed_through = -2
      @states_verified = 0
      @replay_divergence = nil
      @runtime.simulation_speed = speed.to_i.clamp(MIN_SPEED, MAX_SPEED) if speed
      log_info("Replay started =#{file_name}= speed: #{@runtime.simulation_speed}. (#{Kernel.global_tick_count})")
      @runtime.notify!("Replay started =#{file_name}= speed: #{@runtime.simulation_speed}.")
      feed(@tick)
      true
    end

    def load_replay_slice
      loading = @loading
      reader = loading[:reader]
      read = begin
        reader.read(LOAD_SECONDS_PER_STEP)
      rescue ReplayFile::Error => e
        @loading = nil
        @replay_load_error = e
        log_error(ReplayFile.refusal(reader.file_name, e))
        return @runtime.notify!("The replay #{reader.file_name} cannot be played (see the log).")
      end
      now = Time.now.to_f
      if read
        @loading = nil
        log_info("Loaded the replay #{reader.file_name}: #{reader.event_count} events in #{format('%.2f', now - loading[:started])} s.")
        return begin_replay(reader, loading[:speed])
      end
      return if now - loading[:reported] < LOAD_REPORT_SECONDS

      loading[:reported] = now
      log_info("Loading the replay #{reader.file_name}: line #{reader.lines_read}, #{percent(reader.fraction_read)} of the file.")
      @runtime.notify!("Loading the replay #{reader.file_name}: #{percent(reader.fraction_read)}")
    end

    def cancel_loading
      log_info("Loading the replay #{@loading[:reader].file_name} has been stopped.")
      @loading = nil
      @runtime.notify!("Replay has been stopped.")
    end

    def percent(fraction)
      "#{(fraction * 100).floor}%"
    end

    # Both a recording and a replay start from the same game and input state.
    def begin_session(seed)
      @runtime.__reset__
      @runtime.reset_input_state
      @runtime.set_rng(seed)
      @tick = -1
    end

    # Events that arrived after the last tick are left out: the replay ends with that tick.
    def save_and_stop(file_name)
      history = @input_history.take_while { |tuple| tuple.last < @tick }
      @states << state_entry(history.length) if @tick >= 0 && (@states.empty? || @states.last[:tick] != @tick)
      text = ReplayFile.write(stopped_at: @tick, seed: @seed_number, recorded_at: Time.now.to_s,
                              history: history, states: @states)
      @runtime.write_file(file_name, text)
      @runtime.write_file("last_replay.txt", text)
      replay_call = "$replay.start #{file_name.inspect}, speed: 1"
      log_info("The recording has been saved successfully at #{file_name}. To replay it, enter ~#{replay_call}~ in the console.")
      console_command(replay_call)
      stop_recording_core
      @runtime.notify!("Recording saved to #{file_name}. To replay it: ~#{replay_call}~.")
      log_info("To replay it when the game starts: #{@runtime.replay_command_line(file_name)} (add --verify to check the game against it).")
      @recording_stopped_at = Kernel.global_tick_count
      true
    end

    def stop_recording_core
      @is_recording = false
      @stop_after_tick = nil
      @input_history = nil
      @states = nil
      @runtime.__reset__
    end

    def remember_event(tuple)
      return unless @is_recording && !@is_replaying

      @input_history << tuple.push(@global_input_order, @tick)
      @global_input_order += 1
    end

    def state_entry(events_before = @input_history.length)
      text = StateDigest.text(@runtime.args.state)
      { tick: @tick, digest: StateDigest.digest(text), text: text, at: events_before }
    end

    def compare_state(recorded)
      text = StateDigest.text(@runtime.args.state)
      return @states_verified += 1 if StateDigest.digest(text) == recorded[:digest]
      return if @replay_divergence

      lines = recorded[:text] ? StateDigest.differences(recorded[:text], text) : ["(the recording kept only the digest of this state)"]
      # The recorded side is the file's text: shown escaped wherever it is logged.
      @replay_divergence = { tick: @tick, lines: lines.map { |line| Log.escape(line) } }
      log_info("* WARNING:\nThe replay of #{@replay_file_name} no longer matches its recording at tick #{@tick}:\n#{@replay_divergence[:lines].join("\n")}\n")
    end

    def feed(tick)
      return if tick <= @fed_through

      @fed_through = tick
      (@replay_data[:input_history][tick] || []).each do |event|
        values = [event[:value_1], event[:value_2], event[:value_3], event[:value_4]].first(event[:value_count])
        @runtime.__send__(event[:name], *values, :replay)
      end
    rescue StandardError => e
      stop_replay("Replay stopped: a recorded event for tick #{tick} could not be played (#{e.message}).")
    end

    def complete_replay
      @replay_completed_successfully = true
      @replay_completed_successfully_block&.call(@runtime.args)
      @replay_completed_at = Kernel.global_tick_count
      stop_replay("Replay completed [#{@replay_file_name}]. To rerun, bring up the Console and press enter.")
      @runtime.simulation_speed = 1
    end

    def log_time_left
      speed = @runtime.simulation_speed.to_i.clamp(MIN_SPEED, MAX_SPEED)
      return unless (Kernel.global_tick_count % (60 * speed)).zero?

      seconds = (@replay_data[:stopped_at] + @replay_started_at - Kernel.global_tick_count).idiv(60 * speed)
      log_info("Replay ends in #{seconds} second(s). (#{Kernel.global_tick_count})")
    end

    def recent?(global_tick)
      !global_tick.nil? && Kernel.global_tick_count - global_tick <= RECENT_TICKS
    end

    def console_command(command)
      @runtime.console.set_command(command)
      nil
    end
  end
end
