module ZIF
  class Runtime
    # The queue of script files the engine loads between frames: the game's main file,
    # required files and changed files all go through it.
    module AsyncRequire
      DEBOUNCE_TICKS = 60

      attr_accessor :reload_list_history, :required_files, :files_reloaded, :reloaded_files
      attr_reader :load_status

      def async_require_init
        @reload_list = []
        @reload_list_history = {}
        @reload_debounce = 0
        @is_reloading = false
        @exception_occured = false
      end

      def require(file)
        chosen = compiled_twin(file)
        raise "#{file} does not exist." if @ffi_file.mtime(chosen) < 0

        unless chosen.end_with?(".rbc")
          result = @ffi_mrb.parse(@ffi_file.read(chosen).to_s)
          raise "** Failed to load #{file}.\n#{result}\n\n" if result != "Syntax OK"
        end
        mark_ruby_file_for_reload(chosen)
        @required_files << file unless @required_files.include?(file)
        true
      end

      def load_main_rb
        return unless @load_status == :quartzvale_started

        main = compiled_twin("app/main.rb")
        if @ffi_file.mtime(main) >= 0
          reload_if_needed(main, true)
        else
          report_missing_main_rb
        end
        @load_status = :main_rb_first_time_load
      end

      def mark_ruby_file_for_reload(path, debounce: true)
        return defer_reload(path) if debounce && reload_debounced?(path)

        add_reload_event(path, :reload_queued)
        Log.info("** INFO: =#{path}= queued to load via ~require~. (#{Kernel.global_tick_count}, #{Kernel.tick_count})", "Engine")
        @reload_list << path unless @reload_list.include?(path)
        true
      rescue StandardError => e
        raise "* EXCEPTION: ~Runtime#mark_ruby_file_for_reload~ failed for =#{path}=.\n#{e}"
      end

      def get_ruby_reload_list
        return @reload_list if @reload_list.empty?

        @reload_list.each { |path| add_reload_event(path, :processing) }
        @exception_occured = false
        @is_reloading = true
        @failed_loads = {}
        @reload_list
      end

      def reload_complete
        return unless @is_reloading

        @is_reloading = false
        unless @exception_occured
          unpause!
          @console.hide if %i[exception exception_on_load].include?(@console.show_reason)
        end
        @reload_list_history.each do |path, record|
          next unless %i[processing reload_queued].include?(record[:current][:event])

          if @failed_loads&.key?(path)
            add_reload_event(path, :reload_failed)
            next
          end
          add_reload_event(path, :reload_completed)
          on_load_succeeded(path)
          Log.info("* INFO: =#{path}= reloaded. (#{Kernel.global_tick_count}, #{Kernel.tick_count})", "Engine")
        end
        $layout.reset if $layout.respond_to?(:reset)
        reset_framerate_calculation
        main_rb_loaded!
        process_load_status
      end

      # Logs the methods the loaded code added since the last load; attributes of
      # the same names stay attributes.
      def main_rb_loaded!
        OpenEntity.__shadow_inherited_names__
        methods = important_instance_methods
        if @new_methods
          added = methods - @new_methods
          log_info("* INFO: New methods discovered.\n" + added.map { |name| "** #{name.inspect}" }.join("\n")) unless added.empty?
        end
        @new_methods = methods
      end

      def important_instance_methods
        methods = Object.instance_methods
        methods += $game.class.instance_methods if $game
        methods
      end

      # The engine reports a file whose load failed: a syntax error (already reported
      # with its line) or an exception raised while the file's top level ran. Either
      # way the file counts as not loaded and the game pauses until a fixed version
      # loads; an exception is reported with where it was raised and exported.
      def reload_failed(path, error)
        @exception_occured = true
        (@failed_loads ||= {})[path] = error
        if error.is_a?(Exception)
          pretty_print_exception_and_export!(ScriptLoadFailure.new(path, error))
        elsif @main_rb_load_exception && @main_rb_load_exception[:file] == path
          failure = @main_rb_load_exception
          @main_rb_load_exception = nil
          pretty_print_exception_and_export!(RuntimeError.new("** Failed to reload #{failure[:file]}.\n#{failure[:error]}\n\n"))
        end
        pause!
      end

      # An exception raised while a file's top level ran, told as such.
      class ScriptLoadFailure < StandardError
        attr_reader :cause_exception

        def initialize(path, exception)
          @cause_exception = exception
          backtrace = exception.backtrace || []
          line = backtrace.find { |frame| frame.start_with?("#{path}:") }
          where = line ? " at #{line.split(':in ').first}" : ""
          super("Raised while loading =#{path}=#{where}:\n#{exception.class}: #{exception.detailed_message}")
          set_backtrace(backtrace)
        end
      end

      def pending_reload?
        @reload_list_history.values.any? { |record| %i[reload_queued processing].include?(record[:current][:event]) }
      end

      def on_load_succeeded(file)
        @files_reloaded << file
        @reloaded_files << file
        Trace.untrace_classes!
      end

      private

      # x.rbc stands in for x.rb when it is at least as new: whichever of the two the
      # developer changed last is what loads.
      def compiled_twin(file)
        return file unless file.end_with?(".rb")

        compiled = "#{file}c"
        compiled_time = @ffi_file.mtime(compiled)
        compiled_time >= 0 && compiled_time >= @ffi_file.mtime(file) ? compiled : file
      end

      # A file queued again within a second waits (the hot reload picks it up once the
      # second is over), unless the file watcher saw it written; the fix for a file
      # that failed to load always goes through, as does anything before the game is
      # ready (the tick count stands still then).
      def reload_debounced?(path)
        record = @reload_list_history[path]
        latest = record && (record[:history].last || record[:current])
        return false unless latest && @load_status == :ready
        return false if latest[:event] == :reload_failed

        latest[:global_at] + DEBOUNCE_TICKS > Kernel.global_tick_count
      end

      # The game waits, paused, for the file to appear; the file watch loads it then.
      def report_missing_main_rb
        looked_for = "#{get_game_dir.chomp('/')}/app/main.rb"
        log_error("* ERROR: The game has no app/main.rb.\nLooked for: #{looked_for}\n" \
                  "Create it with a ~def tick args~ method; the game starts as soon as it exists.", "Engine")
        show_problem_screen("The game has no app/main.rb", ["Looked for: #{looked_for}"],
                            "Create it with a def tick(args) method; the game starts as soon as it exists.")
        pause!
      end

      def add_reload_event(path, event)
        entry = { path: path, global_at: Kernel.global_tick_count, event: event }
        record = (@reload_list_history[path] ||= { current: nil, history: [] })
        record[:current] = entry
        record[:history] << entry
      end

      def process_load_status
        return if @load_status == :ready || pending_reload?

        main_loaded = %w[app/main.rb app/main.rbc].any? do |main|
          record = @reload_list_history[main]
          record && record[:history].any? { |entry| entry[:event] == :reload_completed }
        end
        return unless main_loaded

        @load_status = :ready
        Log.info("* INFO: ~ZIF::Runtime#load_status~ set to ~:ready~.", "Engine")
        Kernel.tick_count = -1
        Kernel.global_tick_count = -1
        @ffi_file.write_root("tmp/src_backup/boot.txt", Time.now.to_i.to_s) unless @production
        $top_level.send(:boot, @args) if $top_level.respond_to?(:boot, true)
        reset_all_mtimes
      end
    end
  end
end
