module ZIF
  class Runtime
    # Saving args.state to a text file and loading it back. A save is written only
    # after its text has been checked to parse back; loading parses literals and
    # never evaluates the file, so a saved file that holds code cannot run it.
    module SaveStateLoadState
      STATE_FILE = "game_state.txt"
      LARGE_STATE_CHARACTERS = 20_000
      DATA_FILE_EXTENSIONS = %w[.txt .dat .rb].freeze
      # The tick counts a save may restore: -1 (before the first tick) up to about 580
      # years of ticks at 60 a second. The game ticks only from 0 on, so a count far
      # below would stop it for good, and one far above would leave exact integers.
      TICK_COUNT_RANGE = (-1..(2**40)).freeze

      # serialize_state(file, state) saves to a file; serialize_state(state) only
      # answers the text. Answers nil when the state cannot be saved (logged).
      def serialize_state(*file_and_state)
        unless file_and_state.length == 1 || file_and_state.length == 2
          raise ArgumentError, "wrong number of arguments (given #{file_and_state.length}, expected 1..2)"
        end

        file = file_and_state.length == 2 ? file_and_state[0] : nil
        text = __state_text__(file_and_state[-1], file)
        return text if text.nil? || file.nil?

        __write_state_text__(file, text) ? text : nil
      end

      # Answers true when both the time-stamped copy and game_state.txt were written.
      def save_state
        text = __state_text__(@args.state, STATE_FILE)
        return false unless text

        __write_state_text__("game_state_#{Time.now.to_i}.txt", text) && __write_state_text__(STATE_FILE, text)
      end

      # Text starting with "{" or "[" is taken as the data itself, anything else as a
      # file name (or, when no such file exists and the name has no data extension,
      # again as the data). Answers nil when there is no data.
      def deserialize_state(value)
        data = __state_data__(value)
        return nil unless data

        parsed = begin
          StateTextParser.parse(data)
        rescue StateTextParser::Error => e
          raise "Failed to eval: #{data}. #{e.message}.\nSerialization data may be corrupt."
        end
        tick_count = parsed.is_a?(Hash) ? parsed[:tick_count] : nil
        __check_tick_count__(tick_count, value) if tick_count.is_a?(Integer)
        state = if parsed.is_a?(Hash) && !parsed.key?(:entity_id)
                  OpenEntity.new.load_entity_data!(parsed)
                else
                  Entity.parse_serialization_data(parsed)
                end
        Kernel.tick_count = tick_count if tick_count.is_a?(Integer)
        state
      end

      # Replaces args.state with the one saved in game_state.txt. Without a saved
      # state, args.state stays as it is and nil is answered.
      def load_state
        state = deserialize_state(STATE_FILE)
        unless state
          log_warn("* WARNING: There is no saved state in #{STATE_FILE}; args.state is unchanged.")
          return nil
        end
        raise "* ERROR:\n#{STATE_FILE} does not hold a saved game state (it holds a #{state.class}).\n" unless state.is_a?(OpenEntity)

        $state = state if $state.equal?(@args.state)
        @args.state = state
      end

      private

      def __state_text__(state, file)
        Entity.__delete_thrash_count_in__(state)
        text = StateTextWriter.write(state, strict: true)
        StateTextParser.parse(text)
        __warn_if_state_is_large__(text)
        text
      rescue StateTextWriter::Unwritable, StateTextParser::Error => e
        target = file ? " to #{file}" : ""
        log_error("* ERROR:\nThe game state could not be saved#{target}: #{e.message}.\n" \
                  "Only nil, true, false, numbers, strings, symbols, arrays, hashes and entities can be saved.\n" \
                  "Nothing was written.\n")
        nil
      end

      def __write_state_text__(file, text)
        unless write_file(file, text)
          log_error("* ERROR:\nThe game state could not be written to #{file}.\n")
          return false
        end
        log_info("State with length of #{text.length} saved to file #{file}.")
        true
      end

      # Refused before anything changes: the state and the tick count stay as they are.
      def __check_tick_count__(tick_count, value)
        return if TICK_COUNT_RANGE.include?(tick_count)

        text = value.to_s
        source = text.lstrip.start_with?("{", "[") ? "the given text" : text
        raise "* ERROR:\nThe saved state in #{source} has a tick_count of #{tick_count}, outside " \
              "#{TICK_COUNT_RANGE.first}..#{TICK_COUNT_RANGE.last}; it was not loaded and the current state is unchanged.\n"
      end

      def __state_data__(value)
        text = value.to_s
        return text if text.lstrip.start_with?("{", "[")

        read = read_file(text)
        return read unless read.nil? || read.strip.empty?
        return nil if text.strip.empty? || DATA_FILE_EXTENSIONS.any? { |extension| text.end_with?(extension) }

        text
      end

      def __warn_if_state_is_large__(text)
        return if text.length <= LARGE_STATE_CHARACTERS

        $serialize_state_serialization_too_large = true
        log_warn(
          "* WARNING:\nThe serialization result of zif.serialize_state was larger than 20,000 characters. " \
          "Saving and loading take longer the larger the state is. Consider saving parts of the state to " \
          "separate files:\n\n#+begin_src\n" \
          "  $zif.serialize_state(\"player.txt\", args.state.player)\n" \
          "  $zif.serialize_state(\"world.txt\", args.state.world)\n\n" \
          "  args.state.player = $zif.deserialize_state(\"player.txt\")\n" \
          "  args.state.world = $zif.deserialize_state(\"world.txt\")\n" \
          "#+end_src\n\n"
        )
      end
    end
  end
end
