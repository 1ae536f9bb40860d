module ZIF
  # From the host's raw key codes and modifier bits to the key names of KeyboardKeys:
  # which character a key gives with or without shift, and which names that character
  # (or the raw code of a key without a character) stands for.
  module KeyMapping
    DIGIT_NAMES = %i[zero one two three four five six seven eight nine].freeze

    CHARACTER_NAMES = {
      "!" => [:exclamation_point], "(" => [:open_round_brace], ")" => [:close_round_brace],
      "{" => [:open_curly_brace], "}" => [:close_curly_brace], "[" => [:open_square_brace],
      "]" => [:close_square_brace], ":" => [:colon], ";" => [:semicolon], "=" => [:equal_sign],
      "-" => %i[hyphen minus], " " => [:space], "$" => [:dollar_sign], "\"" => [:double_quotation_mark],
      "'" => [:single_quotation_mark], "`" => [:backtick], "~" => [:tilde], "." => [:period], "," => [:comma],
      "|" => [:pipe], "_" => [:underscore], "#" => [:hash], "+" => [:plus], "@" => [:at], "/" => [:forward_slash],
      "\\" => [:back_slash], "*" => [:asterisk], "<" => [:less_than], ">" => [:greater_than], "^" => [:circumflex],
      "&" => [:ampersand], "?" => [:question_mark], "%" => [:percent_sign], "²" => [:superscript_two],
      "§" => [:section_sign], "º" => [:ordinal_indicator],
      "\b" => [:backspace], "\e" => [:escape], "\r" => [:enter], "\t" => [:tab]
    }.freeze

    RAW_CODE_NAMES = {
      127 => [:delete],
      1_073_741_898 => [:home], 1_073_741_901 => [:end],
      1_073_741_903 => [:right], 1_073_741_904 => [:left], 1_073_741_905 => [:down], 1_073_741_906 => [:up],
      1_073_741_899 => [:pageup], 1_073_741_902 => [:pagedown],
      1_073_742_048 => %i[control_left control], 1_073_742_049 => %i[shift_left shift],
      1_073_742_050 => %i[alt_left alt], 1_073_742_051 => %i[meta_left meta],
      1_073_742_052 => %i[control_right control], 1_073_742_053 => %i[shift_right shift],
      1_073_742_054 => %i[alt_right alt], 1_073_742_055 => %i[meta_right meta]
    }.freeze

    NAVIGATION_CODES = (1_073_741_898..1_073_741_906).to_a.freeze
    MODIFIER_CODES = (1_073_742_048..1_073_742_055).freeze

    SHIFTED = {
      "`" => "~", "-" => "_", "'" => "\"", "1" => "!", "2" => "@", "3" => "#", "4" => "$", "5" => "%", "6" => "^",
      "7" => "&", "8" => "*", "9" => "(", "0" => ")", ";" => ":", "=" => "+", "[" => "{", "]" => "}", "\\" => "|",
      "/" => "?", "." => ">", "," => "<"
    }.freeze

    # Modifier bits, in the order their names are appended to a key's names.
    MODIFIER_NAMES = [[0x300, :alt], [0xC00, :meta], [0xC0, :control], [0x3, :shift]].freeze
    SHIFT_ONLY = [1, 2, 3].freeze
    # Num Lock, Caps Lock and Scroll Lock: states, not keys held, so they never decide
    # whether shift alone is down.
    LOCK_BITS = 0x1000 | 0x2000 | 0x8000

    LATIN_1 = { 178 => "²", 167 => "§", 186 => "º" }.freeze

    # The names a key event stands for, modifiers included; nil for keys that have none.
    def sdl_to_key(raw_key, modifier)
      return nil unless raw_key.is_a?(Integer)
      return nil unless (0..255).include?(raw_key) || NAVIGATION_CODES.include?(raw_key) ||
                        MODIFIER_CODES.include?(raw_key)

      names = char_to_method(char_with_shift(raw_key, modifier), raw_key)
      MODIFIER_NAMES.each { |bits, name| names << name if modifier & bits != 0 }
      names
    end

    def char_with_shift(raw_key, modifier)
      return nil unless raw_key.is_a?(Integer) && (0..255).include?(raw_key)

      if SHIFT_ONLY.include?(modifier & ~LOCK_BITS)
        char = raw_key.chr
        shift_table[char] || char
      else
        utf_8_char(raw_key)
      end
    end

    def utf_8_char(raw_key)
      LATIN_1[raw_key] || raw_key.chr
    end

    def char_to_method(char, int = nil)
      table = char_to_method_hash
      entry = (char && table[char]) || (int && table[int])
      return entry.dup if entry

      char ? [char.to_sym] : [int]
    end

    def shift_table
      @shift_table ||= SHIFTED.merge(("a".."z").map { |letter| [letter, letter.upcase] }.to_h).freeze
    end

    def char_to_method_hash
      @char_to_method_hash ||= begin
        table = {}
        ("A".."Z").each { |letter| table[letter] = [letter.downcase.to_sym] }
        ("0".."9").each_with_index { |digit, index| table[digit] = [DIGIT_NAMES[index]] }
        table.merge(CHARACTER_NAMES).merge(RAW_CODE_NAMES).freeze
      end
    end

    # Every name of the character table with the character or raw code it comes from.
    def method_to_key_hash
      @method_to_key_hash ||= begin
        table = {}
        char_to_method_hash.each do |key, names|
          names.each { |name| table[name] = __key_description__(key) }
        end
        table.freeze
      end
    end

    def __key_description__(key)
      if key.is_a?(Integer)
        { char_or_raw_key: key, raw_key: key, string_representation: "raw_key #{key}" }
      else
        { char_or_raw_key: key, char: key, string_representation: "\"#{key.strip}\"" }
      end
    end
  end
end
