module ZIF
  class Runtime
    # Watches the game's script files and queues the changed ones for loading. The
    # engine's file watcher names edited files on the next frame, and each change it
    # names loads at once (a second write of the same text loads nothing new); a poll of
    # every watched file's modification time once a second backs it up (an archive, a
    # tree too big to watch, lost events), and as modification times count whole
    # seconds, a file it finds changed within a second of its last load waits for that
    # second to pass. Production builds reload nothing.
    module Hotload
      CORE_FILES = ["repl.rb", "app/main.rb", "app/repl.rb", "app/tests.rb", "app/test.rb", "app/stdin.rb"].freeze
      POLL_INTERVAL = 60
      MAILBOX = "app/mailbox.rb".freeze

      attr_accessor :suppress_hotload

      def hotload_init
        @file_mtimes = {}
        @hotload_if_needed = 0
        @mailbox_if_needed = 0
        @deferred_reloads = {}
        @queued_texts = {}
        @suppress_mailbox = true
      end

      # The game's core files and everything it required; while developing also the
      # library's own sources, when the game carries them, so the library reloads too.
      def files_to_reload
        files = CORE_FILES + required_files + required_files.select { |file| file.end_with?(".rb") }.map { |file| "#{file}c" }
        return files if @rcb_release_mode

        files + library_source_files
      end

      def tick_hotload
        return if @production || suppress_hotload
        return if Kernel.tick_count <= 0 && !paused?

        reload_watched_changes
        reload_deferred_edits
        @hotload_if_needed += 1
        files_to_reload.each { |file| reload_if_needed(file) } if (@hotload_if_needed % POLL_INTERVAL).zero?
        tick_mailbox
      end

      # Queues the file when its modification time moved since the last look.
      def reload_if_needed(file, force = false, debounce: true)
        times = (@file_mtimes[file] ||= { current: mtime(file), last: mtime(file) })
        times[:current] = mtime(file)
        return if !force && times[:current] == times[:last]

        reload_ruby_file(file, debounce: debounce)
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

      def library_source_files
        @library_source_files ||= (@ffi_file.list("corvel") || []).select { |name| name.end_with?(".rb") }
                                                                 .map { |name| "corvel/#{name}" }
      end

      # Files the watcher saw written are checked at once, whatever their modification
      # time says (it only counts whole seconds, so two saves in one second look alike).
      def reload_watched_changes
        changed = @ffi_file.changed_files
        return if changed.nil? || changed.empty?

        watched = files_to_reload
        changed = watched if changed == :all
        @mailbox_if_needed = :force if changed.include?(MAILBOX)
        (changed & watched).each { |file| reload_if_needed(file, true, debounce: false) }
      end

      # An edit the poll found (or may have missed) while its file's last load was too
      # recent to load again is picked up as soon as that time is over, unless the text
      # is what was loaded.
      def reload_deferred_edits
        return if @deferred_reloads.empty?

        @deferred_reloads.keys.each do |path|
          next if reload_debounced?(path)

          @deferred_reloads.delete(path)
          reload_if_needed(path, true) if @ffi_file.read(path).to_s != @queued_texts[path]
        end
      end

      def defer_reload(path)
        @deferred_reloads[path] = true
        false
      end

      # The mailbox lets outside tools hand the game code to run: what is written into
      # app/mailbox.rb runs once, is moved aside to app/mailbox-processed/, and the
      # mailbox is emptied.
      def tick_mailbox
        if @mailbox_if_needed == :force
          @mailbox_if_needed = 1
          reload_if_needed(MAILBOX, true)
          return
        end
        @mailbox_if_needed += 1
        return unless (@mailbox_if_needed % (suppress_mailbox ? 60 : 3)).zero?

        @mailbox_if_needed = 1
        # What a tool left in the mailbox before the first look still counts as new.
        reload_if_needed(MAILBOX, !@file_mtimes.key?(MAILBOX))
      end

      def process_mailbox(file, text)
        dir = file.include?("/") ? file[0...file.rindex("/")] : "."
        processed = "#{dir}/mailbox-processed/mailbox-#{Kernel.global_tick_count}.rb"
        write_file(file, "")
        write_file(processed, text)
        reload_if_needed(processed, true)
      end

      # Checks one changed file and queues it for the engine to load. A syntax error
      # while the game starts is still queued (the engine reports where it is) and
      # fails the first frame; later it is raised at once, and the previous
      # definitions stay in place.
      def reload_ruby_file(file, debounce: true)
        return false unless file.end_with?(".rb") || file.end_with?(".rbc")
        return true if suppress_hotload

        file = compiled_twin(file.end_with?(".rbc") ? file[0...-1] : file)
        text = @ffi_file.read(file) || ""
        return true if !debounce && live_text?(file, text)

        # The mailbox itself is only the way in: what it runs is kept as the processed file.
        backup_create(file) unless mailbox?(file)
        return true if text.strip.empty?

        syntax = file.end_with?(".rb") ? @ffi_mrb.parse(text) : "Syntax OK"
        if syntax != "Syntax OK"
          # What is on disk is no longer what was loaded: a fix that restores that text loads.
          @queued_texts.delete(file)
          raise "** Failed to reload #{file}.\n#{syntax}\n\n" unless starting_up?

          @main_rb_load_exception = { file: file, error: syntax }
        end
        if mailbox?(file)
          process_mailbox(file, text)
          return true
        end
        if mark_ruby_file_for_reload(file, debounce: debounce)
          @queued_texts[file] = text
          # A poll cannot tell a save later in this second from this one: it looks again
          # once the second is over.
          defer_reload(file) if debounce
        end
        log_debug("Marked #{file} for reload. (#{Kernel.global_tick_count})", "Engine")
        notify_subdued! if @load_status == :ready # the icon says "reloaded"; the first load is no news
        true
      rescue Exception => e
        pretty_print_exception_and_export!(e)
        pause!
        @console.show(:exception)
        false
      end

      def mailbox?(file)
        file.include?("mailbox.rb")
      end

      # The text last queued for the file, unless its load failed (then the same text
      # may load now that what it needs has changed).
      def live_text?(file, text)
        record = @reload_list_history[file]
        text == @queued_texts[file] && !(record && record[:current][:event] == :reload_failed)
      end

      def starting_up?
        %i[quartzvale_started main_rb_first_time_load].include?(@load_status)
      end
    end
  end
end
