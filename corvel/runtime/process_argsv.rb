module ZIF
  class Runtime
    # The command line: parsed into a hash, and the switches the runtime acts on
    # (--speed, --record, --seed, --replay, --verify, --eval, --no-tick, --test).
    module ProcessARGSV
      def self.included(base)
        base.extend(ClassMethods)
      end

      module ClassMethods
        def parse_cli_argument(argv, name, default = nil)
          arguments = ProcessARGSV.parse(argv) { |key| key.to_s.gsub("-", "_").to_sym }
          arguments.key?(name.to_sym) ? arguments[name.to_sym] : default
        end

        def parse_cli_argument_i(argv, name, default = 0)
          (parse_cli_argument(argv, name, default) || default).to_i
        end

        def argv_window_scale(argv)
          value = parse_cli_argument(argv, :window_scale)
          value ? value.to_f : 1.0
        end

        def argv_window_position_x(argv)
          parse_cli_argument_i(argv, :window_position_x, -1)
        end

        def argv_window_position_y(argv)
          parse_cli_argument_i(argv, :window_position_y, -1)
        end
      end

      # Splits "binary game --eval x.rb --no-tick" into {quartzvale: "game", eval: "x.rb", "no-tick": nil}.
      def self.parse(argv, &key_for)
        argv.to_s.split(" --").each_with_object({}) do |piece, result|
          first, *rest = piece.strip.split(" ")
          next if first.nil?

          value = rest.join(" ").strip
          value = nil if value.empty?
          if first.include?("quartzvale")
            value = "mygame" if value.nil?
            value = "" if value == "./"
            result[:quartzvale] = value
          else
            first = first.sub("--", "") if first.start_with?("--")
            result[key_for ? key_for.call(first) : first.to_sym] = value
          end
        end
      end

      def cli_arguments
        @cli_arguments ||= ProcessARGSV.parse(@argv)
      end

      # Reads the switches on the first step; a recording or replay they ask for starts
      # a few steps later, once the game runs.
      def process_argsv
        return start_switched_recording_or_replay if @argsv_processed

        @argsv_processed = true
        arguments = cli_arguments
        @simulation_speed = arguments[:speed].to_i.abs if arguments.key?(:speed)
        @simulation_speed = 1 if @simulation_speed.to_i.zero?
        if arguments.key?(:record)
          process_record_switch(arguments)
        elsif arguments.key?(:replay)
          @replay_file_pending = arguments[:replay] || "last_replay.txt"
          @replay_speed_pending = @simulation_speed
        elsif arguments.key?(:eval)
          process_eval_switch(arguments)
        elsif arguments.key?(:test)
          process_test_switch(arguments)
        end
      end

      # Loads a pending --eval or --test file, then acts on it once it has loaded.
      def tick_argv
        file = @startup_eval_file || @startup_test_file
        return unless file

        record = reload_list_history[file]
        unless record && %i[reload_completed reload_failed].include?(record[:current][:event])
          mark_ruby_file_for_reload(file) unless record
          return
        end
        @startup_eval_file ? finish_startup_eval : finish_startup_test
      end

      def quit_after_startup_eval?
        return false unless @no_tick
        return true if @scheduled_callbacks.empty?

        Kernel.tick_count > @scheduled_callbacks.keys.max + 1
      end

      private

      def process_record_switch(arguments)
        seed = (arguments[:seed] || 100).to_i
        log_info("--record switch found. Recording will be started with a seed value of #{seed} (--seed).", "Engine")
        @record_seed_pending = seed
      end

      def process_eval_switch(arguments)
        file = arguments[:eval].to_s
        log_info("--eval switch found. Executing code inside of #{file} before first tick executes.", "Engine")
        @startup_eval_file = startup_file!(file)
        if @startup_eval_file && arguments.key?(:"no-tick")
          log_info("--no-tick switch found. Exiting.", "Engine")
          @no_tick = true
        end
      end

      def process_test_switch(arguments)
        file = arguments[:test].to_s
        log_info("--test switch found. Executing code inside of =#{file}=.", "Engine")
        @no_tick = true
        @startup_test_file = startup_file!(file)
      end

      # A missing file is reported and ends the run with a failing status.
      def startup_file!(file)
        raise "File does not exist: #{file}" if file.empty? || @ffi_file.mtime(file) < 0

        syntax = @ffi_mrb.parse(@ffi_file.read(file).to_s)
        raise "** Failed to load #{file}.\n#{syntax}" if syntax != "Syntax OK"

        file
      rescue StandardError => e
        log_error(e.message, "Engine")
        fail_startup_run!
        nil
      end

      def finish_startup_eval
        if startup_file_failed?(@startup_eval_file)
          fail_startup_run!
        elsif quit_after_startup_eval?
          request_quit
        end
        @startup_eval_file = nil
      end

      def finish_startup_test
        file = @startup_test_file
        @startup_test_file = nil
        return fail_startup_run! if startup_file_failed?(file)

        ran = @tests.start
        @ffi_misc.exit_status = 1 if ran.nil? || !@tests.failed.empty?
        request_quit
      rescue Exception => e
        log_error("* ERROR: The test run failed.\n#{e.message}", "Engine")
        fail_startup_run!
      end

      def startup_file_failed?(file)
        record = reload_list_history[file]
        record && record[:current][:event] == :reload_failed
      end

      def fail_startup_run!
        @ffi_misc.exit_status = 1
        request_quit
      end
    end
  end
end
