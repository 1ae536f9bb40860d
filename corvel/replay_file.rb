module ZIF
  # The text of a recording: a header, one input event per line written as an array
  # literal, and comment lines ("# ...") of which "# state TICK DIGEST TEXT" keeps the
  # game state every so often for replay verification. Reading accepts literals only
  # and checks every event against the receiver it will call, so a damaged or hostile
  # file is refused with the line it stumbled on and nothing in it is ever run.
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

    # The replay data of a file's text: {input_history: {tick => [event, ...]}, seed:,
    # stopped_at:, recorded_at:, states: {tick => {digest:, text:}}}.
    def parse(file_name, text)
      if text.bytesize > MAX_FILE_BYTES
        raise Error, "The replay file #{file_name} is too large (#{text.bytesize} bytes, at most #{MAX_FILE_BYTES})."
      end

      lines = text.split("\n")
      unless lines.first.to_s.strip == VERSION_LINE
        raise Error.new("The replay file #{file_name} is not compatible with this version of QuartzVale. Please recreate the replay (sorry).", 1)
      end

      data = { input_history: {}, states: {} }
      lines.each_with_index do |raw, index|
        parse_line(raw.chomp("\r").strip, data)
      rescue Error => e
        raise Error.new(e.message, index + 1)
      end
      missing = %i[stopped_at seed].reject { |key| data.key?(key) }
      raise Error, "Replay data seems corrupt. The file #{file_name} has no #{missing.join(' and no ')} line." unless missing.empty?

      history = data[:input_history]
      history.keys.each { |tick| history[tick] = history[tick].sort_by { |event| event[:id] } }
      data
    end

    def parse_line(line, data)
      if line.empty? || line.start_with?("replay_version")
        nil
      elsif line.start_with?("#")
        parse_comment(line, data)
      elsif line.start_with?("[")
        raise Error, "Unable to parse replay entry #{line[0, 80]}... The line is too long." if line.bytesize > MAX_EVENT_BYTES

        event = parse_event(line)
        (data[:input_history][event.delete(:tick)] ||= []) << event
      elsif line.start_with?("seed ")
        data[:seed] = whole_number(line, SEED_RANGE)
      elsif line.start_with?("stopped_at ")
        data[:stopped_at] = whole_number(line, -1..MAX_TICK)
      elsif line.start_with?("recorded_at ")
        data[:recorded_at] = line.split(" ")[1..-1].join(" ")
      else
        raise Error, "Replay data seems corrupt. I don't know how to parse #{line}."
      end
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
      unless id.is_a?(Integer) && id >= 1 && id <= MAX_ID && tick.is_a?(Integer) && tick >= -1 && tick <= MAX_TICK
        raise Error, "Unable to parse replay entry #{line}. The order must be a whole number from 1 to #{MAX_ID} and the tick one from -1 to #{MAX_TICK}."
      end

      event = { id: id, name: name, value_count: kinds.length, tick: tick }
      values.each_with_index { |value, index| event[:"value_#{index + 1}"] = value }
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
        value = values[index]
        fine = case kind
               when :int then value.is_a?(Integer) && INT_RANGE.include?(value)
               when :button then value.is_a?(Integer) && BUTTON_RANGE.include?(value)
               when :pad_key then Runtime::CBridge::RAW_CONTROLLER_KEY_LOOKUP.key?(value)
               when :flag then [true, false, nil].include?(value)
               else value.is_a?(String) && value.bytesize <= MAX_TEXT_BYTES
               end
        next if fine

        wanted = { int: "a whole number from #{INT_RANGE.first} to #{INT_RANGE.last}", flag: "true or false",
                   button: "a mouse button from #{BUTTON_RANGE.first} to #{BUTTON_RANGE.last}",
                   pad_key: "one of the controller key codes #{Runtime::CBridge::RAW_CONTROLLER_KEY_LOOKUP.keys.join(', ')}",
                   text: "a text of at most #{MAX_TEXT_BYTES} bytes" }[kind]
        raise Error, "Unable to parse replay entry #{line}. Value #{index + 1} of #{name} must be #{wanted}."
      end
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
