module ZIF
  # The developer console: a panel that slides down over the game, shows the log
  # colour-coded, and evaluates what is typed on its prompt inside the running game.
  # Exceptions open it with a repair command ready, notifications and toasts write
  # into it, and while it is open the game sees no keyboard input. Production builds
  # have no console.
  class Console
    # Old names that only say what they are called now.
    module ConsoleDeprecated
      def addtext(*)
        raise "* ERROR: ~Console#addtext~ has been renamed to Console#add_text.\n"
      end

      def addsprite(*)
        raise "* ERROR: ~Console#addsprite~ has been renamed to Console#add_sprite.\n"
      end
    end

    include ConsoleDeprecated
    include LineColors
    include Toasts

    TOGGLE_KEYS = %i[backtick! tilde! superscript_two! section_sign! ordinal_indicator! circumflex!].freeze
    TOGGLE_KEY_NAMES = TOGGLE_KEYS.map { |key| key.to_s.chomp("!").to_sym }.freeze
    QUIT_COMMANDS = ["quit", ":wq", ":q!", ":q", ":wqa"].freeze
    PUBLISH_PREFIXES = ["./quartzvale-publish", ".\\quartzvale-publish", "quartzvale-publish"].freeze
    HISTORY_FILE = "logs/console_history.txt".freeze
    FATAL_TEXT = "* FATAL: The ZIF::Console console threw an unhandled exception and has been reset. " \
                 "You should report this exception (along with reproduction steps) to QuartzVale.".freeze

    attr_accessor :show_reason, :log, :logo, :animation_duration, :max_log_lines, :max_history,
                  :last_command_errored, :last_command, :shown_at, :archived_log, :last_log_lines,
                  :last_log_lines_count, :suppress_left_arrow_behavior, :command_set_at, :toast_ids, :bottom,
                  :font_style, :menu, :background_color, :spam_color, :text_color, :warn_color, :error_color,
                  :header_color, :code_color, :comment_color, :debug_color, :unfiltered_color
    attr_reader :log_offset, :command_history, :command_history_index, :toggled_at, :locals

    def initialize
      @font_style = FontStyle.new(font: "font.ttf", size_enum: -2, line_height: 1.1)
      @menu = Menu.new(self)
      @disabled = false
      @log_offset = 0
      @visible = false
      @toast_ids = []
      @archived_log = []
      @log = ["Console ready."]
      @max_log_lines = 1000
      @max_history = 1000
      @log_invocation_count = 0
      @command_history = []
      @command_history_index = -1
      @nonhistory_input = ""
      @logo = "console-logo.png"
      @animation_duration = 60
      @shown_at = -1
      @inertia = 0
      @toast_duration = 0
      @locals = ConsoleEvaluator.locals
      init_colors
      load_history
    end

    # -- The per-frame step ----------------------------------------------------------

    def tick(args)
      if @disabled
        # Looked at without taking the key: a game that switched its console off may
        # use these keys itself.
        if args.inputs.keyboard.key_down.any?(TOGGLE_KEY_NAMES)
          args.zif.notify!("Console is currently disabled (this message will not show up in a production build).")
        end
        return
      end
      render(args)
      process_inputs(args)
      return unless should_tick?

      calc(args)
      prompt.tick
      @menu.tick(args)
    rescue Exception => e
      fail_safely(e)
    end

    # -- Drawing ---------------------------------------------------------------------

    # The panel slides down from the top; the newest log line sits right above the
    # prompt and older ones go up until the panel's top. Lines of earlier openings
    # follow, dimmed.
    def render(args)
      progress = slide_progress
      return if progress.zero?

      out = args.outputs.reserved
      @bottom = top - h * progress
      out << { x: left, y: @bottom, w: w, h: h, primitive_marker: :solid }.merge!(@background_color.mult_alpha(progress).to_h)
      out << { x: 20, y: @bottom + (logo_final_y(args) - 44), w: 100, h: 100, path: @logo, a: (80.0 * progress).to_i }
      y = @bottom + 2
      prompt.render(args, x: left + 10, y: y)
      y += line_height_px * 1.5
      out << horizontal_line(y, @text_color.mult_alpha(progress))
      y += line_height_px / 2.0
      y = render_log_lines(out, @log, y, 1.0)
      out << horizontal_line(y + line_height_px / 2, @text_color.mult_alpha(0.25 * progress))
      y += line_height_px
      render_log_lines(out, @archived_log, y, 0.5)
      if @log_offset > 0
        out << @font_style.label(x: right - 5, y: top - (5 + line_height_px), text: "[#{@log_offset}/#{@log.size}]",
                                 color: @text_color, alignment_enum: 2)
      end
      return unless prompt.current_input_str.length < 100

      out << { x: right - 10, y: @bottom + 5, text: "Press CTRL+g or ESCAPE to clear the prompt.",
               font: @font_style.font, size_enum: @font_style.size_enum, alignment_enum: 2,
               vertical_alignment_enum: 0, r: 80, g: 80, b: 80 }
    end

    # -- Showing and hiding ----------------------------------------------------------

    # Showing an open console again without a reason keeps the reason it was opened
    # for: an exception's console still closes when the fix loads.
    def show(reason = nil)
      return if @disabled

      @shown_at = Kernel.global_tick_count
      @show_reason = reason if reason || !@visible
      toggle unless @visible
    end
    alias open show

    def hide
      return unless @visible

      toggle
      @archived_log.concat(@log)
      @archived_log = @archived_log.last(@max_log_lines)
      @log = []
      @show_reason = nil
      clear_toast
    end
    alias close hide

    def toggle
      if @visible
        $zif.hide_cursor unless @cursor_visibilty_before_show
      else
        @cursor_visibilty_before_show = $zif.cursor_shown?
        $zif.show_cursor
      end
      @visible = !@visible
      @toggled_at = Kernel.global_tick_count
    end

    def visible?
      @visible
    end

    def hidden?
      !@visible
    end

    def ready?
      @visible && @toggled_at && Kernel.global_tick_count - @toggled_at >= @animation_duration
    end

    def disabled?
      @disabled
    end

    def disable
      @disabled = true
      @visible = false
    end

    def enable
      @disabled = false unless $zif.production
    end

    def console_toggle_keys
      TOGGLE_KEYS
    end

    def console_toggle_key_down?(args)
      args.inputs.keyboard.key_down.any?(console_toggle_keys)
    end

    # -- The log ---------------------------------------------------------------------

    # Text arrives in lines wrapped to the console's width. The same text arriving
    # again right after itself is shown once with a count.
    def add_text(obj, loglevel = -1)
      loglevel = loglevel.clamp(-1, 5)
      marker = loglevel == -1 ? "" : "!c!#{loglevel}"
      @last_log_lines_count ||= 1
      @log_invocation_count += 1
      entries = obj.to_s.split("\n").flat_map { |line| line.wrapped_lines(console_text_width) }
                   .map { |line| "#{marker}#{line}" }
      if !entries.empty? && entries == @last_log_lines && log_ends_with?(entries)
        @last_log_lines_count += 1
        counted = entries.dup
        counted[-1] = "#{counted[-1]} (#{@last_log_lines_count})"
        @log[(@log.length - entries.length)..-1] = counted
        @last_counted_lines = counted
        return
      end
      entries.each do |entry|
        @log.shift while @log.length > @max_log_lines
        @log << entry
      end
      @last_log_lines_count = 1
      @last_log_lines = entries
      @last_counted_lines = entries
    end

    def add_sprite(hash)
      @log_invocation_count += 1
      hash[:id] ||= :"id_#{hash[:path]}_#{Time.now.to_i}"
      if @last_sprite_line && @last_sprite_line[:id] == hash[:id] && @last_line_log_index &&
         @log[@last_line_log_index].is_a?(Hash)
        @log[@last_line_log_index] = hash
      else
        @log << hash
        @last_line_log_index = @log.length - 1
      end
      @last_sprite_line = hash
    end

    def add_primitive(obj)
      obj.is_a?(Hash) ? add_sprite(obj) : add_text(obj)
      nil
    end

    def clear
      @archived_log = []
      @log = []
      @last_log_lines = nil
      @last_counted_lines = nil
      @last_line_log_index = nil
      prompt.clear
      :console_silent_eval
    end

    # -- The prompt and its commands ---------------------------------------------------

    def prompt
      @prompt ||= Prompt.new(font_style: @font_style, text_color: @text_color, console_text_width: console_text_width)
    end

    def current_input_str
      prompt.current_input_str
    end

    def current_input_str=(text)
      prompt.current_input_str = text
    end

    def set_command(command, show_reason = nil)
      set_command_silent(command, show_reason)
      show(show_reason)
    end

    def set_command_silent(command, show_reason = nil)
      set_command_with_history_silent(command, [], show_reason)
    end

    def set_command_with_history(command, histories, show_reason = nil)
      set_command_with_history_silent(command, histories, show_reason)
      show(show_reason)
    end

    def set_command_with_history_silent(command, histories, show_reason = nil)
      set_command_extended(command: command, histories: histories, show_reason: show_reason)
    end

    # Only the first command set within one global tick reaches the prompt unless
    # forced: an exception's repair command is not replaced by a later, vaguer one.
    def set_command_extended(opts)
      opts = { command: "puts 'Hello World'", histories: [], show_reason: nil, force: false }.merge(opts)
      @command_history.concat(opts[:histories])
      @command_history << opts[:command] unless @command_history.last == opts[:command]
      if @command_set_at != Kernel.global_tick_count || opts[:force]
        prompt.current_input_str = opts[:command]
      end
      @command_set_at = Kernel.global_tick_count
      @command_history_index = -1
      save_history
    end

    def set_system_command(command, show_reason = nil)
      set_command_silent("$zif.open_path(#{command.to_s.inspect})", show_reason)
    end

    def system_command
      "xdg-open"
    end

    def eval_the_set_command
      cmd = prompt.current_input_str.strip
      return if cmd.empty?

      @log_offset = 0
      prompt.clear
      @command_history.pop while @command_history.length >= @max_history
      @command_history.unshift(cmd)
      @command_history_index = -1
      @nonhistory_input = ""
      run_command(cmd)
    end

    # -- History ----------------------------------------------------------------------

    # The file keeps the oldest command first, one per line; a command typed over
    # several lines is kept as one entry, its line breaks escaped.
    def save_history
      $zif.ffi_file.write_root(HISTORY_FILE, @command_history.reverse.map { |cmd| escape_history(cmd) }.join("\n"))
    rescue StandardError
      nil
    end

    def load_history
      @command_history = []
      text = $zif.ffi_file.read(HISTORY_FILE)
      return unless text

      text.chomp.split("\n").each do |line|
        line = line.chomp("\r")
        next if line.empty?

        @command_history.unshift(unescape_history(line))
        break if @command_history.length >= @max_history
      end
      @command_history.uniq!
    end

    # -- Scrolling --------------------------------------------------------------------

    def lines_on_one_page
      (h - 4).idiv(line_height_px)
    end

    def scroll_to_bottom
      @log_offset = 0
    end

    def scroll_up_full
      @log_offset = [@log_offset + lines_on_one_page, @log.size].min
    end

    def scroll_up_half
      @log_offset = [@log_offset + lines_on_one_page.idiv(2), @log.size].min
    end

    def scroll_down_full
      @log_offset = [@log_offset - lines_on_one_page, 0].max
    end

    def scroll_down_half
      @log_offset = [@log_offset - lines_on_one_page.idiv(2), 0].max
    end

    # -- Geometry ---------------------------------------------------------------------

    def console_text_width
      @console_text_width ||= ($zif.logical_width - 20).idiv(@font_style.letter_size[:x])
    end

    def line_height_px
      @font_style.line_height_px
    end

    def top
      $zif.args.grid.top
    end

    def left
      $zif.args.grid.left
    end

    def right
      $zif.args.grid.right
    end

    def w
      $zif.logical_width
    end

    def h
      $zif.logical_height
    end

    def slide_progress
      return 0 if @toggled_at.nil?

      t = ((Kernel.global_tick_count - @toggled_at).to_f / @animation_duration).clamp(0.0, 1.0)
      @visible ? 1 - (1 - t)**5 : (1 - t)**5
    end

    def serialize
      { visible: @visible, disabled: @disabled, show_reason: @show_reason, log_lines: @log.length }
    end

    def inspect
      "#<ZIF::Console #{serialize}>"
    end
    alias to_s inspect

    private

    def init_colors
      @background_color = Color.new([0, 0, 0, 255])
      @header_color = Color.new([94, 170, 248])
      @header_2_color = Color.new([216, 95, 135])
      @header_3_color = Color.new([214, 134, 214])
      @code_color = Color.new([210, 168, 255])
      @comment_color = Color.new([0, 200, 100])
      @spam_color = Color.new([160, 160, 160])
      @debug_color = Color.new([0, 255, 0])
      @text_color = Color.new([255, 255, 255])
      @warn_color = Color.new([255, 255, 0])
      @error_color = Color.new([255, 80, 80])
      @unfiltered_color = Color.new([0, 255, 255])
    end

    # Collapsing a repeat only touches the log when its last lines are still the
    # previous text (a clear in between leaves nothing to count).
    def log_ends_with?(entries)
      return false unless @last_counted_lines && @log.length >= entries.length

      @log[(@log.length - entries.length)..-1] == @last_counted_lines
    end

    def escape_history(cmd)
      cmd.gsub("\\", "\\\\\\\\").gsub("\n", "\\n")
    end

    def unescape_history(line)
      out = ""
      i = 0
      while i < line.length
        if line[i] == "\\" && i + 1 < line.length
          out << (line[i + 1] == "n" ? "\n" : line[i + 1])
          i += 2
        else
          out << line[i]
          i += 1
        end
      end
      out
    end

    # Keys typed while the console is open edit its prompt and never reach the game.
    def process_inputs(args)
      keyboard = args.inputs.keyboard
      if console_toggle_key_down?(args)
        args.inputs.text.clear
        toggle
        keyboard.clear unless @visible
      end
      return unless @visible

      args.inputs.text.each { |text| prompt << text if text.is_a?(String) }
      args.inputs.text.clear
      scroll_with_mouse_wheel(args.inputs.mouse)
      @log_offset = 0 if @log_offset < 0
      process_key(keyboard, keyboard.key_down, keyboard.key_up)
      keyboard.key_down.clear
      keyboard.key_up.clear
      keyboard.key_held.clear
    end

    def process_key(keyboard, down, up)
      if down.enter
        eval_the_set_command if slide_progress > 0.5
      elsif down.v && (keyboard.control || keyboard.meta)
        prompt << $zif.ffi_misc.getclipboard.to_s
      elsif down.home
        prompt.move_cursor_home
      elsif down.end
        prompt.move_cursor_end
      elsif down.up
        browse_history_back
      elsif down.down
        browse_history_forward
      elsif down.left
        keyboard.control ? prompt.move_cursor_left_word : prompt.move_cursor_left
      elsif down.right
        keyboard.control ? prompt.move_cursor_right_word : prompt.move_cursor_right
      elsif down.pageup || (up.b && up.control)
        scroll_up_full
      elsif down.pagedown || (up.f && up.control)
        scroll_down_full
      elsif keyboard.ctrl_u
        scroll_up_half
      elsif keyboard.ctrl_d
        scroll_down_half
      elsif down.escape || keyboard.ctrl_g
        prompt.clear
        @command_history_index = -1
        @nonhistory_input = ""
      elsif down.backspace
        prompt.backspace
      elsif down.delete
        prompt.delete
      elsif down.tab
        prompt.autocomplete
      end
    end

    def browse_history_back
      @nonhistory_input = prompt.current_input_str.dup if @command_history_index == -1
      return unless @command_history_index < @command_history.length - 1

      @command_history_index += 1
      prompt.current_input_str = @command_history[@command_history_index].dup
    end

    def browse_history_forward
      if @command_history_index.zero?
        @command_history_index = -1
        prompt.current_input_str = @nonhistory_input
        @nonhistory_input = ""
      elsif @command_history_index > 0
        @command_history_index -= 1
        prompt.current_input_str = @command_history[@command_history_index].dup
      end
    end

    # One notch starts a glide of about 13 lines; a click stops it.
    def scroll_with_mouse_wheel(mouse)
      wheel = mouse.wheel
      if wheel && wheel[:y].to_f > 0
        @inertia = 1
      elsif wheel && wheel[:y].to_f < 0
        @inertia = -1
      end
      @inertia = 0 if mouse.click
      return if @inertia.zero?

      @inertia *= 0.7
      @log_offset += @inertia > 0 ? 1 : -1
      @inertia = 0 if @inertia.abs < 0.01
      @log_offset = @log_offset.clamp(0, @log.size)
    end

    def render_log_lines(out, lines, y, alpha)
      index = lines.size - @log_offset - 1
      while index >= 0 && y <= top
        entry = lines[index]
        if entry.is_a?(Hash)
          out << { x: left + 10, y: y + 5, w: entry[:w], h: entry[:h], path: entry[:path], a: (255 * alpha).to_i }
          y += entry[:h].to_i + 10
        else
          text = entry.to_s
          out << @font_style.label(x: left + 10, y: y, text: line_text(text), color: line_color(text).mult_alpha(alpha))
          y += line_height_px
        end
        index -= 1
      end
      y
    end

    def horizontal_line(y, color)
      { x: left, y: y, x2: right, y2: y, primitive_marker: :line }.merge!(color.to_h)
    end

    def logo_final_y(args)
      @logo_final_y ||= begin
        rect = args.layout.rect(row: 0, col: 0, w: 1, h: 1)
        rect[:y] + rect[:h] / 2
      end
    end

    def should_tick?
      return false if @toggled_at.nil? || slide_progress.zero? || @disabled

      @visible
    end

    def calc(args)
      hide if toast_expired?
      hide if !$zif.paused? && @visible && %i[exception exception_on_load].include?(@show_reason)
      return if $zif.files_reloaded.nil? || $zif.files_reloaded.empty?

      clear_toast
      @toast_ids.clear
    end

    def run_command(cmd)
      if QUIT_COMMANDS.include?(cmd)
        $zif.request_quit
      elsif PUBLISH_PREFIXES.any? { |prefix| cmd.start_with?(prefix) }
        puts "-> #{cmd}"
        puts "* INFO:\nIt looks like you are trying to publish your game. The quartzvale-publish\n" \
             "command must be run from your terminal (not the QuartzVale Console).\n"
      elsif cmd.start_with?(":")
        send(cmd.tr("-", "_").delete(":"))
      else
        puts "-> #{cmd}"
        @last_command = cmd
        print_result(cmd, ConsoleEvaluator.evaluate(cmd))
        @last_command_errored = false
      end
    rescue Exception => e
      print_command_exception(e)
    end

    def print_result(cmd, result)
      if result.nil?
        puts "=> nil"
      elsif result == :console_silent_eval
        nil
      elsif cmd.include?("docs") && result.is_a?(String) && result.start_with?("* ")
        puts "=>\n#{result}"
      else
        puts "=> #{result}"
      end
    end

    def print_command_exception(exception)
      try_search_docs(exception)
      backtrace = exception.backtrace || []
      if backtrace.first.to_s.include?("(eval)") || exception.is_a?(SyntaxError)
        puts "* EXCEPTION: #{exception.message}"
      else
        puts "* EXCEPTION: #{exception.message}\n** Backtrace:\n" + backtrace.map { |frame| "*** #{frame}" }.join("\n")
      end
    end

    # A call given the wrong number of arguments is shown the documentation of the
    # method it called, when there is some.
    def try_search_docs(exception)
      @last_command_errored = true
      return unless exception.is_a?(ArgumentError) && exception.message.to_s.include?("wrong number of arguments")

      name = method_given_wrong_arguments(exception)
      entries = Docs.entries.select { |entry| documented_method(entry.name) == name }
      return if entries.empty?

      puts entries.map { |entry| Docs.entry_text(entry) }.join("\n")
      puts "* INFO: ~#{name}~ was given the wrong number of arguments. Did you mean the documentation of " \
           "#{entries.map { |entry| "~#{entry.name}~" }.join(', ')} (see above)?\n" \
           "You can search the documentation yourself using the following command in the Console:\n" \
           "#+begin_src ruby\n  docs_search \"#{name}\"\n#+end_src"
    rescue Exception => e
      puts "* FATAL: ~ZIF::Console#try_search_docs~\nThere was an exception searching for docs " \
           "(~ZIF::Console#try_search_docs~). You might want to let QuartzVale know about this.\n" \
           "** INNER EXCEPTION\n#{e}\n"
    end

    # The interpreter's message names no method; the innermost frame of the backtrace
    # does ("corvel/geometry.rb:140:in distance"), unless what was called is a lambda
    # the command made (its frame is the command's own, "in instance_eval").
    def method_given_wrong_arguments(exception)
      frame = (exception.backtrace || []).first.to_s
      return nil unless frame.include?(":in ")

      name = frame.split(":in ").last.split(".").last.split("#").last
      name != "instance_eval" && OpenEntity.__attribute_name?(name.chomp("?").chomp("!")) ? name : nil
    end

    # "Geometry.distance(a, b)" documents distance, "args.outputs[name]" outputs.
    def documented_method(entry_name)
      entry_name.split("(").first.split("[").first.split(".").last
    end

    def fail_safely(exception)
      begin
        puts exception.to_s
        puts FATAL_TEXT
      rescue Exception
        nil
      end
      disable
      original_puts exception.to_s if respond_to?(:original_puts, true)
      original_puts FATAL_TEXT if respond_to?(:original_puts, true)
    end
  end
end
