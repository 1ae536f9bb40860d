module ZIF
  class Console
    # The one-line command editor under the console's log: a cursor, word-wise
    # movement and Tab completion of method names.
    class Prompt
      PREFIX = "-> ".freeze
      CURSOR_COLOR = Color.new([187, 21, 6, 255])
      WORD_LIMITER_CHARS = ["`", "~", "!", "@", "#", "$", "%", "^", "&", "*", "-", "=", "+", "(", ")", "[", "]",
                            "{", "}", "|", ";", ":", "'", "\"", ",", ".", "<", ">", "/", "?", "_", " ", "\t",
                            "\n", "\0"].freeze

      attr_accessor :font_style, :console_text_width, :last_input_str, :last_input_str_changed
      attr_reader :current_input_str, :cursor_position

      def initialize(font_style:, text_color:, console_text_width:)
        @font_style = font_style
        @text_color = text_color
        @console_text_width = console_text_width
        @current_input_str = ""
        @last_input_str = ""
        @last_input_str_changed = false
        @cursor_position = 0
        @cursor_position_px = nil
        reset_autocomplete
      end

      def current_input_str=(text)
        @current_input_str = text.to_s
        @current_input_changed_at = Kernel.global_tick_count
        move_cursor_to(@current_input_str.length)
      end

      def <<(text)
        text = text.to_s
        @current_input_str = @current_input_str[0, @cursor_position] + text + @current_input_str[@cursor_position..-1]
        @current_input_changed_at = Kernel.global_tick_count
        move_cursor_to(@cursor_position + text.length)
        reset_autocomplete
        self
      end
      alias insert <<

      def backspace
        return if @current_input_str.empty? || @cursor_position.zero?

        @current_input_str = @current_input_str[0, @cursor_position - 1] + @current_input_str[@cursor_position..-1]
        @current_input_changed_at = Kernel.global_tick_count
        move_cursor_to(@cursor_position - 1)
        reset_autocomplete
      end

      def delete
        return if @current_input_str.empty? || @cursor_position >= @current_input_str.length

        move_cursor_to(@cursor_position + 1)
        backspace
      end

      def move_cursor_left
        move_cursor_to(@cursor_position - 1)
      end

      def move_cursor_right
        move_cursor_to(@cursor_position + 1)
      end

      def move_cursor_home
        move_cursor_to(0)
      end

      def move_cursor_end
        move_cursor_to(@current_input_str.length)
      end

      def move_cursor_left_word
        return if @cursor_position.zero?

        position = @cursor_position - 1
        position -= 1 while position > 0 && !word_limiter?(@current_input_str[position - 1])
        move_cursor_to(position)
      end

      def move_cursor_right_word
        return if @cursor_position >= @current_input_str.length

        position = @cursor_position + 1
        position += 1 while position < @current_input_str.length && !word_limiter?(@current_input_str[position])
        move_cursor_to(position)
      end

      def clear
        @current_input_str = ""
        @current_input_changed_at = Kernel.global_tick_count
        move_cursor_to(0)
        reset_autocomplete
      end

      def tick
        changed = @current_input_changed_at && @current_input_changed_at < Kernel.global_tick_count &&
                  @current_input_str != @last_input_str
        if changed
          @last_input_str = @current_input_str.dup
          @current_input_changed_at = nil
        end
        @last_input_str_changed = changed ? true : false
      end

      # The first Tab after an edit lists the candidates; each further Tab puts the
      # next one on the prompt.
      def autocomplete
        if @last_autocomplete_prefix.nil?
          @last_autocomplete_prefix = completion_prefix
          @candidates = completion_candidates
          puts "* AUTOCOMPLETE CANDIDATES: #{@current_input_str}.."
          puts Prompt.candidate_table(@candidates, @console_text_width)
          return
        end
        return if @candidates.empty?

        candidate = @candidates[@next_candidate_index]
        candidate = "#{candidate[0...-1]} = " if candidate.end_with?("=")
        @next_candidate_index = (@next_candidate_index + 1) % @candidates.length
        dot = @current_input_str.rindex(".")
        self.current_input_str = dot ? @current_input_str[0..dot] + candidate : candidate
        @current_input_changed_at = nil
      rescue Exception => e
        puts "* BUG: Tab autocompletion failed. Let us know about this.\n#{e}"
      end

      def render(args, x:, y:)
        args.outputs.reserved << @font_style.label(x: x, y: y, text: "#{PREFIX}#{@current_input_str}", color: @text_color)
        cursor_x = x + cursor_position_px
        top = y + @font_style.letter_size[:y] + 4
        [0.5, 1].each do |offset|
          args.outputs.reserved << { x: cursor_x + offset, y: y + 5, x2: cursor_x + offset, y2: top,
                                     primitive_marker: :line }.merge!(CURSOR_COLOR.to_h)
        end
      end

      # The items in as many columns as fit the console's width, each cell padded to
      # the widest item. A single item wider than the console still gets one column.
      def self.candidate_table(items, text_width)
        return "+--------+\n| (none) |\n+--------+" if items.empty?

        string_width = items.map(&:length).max
        cell_width = string_width + 2
        column_width = cell_width + 2
        columns = [[text_width.idiv(column_width), items.length].min, 1].max
        separator = "+#{'-' * cell_width}" * columns + "+"
        lines = []
        items.each_slice(columns) do |row|
          row += [""] * (columns - row.length)
          lines << separator
          cells = row.map { |item| "#{' ' * (string_width - item.length)} #{item} |" }
          lines << "|#{cells.join}".gsub("  |  ", "     ")
        end
        lines << separator
        lines.join("\n")
      end

      private

      def reset_autocomplete
        @last_autocomplete_prefix = nil
        @next_candidate_index = 0
        @candidates = []
      end

      def completion_prefix
        dot = @current_input_str.rindex(".")
        dot ? @current_input_str[(dot + 1)..-1] : @current_input_str
      end

      def completion_candidates
        dot = @current_input_str.rindex(".")
        receiver = dot ? completion_receiver(@current_input_str[0...dot]) : ConsoleEvaluator
        return [] if receiver.nil?

        prefix = completion_prefix
        receiver.autocomplete_methods.map(&:to_s).select { |name| name.start_with?(prefix) }
      end

      def completion_receiver(text)
        ConsoleEvaluator.instance_eval(text)
      rescue NameError
        nil
      end

      def word_limiter?(char)
        WORD_LIMITER_CHARS.include?(char)
      end

      def move_cursor_to(position)
        @cursor_position = position.clamp(0, @current_input_str.length)
        @cursor_position_px = nil
      end

      def cursor_position_px
        @cursor_position_px ||= $zif.calcstringbox(PREFIX + @current_input_str[0, @cursor_position],
                                                   @font_style.size_enum, @font_style.font)[0]
      end
    end
  end
end
