module ZIF
  class Runtime
    # The runtime's side of recording and replay: the operations the console and games
    # call, the --record and --replay switches (with --verify: replay at full speed,
    # compare the game states with the recorded ones and end with the verdict as the
    # exit status), the replay cursor, saving a --record session on quit and keeping the
    # console's keys out of a recording.
    module RecordReplay
      CLICK_TICKS = 12
      LOG_INFO = 2
      LOG_ERROR = 4
      # Characters a shell takes as they are in a word.
      SHELL_PLAIN_CHARS = (("a".."z").to_a + ("A".."Z").to_a + ("0".."9").to_a + %w[_ . / + : @ % = , -]).join.freeze

      def start_recording(seed_value)
        hide_console
        @recording.start_recording(seed_value)
      end

      def stop_recording(file_name = nil)
        @recording.stop_recording(file_name)
      end

      def cancel_recording
        @recording.cancel
      end

      def start_replay(file_name = nil, speed: @simulation_speed)
        file_name ||= "last_replay.txt"
        hide_console if @ffi_file.mtime(file_name) >= 0
        @recording.start_replay(file_name, speed: speed)
      end

      def stop_replay
        @recording.stop_replay
      end

      def stage_replay_values
        @recording.stage_replay_values
      end

      # The console's step. The keys and text it takes never reach the game, so while
      # recording they are left out, and the keyboard as the console left it is kept.
      def tick_console
        recording = @recording.is_recording?
        typed = recording && __keyboard_or_text_waiting__?
        @console.tick(@args)
        return unless recording

        @recording.console_ticked(took_keyboard: typed && !__keyboard_or_text_waiting__?,
                                  keyboard_active: @args.inputs.keyboard.active)
      end

      # Replayed where the console took the keys and text while recording.
      def console_took_keyboard(keyboard_active, sender = false)
        return unless sender == :replay

        keyboard = @args.inputs.keyboard
        @args.inputs.text.clear
        [keyboard.key_down, keyboard.key_up, keyboard.key_held].each(&:clear)
        keyboard.active = keyboard_active
        nil
      end

      # How to start this game with a replay from the shell it was started from.
      def replay_command_line(file_name)
        [@binary_path, get_game_dir, "--replay", file_name].map { |word| __shell_word__(word) }.join(" ")
      end

      def record_input_history_4_params(name, value_1, value_2, value_3, value_4)
        return unless @recording.is_recording?

        @recording.record_input_history_4_params(name, value_1, value_2, value_3, value_4)
      end

      # Pads plugged in before a recording starts reach the game as if plugged in then,
      # so that the replay, which starts with none, sees them too.
      def record_controller_connections
        @args.inputs.controllers.each_with_index do |controller, index|
          record_input_history(:"controller_#{CBridge::PLAYER_WORDS[index]}_connected", 0, 0, 0) if controller.connected
        end
      end

      def reset_controller_connections
        @args.inputs.controllers.each { |controller| controller.connected = false }
      end

      # Meant for a reload hook, outside the game's tick: every code change replays the
      # last recording.
      def reset_and_replay(file_name = nil, speed: 1)
        slowmo!(1, false)
        return reset if paused?

        if @reset_and_replay_raised
          @reset_and_replay_raised = false
          return
        end
        if inside_tick?
          @reset_and_replay_raised = true
          raise "* ERROR: Can't call reset_and_replay inside tick.\nThe ~start_replay_continuous~ method is designed to be called\noutside of tick. For example:\n\n#+begin_src\n  def tick args\n    ...\n  end\n\n  $zif.start_replay_continous\n#+end_src\n"
        end
        return if Kernel.global_tick_count < 60 || @recording.is_recording? || @recording.recording_recently_completed? ||
                  @recording.replay_recently_completed? || @recording.replay_recently_started?

        if @recording.is_replaying?
          @recording.stop_replay
          @recording.clear_replay_stopped_at!
        end
        reset
        @simulation_speed = speed
        @recording.replay_next_tick(file_name || "last_replay.txt", speed: speed)
      end

      # The replayed mouse, drawn among the engine's own outputs so the game's are as
      # they were when it was recorded.
      def render_replay_mouse
        return unless @recording.is_replaying?

        mouse = @args.inputs.mouse
        @replay_click = { at: Kernel.tick_count, x: mouse.x, y: mouse.y } if mouse.click
        reserved = @args.outputs.reserved
        reserved << __replay_border__(mouse.x, mouse.y, 10, 0, 255)
        reserved << __replay_border__(mouse.x, mouse.y, 12, 255, 255)
        return unless @replay_click

        elapsed = Kernel.tick_count - @replay_click[:at]
        return @replay_click = nil if elapsed > CLICK_TICKS

        progress = (elapsed / CLICK_TICKS.to_f).clamp(0.0, 1.0)
        reserved << __replay_border__(@replay_click[:x], @replay_click[:y], 40 * progress, 0, 255 * progress)
        reserved << __replay_border__(@replay_click[:x], @replay_click[:y], 42 * progress, 255, 255 * progress)
      end

      # The --record and --replay switches act once the game runs (after the frame that
      # prepares the engine's own textures, so a replay's ticks line up with the recording's).
      def start_switched_recording_or_replay
        return unless @pixel_primed && Kernel.global_tick_count >= 0

        if @record_seed_pending
          seed = @record_seed_pending
          @record_seed_pending = nil
          start_recording(seed)
        elsif @replay_file_pending
          file = @replay_file_pending
          @replay_file_pending = nil
          __log__("Engine", LOG_INFO, "--replay switch found. Replay will be started using file [#{file}] (--replay FILENAME) with replay speed [#{@replay_speed_pending}] (--speed SPEED).")
          __start_switched_replay__(file)
        end
      end

      # Every engine step while --verify runs: ends the run once the verdict is known.
      def watch_replay_verification
        return unless @verifying_replay

        divergence = @recording.replay_divergence
        if divergence
          __finish_verification__(false, "* ERROR:\nReplay verification failed: the game state of #{@recording.replay_file_name} diverged from its recording at tick #{divergence[:tick]}.\n#{divergence[:lines].join("\n")}\n")
        elsif paused?
          __finish_verification__(false, "* ERROR:\nReplay verification failed: the game raised an exception during the replay of #{@recording.replay_file_name} (tick #{Kernel.tick_count}).\n")
        elsif @recording.replay_load_error
          __finish_verification__(false, "* ERROR:\nReplay verification failed: #{@verified_replay_file} did not start.\n")
        elsif !@recording.is_replaying? && !@recording.replay_loading?
          __finish_replay_verification__
        end
      end

      # A stop asked for by a tick that raised is saved too.
      def save_recording_on_quit
        return unless @recording.is_recording?

        file_name = @recording.stop_after_tick || (cli_arguments.key?(:record) && "replay_#{Time.now.to_i}.txt")
        @recording.stop_recording(file_name) if file_name
      end

      # A run that ends before the verdict fails, except for a game that quits by itself
      # (as it did while recorded) once every tick of the recording ran. One ended from
      # outside (a signal, the window closed) says it was interrupted, and how far it got.
      def finish_verification_on_quit
        watch_replay_verification
        return if @replay_verdict_given || !cli_arguments.key?(:verify) || !cli_arguments.key?(:replay) ||
                  cli_arguments.key?(:record)

        file = @verified_replay_file || @replay_file_pending
        if @verifying_replay && @recording.replay_reached_end?
          __finish_replay_verification__
        elsif quit_requested?
          __finish_verification__(false, "* ERROR:\nReplay verification failed: the game quit at tick #{Kernel.tick_count}, before the end of #{file}.\n")
        else
          whereabouts = @recording.replay_whereabouts || "before the replay of #{file} started"
          __finish_verification__(false, "* ERROR:\nReplay verification interrupted #{whereabouts}.\n")
        end
      end

      private

      def __start_switched_replay__(file)
        verify = cli_arguments.key?(:verify)
        if verify
          @unpaced = true
          @ffi_misc.unpaced = true
        end
        @verified_replay_file = file
        started = begin
          start_replay(file, speed: @replay_speed_pending)
        rescue StandardError => e
          __log__("Engine", LOG_ERROR, ReplayFile.refusal(file, e))
          false
        end
        __log__("Engine", LOG_ERROR, "* ERROR:\nThe replay file #{file} cannot be read.\n") if started == false && @ffi_file.mtime(file) < 0
        return __finish_verification__(false, "* ERROR:\nReplay verification failed: #{file} did not start.\n") if verify && !started

        @verifying_replay = verify
      end

      def __finish_replay_verification__
        file = @recording.replay_file_name
        checked = @recording.states_verified
        if !@recording.replay_completed_successfully? && !@recording.replay_reached_end?
          __finish_verification__(false, "* ERROR:\nReplay verification failed: the replay of #{file} was stopped before its end.\n")
        elsif checked.zero?
          __finish_verification__(false, "* ERROR:\nReplay verification failed: #{file} holds no game states to compare (record it again to add them).\n")
        else
          __finish_verification__(true, "* INFO:\nReplay verified: #{checked} game state(s) of #{file} matched the recording.\n")
        end
      end

      def __finish_verification__(passed, message)
        @verifying_replay = false
        @replay_verdict_given = true
        @unpaced = false
        @ffi_misc.unpaced = false
        __log__("Engine", passed ? LOG_INFO : LOG_ERROR, message)
        @ffi_misc.exit_status = passed ? 0 : 1
        request_quit
      end

      def __keyboard_or_text_waiting__?
        keyboard = @args.inputs.keyboard
        !@args.inputs.text.empty? ||
          [keyboard.key_down, keyboard.key_up, keyboard.key_held].any? { |keys| !keys.truthy_keys.empty? }
      end

      def __shell_word__(word)
        plain = !word.empty? && word.each_char.all? { |char| SHELL_PLAIN_CHARS.include?(char) }
        plain ? word : "'#{word.gsub("'", "'\\\\''")}'"
      end

      def __replay_border__(x, y, side, shade, alpha)
        { x: x - side / 2, y: y - side / 2, w: side, h: side, r: shade, g: shade, b: shade, a: alpha,
          primitive_marker: :border }
      end
    end
  end
end
