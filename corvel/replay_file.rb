module ZIF
  # The text of a recording: a header, one input event per line written as an array
  # literal, and comment lines ("# ...") of which "# state TICK DIGEST TEXT" keeps the
  # game state every so often for replay verification. Reading accepts literals only
  # and checks every event against the receiver it will call, so a damaged or hostile
  # file is refused with the line it stumbled on and nothing in it is ever run.
  #
  # A long file is read by a Reader a slice at a time. Its events are kept by the host
  # (FFI::ReplayEvents), which also reads the event lines in the plain form written
  # here in bulk, on the rules of `event_rules` and only when every value passes them;
  # every other line, anything unusual, damaged or hostile included, is read and
  # judged here.
  module ReplayFile
    class Error < StandardError
      attr_reader :line_number

      def initialize(message, line_number = nil)
        super(message)
        @line_number = line_number
      end
    end

    VERSION_LINE = "replay_version 2.0"
    MAX_FILE_BYTES = 64 * 1024 * 1024
    MAX_TICK = 60 * 60 * 60 * 24 # a day of play
    MAX_ID = 2**31 - 1
    INT_RANGE = (-2**31..2**31 - 1).freeze
    ORDER_RANGE = (1..MAX_ID).freeze
    TICK_RANGE = (-1..MAX_TICK).freeze
    FLAGS = [true, false, nil].freeze
    VALUE_KEYS = %i[value_1 value_2 value_3 value_4].freeze
    SEED_RANGE = (-2**62..2**62).freeze
    BUTTON_RANGE = (0..32).freeze
    HEX_DIGITS = "0123456789abcdef".bytes.freeze
    MAX_TEXT_BYTES = 256 # what one text input event can carry, with room to spare
    MAX_EVENT_BYTES = 4096
    # State texts longer than this are kept as their digest only.
    MAX_STATE_TEXT_BYTES = 256 * 1024

    PLAYERS = %w[one two three four].freeze
    # Every receiver a replay may call, with the kinds of the values it takes.
    RECEIVERS = {
      key_down_raw: %i[int int], key_up_raw: %i[int int], textinput: %i[text],
      mouse_move: %i[int int], mouse_move_relative: %i[int int int int],
      mouse_button_pressed: %i[button], mouse_button_up: %i[button], mouse_wheel: %i[int int flag],
      finger_down: %i[int int int], finger_move: %i[int int int], finger_up: %i[int],
      console_took_keyboard: %i[flag]
    }.merge(PLAYERS.product(%w[key_down key_held key_up]).to_h { |word, event| [:"#{event}_player_#{word}", %i[pad_key]] })
     .merge(PLAYERS.product(%w[connected disconnected]).to_h { |word, change| [:"controller_#{word}_#{change}", []] })
     .merge(%w[left_analog_x left_analog_y right_analog_x right_analog_y].product([1, 2, 3, 4])
              .to_h { |axis, player| [:"#{axis}_player_#{player}", %i[int]] }).freeze

    extend self

    # history: the event tuples in recording order; states: {tick:, digest:, text:, at:}
    # with `at` the number of events recorded before the state was taken.
    def write(stopped_at:, seed:, recorded_at:, history:, states:)
      lines = [VERSION_LINE, "stopped_at #{stopped_at}", "seed #{seed}", "recorded_at #{recorded_at}"]
      pending = states.dup
      history.each_with_index do |tuple, index|
        lines << state_line(pending.shift) while !pending.empty? && pending.first[:at] <= index
        lines << "[#{tuple.map { |value| StateTextWriter.write(value) }.join(', ')}]"
      end
      pending.each { |state| lines << state_line(state) }
      lines.join("\n") + "\n"
    end

    def state_line(state)
      line = "# state #{state[:tick]} #{state[:digest]}"
      text = state[:text]
      text && text.bytesize <= MAX_STATE_TEXT_BYTES ? "#{line} #{StateTextWriter.write(text)}" : line
    end

    # What the log says of a file that cannot be played.
    def refusal(file_name, error)
      line = error.is_a?(Error) && error.line_number
      "* ERROR:\nThe replay #{line ? "#{file_name}, line #{line}" : file_name} cannot be played.\n#{Log.escape(error.message)}\n"
    end

    # What a value of each kind may be: a whole number of a range, a key of a table, one
    # of a list, or a text of at most so many bytes.
    def value_rules
      @value_rules ||= { int: INT_RANGE, button: BUTTON_RANGE, pad_key: Runtime::CBridge::RAW_CONTROLLER_KEY_LOOKUP,
                         flag: FLAGS, text: MAX_TEXT_BYTES }.freeze
    end

    # The rules the host reads plain event lines by (see FFI::ReplayEvents#read).
    def event_rules
      @event_rules ||= { receivers: RECEIVERS, values: value_rules, order: ORDER_RANGE, tick: TICK_RANGE,
                         line_bytes: MAX_EVENT_BYTES }.freeze
    end

    # A replay's events by tick, read as a hash of tick => [event, ...] would be
    # (`history[tick]`, `keys`, `size`, `each`), each event {id:, name:, value_count:,
    # value_1: ...} in recording order. The host keeps them compact, so that the
    # collection before every frame has no object per event to walk, and builds a
    # tick's events when asked.
    class History
      include Enumerable

      def initialize(events)
        @events = events
      end

      def [](tick)
        @events.at(tick)
      end

      def keys
        @events.ticks
      end

      def size
        keys.size
      end

      def each
        keys.each { |tick| yield tick, self[tick] }
        self
      end
    end

    # Reads one replay file: `read` reads on for a while and answers whether the whole
    # file is read (and checked); a damaged line raises Error naming it. Then `data` is
    # {input_history: History, seed:, stopped_at:, recorded_at:, states: {tick => {digest:, text:}}}.
    class Reader
      attr_reader :file_name, :lines_read, :data

      # The reader of a file, nil when the file cannot be opened.
      def self.open(file_name)
        events = FFI::ReplayEvents.new
        size = events.open(file_name)
        size && new(file_name, events, size)
      end

      def initialize(file_name, events, size)
        if size > MAX_FILE_BYTES
          raise Error, "The replay file #{file_name} is too large (#{size} bytes, at most #{MAX_FILE_BYTES})."
        end
        unless events.next_line.to_s.strip == VERSION_LINE
          raise Error.new("The replay file #{file_name} is not compatible with this version of QuartzVale. Please recreate the replay (sorry).", 1)
        end

        @file_name = file_name
        @events = events
        @size = size
        @lines_read = 1
        @data = { input_history: History.new(events), states: {} }
      end

      def event_count
        @events.size
      end

      # The share of the file read, from 0.0 to 1.0.
      def fraction_read
        @size.zero? ? 1.0 : [@events.bytes_read.to_f / @size, 1.0].min
      end

      # Reads for about `seconds` (a line at least).
      def read(seconds)
        deadline = Time.now.to_f + seconds
        loop do
          lines, line, done = @events.read(ReplayFile.event_rules, [deadline - Time.now.to_f, 0.0].max)
          read_line(line, @lines_read + lines) if line
          @lines_read += lines
          return finish if done
          return false if Time.now.to_f >= deadline
        end
      end

      private

      def read_line(line, line_number)
        event = ReplayFile.parse_line(line.chomp("\r").strip, @data)
        @events.add(event) if event
      rescue Error => e
        raise Error.new(e.message, line_number)
      end

      def finish
        raise Error, "The replay file #{@file_name} could not be read to its end." if @events.read_failed?

        missing = %i[stopped_at seed].reject { |key| @data.key?(key) }
        raise Error, "Replay data seems corrupt. The file #{@file_name} has no #{missing.join(' and no ')} line." unless missing.empty?

        true
      end
    end

    # Answers the event of an event line ({tick:, id:, name:, value_count:, value_1: ...}),
    # nil for any other line.
    def parse_line(line, data)
      return event_line(line) if line.start_with?("[")

      if line.empty? || line.start_with?("replay_version")
        nil
      elsif line.start_with?("#")
        parse_comment(line, data)
      elsif line.start_with?("seed ")
        data[:seed] = whole_number(line, SEED_RANGE)
      elsif line.start_with?("stopped_at ")
        data[:stopped_at] = whole_number(line, -1..MAX_TICK)
      elsif line.start_with?("recorded_at ")
        data[:recorded_at] = line.split(" ")[1..-1].join(" ")
      else
        raise Error, "Replay data seems corrupt. I don't know how to parse #{line}."
      end
      nil
    end

    def event_line(line)
      raise Error, "Unable to parse replay entry #{line[0, 80]}... The line is too long." if line.bytesize > MAX_EVENT_BYTES

      parse_event(line)
    end

    def whole_number(line, range)
      word = line.split(" ").last
      value = whole_number_text?(word.to_s.delete_prefix("-"), 19) ? word.to_i : nil
      return value if value && range.include?(value)

      raise Error, "Replay data seems corrupt. #{line} needs a whole number from #{range.first} to #{range.last}."
    end

    def whole_number_text?(text, most_digits)
      !text.empty? && text.length <= most_digits && text.bytes.all? { |byte| byte >= 48 && byte <= 57 }
    end

    # "# state TICK DIGEST [TEXT]"; other comments are notes for people.
    def parse_comment(line, data)
      words = line.split(" ", 5)
      return unless words[1] == "state"

      tick = whole_number_text?(words[2].to_s, 9) ? words[2].to_i : nil
      digest = words[3].to_s
      unless tick && tick <= MAX_TICK && digest.length == 16 && digest.bytes.all? { |byte| HEX_DIGITS.include?(byte) }
        raise Error, "Replay data seems corrupt. #{line[0, 80]} is not a state line (# state TICK DIGEST TEXT)."
      end

      data[:states][tick] = { digest: words[3], text: words[4] && literal(words[4], line, String) }
    end

    def parse_event(line)
      items = literal(line, line, Array)
      name = items.first
      kinds = RECEIVERS[name]
      raise Error, "Unable to parse replay entry #{line}. #{name.inspect} is not an input a replay can play." unless kinds

      values, count, id, tick = split_items(line, name, items, kinds.length)
      unless name == :mouse_wheel || count == kinds.length
        raise Error, "Unable to parse replay entry #{line}. #{name} takes #{kinds.length} value(s), not #{count.inspect}."
      end

      check_values(line, name, values, kinds)
      unless whole_number_in?(ORDER_RANGE, id) && whole_number_in?(TICK_RANGE, tick)
        raise Error, "Unable to parse replay entry #{line}. The order must be a whole number from #{ORDER_RANGE.first} to #{ORDER_RANGE.last} and the tick one from #{TICK_RANGE.first} to #{TICK_RANGE.last}."
      end

      event = { id: id, name: name, value_count: kinds.length, tick: tick }
      values.each_with_index { |value, index| event[VALUE_KEYS[index]] = value }
      event
    end

    # Six items: name, two values, count, order, tick; seven: three values; eight (for
    # relative mouse motion only): four values.
    def split_items(line, name, items, wanted)
      if wanted == 4
        return [items[1, 4], items[5], items[6], items[7]] if items.length == 8

        raise Error, "Unable to parse replay entry #{line}. Expected 8 values for #{name}."
      end
      case items.length
      when 6 then [padded(items[1, 2], wanted), items[3], items[4], items[5]]
      when 7 then [padded(items[1, 3], wanted), items[4], items[5], items[6]]
      else
        raise Error, "Unable to parse replay entry #{line}. Expected 6 or 7 values for mouse_wheel." if name == :mouse_wheel

        raise Error, "Unable able to parse replay entry #{line}. Expected 6 or 7 values."
      end
    end

    def padded(values, wanted)
      values.first(wanted) + Array.new([wanted - values.length, 0].max)
    end

    def check_values(line, name, values, kinds)
      kinds.each_with_index do |kind, index|
        next if allowed?(value_rules[kind], values[index])

        wanted = { int: "a whole number from #{INT_RANGE.first} to #{INT_RANGE.last}", flag: "true or false",
                   button: "a mouse button from #{BUTTON_RANGE.first} to #{BUTTON_RANGE.last}",
                   pad_key: "one of the controller key codes #{Runtime::CBridge::RAW_CONTROLLER_KEY_LOOKUP.keys.join(', ')}",
                   text: "a text of at most #{MAX_TEXT_BYTES} bytes" }[kind]
        raise Error, "Unable to parse replay entry #{line}. Value #{index + 1} of #{name} must be #{wanted}."
      end
    end

    def allowed?(rule, value)
      case rule
      when Range then whole_number_in?(rule, value)
      when Hash then rule.key?(value)
      when Array then rule.include?(value)
      else value.is_a?(String) && value.bytesize <= rule
      end
    end

    def whole_number_in?(range, value)
      value.is_a?(Integer) && range.include?(value)
    end

    def literal(text, line, kind)
      value = StateTextParser.parse(text)
      return value if value.is_a?(kind)

      raise Error, "Unable to parse replay entry #{line}. Expected #{kind == Array ? 'an array' : 'a text'} literal."
    rescue StateTextParser::Error => e
      raise Error, "Unable to parse replay entry #{line}. #{e.message}."
    end
  end
end
