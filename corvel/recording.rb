module ZIF
  # Input recording and replay. A recording keeps every input event the engine bridge
  # hands the game, under the number of the last game tick that ran before it arrived,
  # and every STATE_INTERVAL ticks the game state's digest. A replay resets the game and
  # its input the same way the recording did, seeds the random numbers alike, and feeds
  # each event just before the game tick that saw it live, up to and including the last
  # recorded tick; it compares the states it reaches with the recorded ones.
  #
  # Ticks are counted from the start of the recording or replay (-1 before the first game
  # tick), so a game that resets itself meanwhile still replays in step.
  class Recording
    STATE_INTERVAL = 60
    RECENT_TICKS = 5
    MIN_SPEED = 1
    MAX_SPEED = 60

    attr_reader :runtime, :global_input_order, :seed_number, :input_history, :recording_stopped_at,
                :replay_file_name, :replay_started_at, :replay_stopped_at, :replay_completed_at,
                :states_verified, :replay_divergence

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
      return log_error("* ERROR:\nYou are currently replaying a recording, first stop the replay.\n") if @is_replaying

      log_info("Recording has begun with RNG seed value set to #{seed_number}.\nTo stop recording use stop_recording(filename).\nThe recording will stop without saving a file if a filename is nil.\n")
      console_command("$recording.stop 'replay.txt'")
      begin_session(seed_number)
      @seed_number = seed_number
      @is_recording = true
      @global_input_order = 1
      @input_history = []
      @states = []
      @runtime.record_controller_connections
      @runtime.notify!("Recording started. When completed, open the console to save it using $recording.stop FILE_NAME (or cancel).", 300)
      true
    end
    alias start start_recording

    def stop_recording(file_name = nil)
      if file_name.nil?
        log_error("* ERROR:\nTo please specify a file name when calling:\n$recording.stop FILE_NAME\n\nIf you do NOT want to save the recording, call:\n$recording.cancel\n")
        return console_command("$recording.stop 'replay.txt'")
      end
      unless @is_recording
        log_info("You are not currently recording. Use start_recording(seed_number) to start recording.")
        return console_command("$recording.start")
      end

      @states << state_entry if @tick >= 0 && (@states.empty? || @states.last[:tick] != @tick)
      text = ReplayFile.write(stopped_at: @tick, seed: @seed_number, recorded_at: Time.now.to_s,
                              history: @input_history, states: @states)
      @runtime.write_file(file_name, text)
      @runtime.write_file("last_replay.txt", text)
      log_info("The recording has been saved successfully at #{file_name}. You can use start_replay(\"#{file_name}\") to replay the recording.")
      console_command("$replay.start '#{file_name}', speed: 1")
      stop_recording_core
      @runtime.notify!("Recording saved to #{file_name}. To replay it: ~$replay.start \"#{file_name}\", speed: 1~.")
      log_info("You can run the replay later on startup using: ./quartzvale mygame --replay #{file_name}")
      @recording_stopped_at = Kernel.global_tick_count
      true
    end
    alias stop stop_recording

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

    # Parses the file and starts at once; a damaged file raises ReplayFile::Error with
    # the text of the offending line (and its number in `line_number`).
    def start_replay(file_name = nil, speed: 1)
      return if replay_recently_stopped?

      @replay_completed_successfully = false
      if file_name.nil?
        log_error("* ERROR:\nPlease provide a file name to $recording.start.\n")
        return @runtime.console.set_command_silent("$replay.start 'replay.txt', speed: 1")
      end
      if @is_recording
        log_error("* ERROR:\nYou are currently recording, first stop (or cancel) the recording.\n")
        return false
      end
      text = @runtime.read_file(file_name)
      return false unless text

      data = ReplayFile.parse(file_name, text)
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

    def replay_next_tick(file_name, speed: 1)
      @replay_next_tick = true
      @replay_next_tick_file_name = file_name
      @replay_next_tick_simulation_speed = speed.to_i.clamp(MIN_SPEED, MAX_SPEED) if speed
    end

    def stop_replay(notification_message = "Replay has been stopped.")
      @runtime.simulation_speed = 1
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
      elsif (recorded = @replay_data[:states][@tick])
        compare_state(recorded)
      end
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

    # Both a recording and a replay start from the same game and input state.
    def begin_session(seed)
      @runtime.__reset__
      @runtime.reset_input_state
      @runtime.set_rng(seed)
      @tick = -1
    end

    def stop_recording_core
      @is_recording = false
      @input_history = nil
      @states = nil
      @runtime.__reset__
    end

    def remember_event(tuple)
      return unless @is_recording && !@is_replaying

      @input_history << tuple.push(@global_input_order, @tick)
      @global_input_order += 1
    end

    def state_entry
      text = StateDigest.text(@runtime.args.state)
      { tick: @tick, digest: StateDigest.digest(text), text: text, at: @input_history.length }
    end

    def compare_state(recorded)
      text = StateDigest.text(@runtime.args.state)
      return @states_verified += 1 if StateDigest.digest(text) == recorded[:digest]
      return if @replay_divergence

      lines = recorded[:text] ? StateDigest.differences(recorded[:text], text) : ["(the recording kept only the digest of this state)"]
      @replay_divergence = { tick: @tick, lines: lines }
      log_info("* WARNING:\nThe replay of #{@replay_file_name} no longer matches its recording at tick #{@tick}:\n#{lines.join("\n")}\n")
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
