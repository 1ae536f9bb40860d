module ZIF
  # Writes into the engine log; each line comes back to the runtime once per tick.
  # The developer-facing side (`log`, info and error lines, once-messages) also keeps
  # a copy in logs/log.txt; in production builds it is silent.
  module Log
    LEVELS = { spam: 0, debug: 1, info: 2, warn: 3, error: 4, unfiltered: 2147483646 }.freeze
    FILE = "logs/log.txt".freeze
    CONSOLE_KEYS_HINT = "Open the QuartzVale Console by pressing [`] [~] [²] [^] [º] or [§].".freeze

    LEVELS.each do |name, level|
      define_singleton_method(name) do |message, subsystem = "Game"|
        write(level, message, subsystem)
      end
    end

    class << self
      attr_writer :asterisk_count

      def write(level, message, subsystem = "Game")
        ffi = $zif && $zif.ffi_misc
        return unless ffi

        ffi.log(subsystem, level, message.to_s)
        nil
      end

      # Text from outside the engine (a request, a peer, a file) with its control
      # characters shown as escapes, fit to quote inside a log line.
      def escape(text)
        $zif.ffi_misc.log_escape(text.to_s)
      end

      # Lines from outside the engine, each escaped and marked "[from ORIGIN]" so that
      # none can pass for the engine's own.
      def outside(text, origin:, level: :info, subsystem: "Game")
        ffi = $zif && $zif.ffi_misc
        return unless ffi

        ffi.log_outside(subsystem, LEVELS.fetch(level), origin.to_s, text.to_s)
        nil
      end

      # Message id text => id, for the once-messages of the whole run.
      def once
        @once ||= {}
      end

      def reset
        once.clear
      end

      def asterisk_count
        [@asterisk_count || 1, 1].max
      end

      # With two or more arguments the first is an identifier and the second the text.
      def puts(*args)
        text = (args.length >= 2 ? args[1] : args[0]).to_s
        return nil if silent?

        $zif.append_file_root(FILE, "#{text}\n")
        $zif.log(text, Log)
        nil
      end

      def print(*args)
        return nil if silent?

        text = join_lines(args)
        $zif.append_file_root(FILE, text)
        Kernel.print(text)
        nil
      end

      # Logged whatever the log level.
      def puts_important(*args)
        return nil if silent?

        $zif.append_file_root(FILE, "#{join_lines(args)}\n")
        $zif.notify!("Important notification occurred.")
        args.each { |arg| $zif.log_info(arg) }
        nil
      end

      def puts_info(*args)
        puts(outline("INFO", args))
      end

      def puts_error(*args)
        puts(outline("ERROR", args))
      end

      def puts_once(id, message)
        return nil if silent? || !first_time?(id)

        unless $zif.cli_arguments.key?(:replay) || $zif.cli_arguments.key?(:record)
          $zif.notify!("#{CONSOLE_KEYS_HINT} [Message ID: #{id}].")
        end
        puts(["", message.to_s.strip, "", "[Message ID: #{id}]", ""].join("\n"))
      end

      def puts_once_info(id, message)
        puts_info(message) if first_time?(id)
        nil
      end

      # "* name" (one more asterisk per enclosing headline) and the block's text
      # indented by two spaces.
      def headline(name)
        outer = @asterisk_count
        depth = asterisk_count
        @asterisk_count = depth + 1
        block = indent(join_lines(yield))
        "#{'*' * depth} #{name}\n#{block}"
      ensure
        @asterisk_count = outer
      end

      # nil gives "", a text stays itself, a list its elements' texts one per line.
      def join_lines(value)
        case value
        when nil then ""
        when Array then value.length == 1 ? value[0].to_s : value.map(&:to_s).join("\n")
        else value.to_s
        end
      end

      private

      def silent?
        $zif.nil? || $zif.production
      end

      def first_time?(id)
        key = id.to_s
        return false if once.key?(key)

        once[key] = id
        true
      end

      # A one-line title with a multi-line rest (or a multi-line title, followed by
      # whatever else was given) becomes a headline over a block; anything else
      # stays one line. A text that already starts with "* KIND:" is kept as written.
      def outline(kind, args)
        title = args[0].to_s
        return join_lines(args) if title.start_with?("* #{kind}:")

        rest = join_lines(args[1..-1])
        if title.include?("\n")
          headline("#{kind}: ") { block_lines(join_lines([title, rest].reject(&:empty?))) }
        elsif rest.include?("\n")
          headline("#{kind}: #{title}") { block_lines(rest) }
        else
          more = args.length > 1 ? args[1..-1].inspect : ""
          "* #{kind}: #{title} #{more}".strip
        end
      end

      def block_lines(text)
        ["#+BEGIN:", text, "#+END:", ""]
      end

      def indent(text)
        text.split("\n", -1).map { |line| "  #{line}" }.join("\n")
      end
    end
  end
end
