module ZIF
  class Runtime
    # When the game raises, its state and the exception are written under
    # logs/exceptions/ so nothing of the session is lost.
    module Export
      def pretty_print_exception_and_export!(e, inner_exception = nil)
        text = __pretty_print_exception__(e, inner_exception)
        exported = export!(text)
        export_path = exported && "#{get_base_dir.chomp("/")}/#{exported}"
        log_info("Game state and exception were written to #{export_path} (and logs/exceptions/current.txt beside it).", "Engine") if export_path
        show_exception_screen(e, export_path)
        @exception_occured = true
        @console.show(@is_reloading ? :exception_on_load : :exception)
        unless @console.command_set_at == Kernel.global_tick_count
          docs = text.split("** docs: ", 2)[1]
          @console.set_command(docs ? docs.strip : "$zif.reset seed: #{seed}")
        end
        text
      end

      def __pretty_print_exception__(e, inner_exception = nil)
        text = exception_text(e, inner_exception)
        log_error("#{text} (#{Kernel.global_tick_count})", "Game")
        text
      end

      def export!(with_comments = nil, file_name_override = nil)
        comments = with_comments.to_s.split("\n").map { |line| "# #{line.strip}" }.join("\n")
        text = "#{comments}\n\nGame State:\n#{StateTextWriter.write(@args.serialize)}"
        file_name = file_name_override || "logs/exceptions/game_state_#{@args.state.tick_count}.txt"
        wrote = @ffi_file.write_root("logs/exceptions/current.txt", text)
        wrote = @ffi_file.write_root(file_name, text) && wrote
        raise "the files could not be written" unless wrote

        file_name
      rescue Exception => export_exception
        original = with_comments.to_s.empty? ? "(none)" : with_comments
        log_error("* ERROR:\nExporting the game state failed:\n\nExport exception: #{export_exception}.\n\nOriginal comments: #{original}.\n\nIf the export exception above looks confusing, you should let QuartzVale know about this error.\n\n", "Engine")
        nil
      end

      private

      def exception_text(e, inner_exception)
        message = e.detailed_message.to_s
        backtrace = (e.backtrace || []).join("\n")
        if message.include?("uninitialized constant") && pending_reload?
          pending = reload_history_pending.keys.join(", ")
          "* EXCEPTION: #{message}\n** The constant is probably defined in a file that has not finished loading yet: #{pending}.\n#{backtrace}"
        elsif inner_exception
          "* EXCEPTION:\n#{message}\n* INNER EXCEPTION: #{inner_exception}"
        elsif reset_caused?(e)
          reset_advice(message, backtrace)
        elsif $last_method_traced
          traced_call_stack(message)
        elsif message.include?("\n")
          "* EXCEPTION:\n#{message}\n#{backtrace}"
        else
          "* EXCEPTION: #{message}\n#{backtrace}"
        end
      end

      def reset_caused?(_e)
        @last_reset_global_at && Kernel.global_tick_count - @last_reset_global_at <= 2
      end

      # The failing traced method and the traced calls that led to it.
      def traced_call_stack(message)
        method = $last_method_traced.to_s.sub("trace_original_", "").gsub("__", "")
        calls = ($trace_history || []).map { |name, parameters| "*** #{name}(#{parameters})" }.join("\n")
        log_info("Trace data exported to #{Trace::FILE}.")
        "* ERROR:\n#{message}\n** Method: #{method}\n** Call Stack:\n#{calls}"
      end

      def reset_advice(message, backtrace)
        "* EXCEPTION POSSIBLY CAUSED BY CALLING ~zif.reset~: maybe use ~$zif.reset_next_tick~ instead.\n" \
          "Calling ~reset~ inside ~tick~ does not stop the rest of ~tick~ from running, so code after it\n" \
          "sees a state that has just been emptied. Three ways to fix this:\n" \
          "1. Use ~$zif.reset_next_tick~, which resets before the next tick starts.\n" \
          "2. Set the state's defaults again right after calling ~reset~.\n" \
          "3. Write a function that reinitialises the state and call it instead of ~reset~.\n" \
          "* EXCEPTION THROWN:\n#{message}\n#{backtrace}\nBacktrace ~$zif.reset~ last invocation:\n#{(@last_reset_caller || []).join("\n")}"
      end
    end
  end
end
