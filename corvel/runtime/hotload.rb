module ZIF
  class Runtime
    # Watches the game's script files and queues the changed ones for loading.
    module Hotload
      CORE_FILES = ["repl.rb", "app/main.rb", "app/repl.rb", "app/tests.rb", "app/test.rb", "app/stdin.rb"].freeze
      POLL_INTERVAL = 60

      attr_accessor :suppress_hotload

      def hotload_init
        @file_mtimes = {}
        @hotload_if_needed = 0
      end

      def files_to_reload
        CORE_FILES + required_files
      end

      def tick_hotload
        return if Kernel.tick_count <= 0 && !paused?

        @hotload_if_needed += 1
        return unless (@hotload_if_needed % POLL_INTERVAL).zero?

        files_to_reload.each { |file| reload_if_needed(file) }
      end

      # Queues the file when its modification time moved since the last look.
      def reload_if_needed(file, force = false)
        times = (@file_mtimes[file] ||= { current: mtime(file), last: mtime(file) })
        times[:current] = mtime(file)
        return if !force && times[:current] == times[:last]

        reload_ruby_file(file)
        times[:last] = times[:current]
      end

      def reset_all_mtimes
        (@file_mtimes.keys | files_to_reload).each do |file|
          time = mtime(file)
          @file_mtimes[file] = { current: time, last: time }
        end
      end

      private

      def mtime(file)
        @ffi_file.mtime(file)
      end

      # Checks one changed file and queues it for the engine to load. A syntax error
      # while the game starts is still queued (the engine reports where it is) and
      # fails the first frame; later it is raised at once, and the previous
      # definitions stay in place.
      def reload_ruby_file(file)
        return false unless file.end_with?(".rb") || file.end_with?(".rbc")
        return true if suppress_hotload

        text = @ffi_file.read(file) || ""
        return true if text.strip.empty?

        syntax = file.end_with?(".rb") ? @ffi_mrb.parse(text) : "Syntax OK"
        if syntax != "Syntax OK"
          raise "** Failed to reload #{file}.\n#{syntax}\n\n" unless starting_up?

          @main_rb_load_exception = { file: file, error: syntax }
        end
        mark_ruby_file_for_reload(file)
        log_debug("Marked #{file} for reload. (#{Kernel.global_tick_count})", "Engine")
        true
      rescue Exception => e
        pretty_print_exception_and_export!(e)
        pause!
        false
      end

      def starting_up?
        %i[quartzvale_started main_rb_first_time_load].include?(@load_status)
      end
    end
  end
end
