module ZIF
  class Runtime
    # An exception that paused the game is drawn over what the game drew last: its
    # class, its message and where in the game it was raised, with the export's path.
    # Other problems that stop a game from running (no app/main.rb) use the same panel.
    # The panel goes into the reserved outputs, which every build draws last.
    module ExceptionScreen
      LINE_HEIGHT = 24
      MAX_MESSAGE_LINES = 8

      def show_exception_screen(exception, export_path)
        shown = exception.respond_to?(:cause_exception) ? exception.cause_exception : exception
        location = game_frame(exception.backtrace) || "(no location in the game's files)"
        note = export_path ? "State and exception written to #{export_path}" : "The export could not be written."
        show_problem_screen("#{shown.class} (the game is paused)",
                            [*shown.detailed_message.to_s.split("\n").first(MAX_MESSAGE_LINES), "at #{location}"], note)
      end

      def show_problem_screen(title, lines, note)
        @exception_screen = { title: title, lines: lines, note: note }
      end

      def hide_exception_screen
        @exception_screen = nil
      end

      def exception_screen_showing?
        !@exception_screen.nil? && paused?
      end

      # What the game drew stays; only the panel is drawn again each tick.
      def keep_frame_under_exception_screen
        @args.passes.clear
        @args.outputs.clear_non_static_reserved
        draw_exception_screen(@args.outputs.reserved)
      end

      private

      def draw_exception_screen(reserved)
        lines = [@exception_screen[:title], *@exception_screen[:lines], @exception_screen[:note]]
        height = LINE_HEIGHT * (lines.length + 1)
        reserved << { x: 0, y: 0, w: logical_width, h: height, r: 40, g: 0, b: 0, a: 220, primitive_marker: :solid }
        lines.each_with_index do |text, index|
          reserved << { x: 16, y: height - LINE_HEIGHT * (index + 0.5), text: text, size_px: 20,
                        vertical_alignment_enum: 1, r: 255, g: index.zero? ? 120 : 255, b: index.zero? ? 120 : 255,
                        primitive_marker: :label }
        end
      end

      # The first frame in the game's own files, not the library's.
      def game_frame(backtrace)
        (backtrace || []).find { |frame| !frame.start_with?("corvel/") && !frame.start_with?("(") }
      end
    end
  end
end
