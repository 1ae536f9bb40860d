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
        compiled = "#{file}c"
        file = compiled if file.end_with?(".rb") && @ffi_file.mtime(compiled) >= 0
        raise "#{file} does not exist." if @ffi_file.mtime(file) < 0

        unless file.end_with?(".rbc")
          result = @ffi_mrb.parse(@ffi_file.read(file).to_s)
          raise "** Failed to load #{file}.\n#{result}\n\n" if result != "Syntax OK"
        end
        mark_ruby_file_for_reload(file)
        @required_files << file unless @required_files.include?(file)
        true
      end

      def load_main_rb
        return unless @load_status == :quartzvale_started

        main = @ffi_file.mtime("app/main.rbc") >= 0 ? "app/main.rbc" : "app/main.rb"
        reload_if_needed(main, true) if @ffi_file.mtime(main) >= 0
        @load_status = :main_rb_first_time_load
      end

      def mark_ruby_file_for_reload(path)
        record = (@reload_list_history[path] ||= { current: nil, history: [] })
        latest = record[:history].last || record[:current]
        return if latest && latest[:global_at] + DEBOUNCE_TICKS > Kernel.global_tick_count

        add_reload_event(path, :reload_queued)
        Log.info("** INFO: =#{path}= queued to load via ~require~. (#{Kernel.global_tick_count}, #{Kernel.tick_count})", "Engine")
        @reload_list << path unless @reload_list.include?(path)
      rescue StandardError => e
        raise "* EXCEPTION: ~Runtime#mark_ruby_file_for_reload~ failed for =#{path}=.\n#{e}"
      end

      def get_ruby_reload_list
        return [] if @reload_list.empty?

        @reload_list.each { |path| add_reload_event(path, :processing) }
        @exception_occured = false
        @is_reloading = true
        @failed_loads = {}
        @reload_list
      end

      def reload_complete
        return unless @is_reloading

        @is_reloading = false
        unpause! unless @exception_occured
        @reload_list_history.each do |path, record|
          next unless %i[processing reload_queued].include?(record[:current][:event])

          add_reload_event(path, :reload_completed)
          on_load_succeeded(path)
          Log.info("* INFO: =#{path}= reloaded. (#{Kernel.global_tick_count}, #{Kernel.tick_count})", "Engine")
        end
        process_load_status
      end

      # The engine reports a file whose load failed (a syntax error it found, or an
      # exception raised while the file ran).
      def reload_failed(path, error)
        @exception_occured = true
        (@failed_loads ||= {})[path] = error
      end

      def pending_reload?
        @reload_list_history.values.any? { |record| %i[reload_queued processing].include?(record[:current][:event]) }
      end

      def on_load_succeeded(file)
        @files_reloaded << file
        @reloaded_files << file
      end

      private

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
        @ffi_file.write_root("tmp/src_backup/boot.txt", Time.now.to_i.to_s)
        $top_level.send(:boot, @args) if $top_level.respond_to?(:boot, true)
        reset_all_mtimes
      end
    end
  end
end
