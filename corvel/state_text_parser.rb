module ZIF
  # Reads the saved-state text format back into plain values. Only literals are
  # accepted: hashes, arrays, strings, symbols, numbers, true, false and nil (and so
  # the entity forms, which are hash literals). Nothing is ever evaluated, so a saved
  # file that holds code cannot run it: the code is reported as a syntax error.
  class StateTextParser
    class Error < StandardError; end

    # Deep enough for any real game state, shallow enough that hostile nesting
    # cannot exhaust the interpreter's call depth (about a thousand frames).
    MAX_DEPTH = 64

    SPACE = 32
    TAB = 9
    NEWLINE = 10
    CARRIAGE_RETURN = 13
    DOUBLE_QUOTE = 34
    HASH_SIGN = 35
    DOLLAR = 36
    SINGLE_QUOTE = 39
    COMMA = 44
    MINUS = 45
    DOT = 46
    COLON = 58
    EQUALS = 61
    GREATER = 62
    AT_SIGN = 64
    LEFT_BRACKET = 91
    BACKSLASH = 92
    RIGHT_BRACKET = 93
    UNDERSCORE = 95
    LEFT_BRACE = 123
    RIGHT_BRACE = 125
    TILDE = 126

    WORDS = { "nil" => nil, "true" => true, "false" => false }.freeze

    # Longest first, so that ":<=>" is not read as ":<=".
    OPERATOR_SYMBOLS = %w[[]= <=> === ** +@ -@ [] == =~ != !~ << >> <= >= ! + - * / % < > & | ^ ~].freeze

    SIMPLE_ESCAPES = {
      "n" => "\n", "t" => "\t", "r" => "\r", "e" => "\e", "a" => "\a", "b" => "\b",
      "f" => "\f", "v" => "\v", "s" => " "
    }.freeze

    def self.parse(text)
      new(text).parse
    end

    def initialize(text)
      raise Error, "saved state must be text, not #{text.class}" unless text.is_a?(String)

      @text = text
      @length = text.bytesize
      @pos = 0
      @depth = 0
      @next_index = {}
    end

    def parse
      skip_blank
      value = parse_value
      skip_blank
      fail_here("unexpected #{describe_here} after the value") if @pos < @length
      value
    rescue SystemStackError
      raise Error, "the text is nested too deeply"
    end

    private

    def parse_value
      byte = peek
      case byte
      when LEFT_BRACE then parse_hash
      when LEFT_BRACKET then parse_array
      when DOUBLE_QUOTE then parse_double_quoted
      when SINGLE_QUOTE then parse_single_quoted
      when COLON then parse_symbol
      when MINUS, 48..57 then parse_number
      else
        return parse_word if identifier_start?(byte)

        fail_here("expected a literal value but found #{describe_here}")
      end
    end

    def parse_hash
      nested do
        @pos += 1
        result = {}
        skip_blank
        until peek == RIGHT_BRACE
          key = parse_hash_key
          skip_blank
          result[key] = parse_value
          skip_blank
          break unless peek == COMMA

          @pos += 1
          skip_blank
        end
        expect(RIGHT_BRACE, "',' or '}' in a hash")
        result
      end
    end

    # Keys are written either as "key => " or in label form ("key: ", "\"key\": ").
    def parse_hash_key
      start = @pos
      if identifier_start?(peek)
        name = read_identifier
        byte = peek
        if byte == 63 || byte == 33 # ? or !
          name << byte.chr
          @pos += 1
        end
        return name.to_sym if label_colon?

        @pos = start
      end
      key = parse_value
      return key.to_sym if key.is_a?(String) && (@text.getbyte(start) == DOUBLE_QUOTE || @text.getbyte(start) == SINGLE_QUOTE) && label_colon?

      skip_blank
      fail_here("expected '=>' after a hash key but found #{describe_here}") unless peek == EQUALS && @text.getbyte(@pos + 1) == GREATER
      @pos += 2
      skip_blank
      key
    end

    def label_colon?
      return false unless peek == COLON && @text.getbyte(@pos + 1) != COLON

      @pos += 1
      true
    end

    def parse_array
      nested do
        @pos += 1
        result = []
        skip_blank
        until peek == RIGHT_BRACKET
          result << parse_value
          skip_blank
          break unless peek == COMMA

          @pos += 1
          skip_blank
        end
        expect(RIGHT_BRACKET, "',' or ']' in an array")
        result
      end
    end

    def parse_double_quoted
      start = @pos
      @pos += 1
      result = String.new
      loop do
        stop = next_special_in_double_quotes
        fail_at(start, "unterminated string") unless stop
        result << @text.byteslice(@pos, stop - @pos)
        @pos = stop
        case @text.getbyte(stop)
        when DOUBLE_QUOTE
          @pos += 1
          return result
        when BACKSLASH
          read_escape(result)
        else
          follower = @text.getbyte(stop + 1)
          if follower == LEFT_BRACE || follower == DOLLAR || follower == AT_SIGN
            fail_here("string interpolation is code, not data")
          end
          result << "#"
          @pos += 1
        end
      end
    end

    def next_special_in_double_quotes
      ["\"", "\\", "#"].map { |char| next_index_of(char) }.compact.min
    end

    # Remembers where each character occurs next, so that scanning many strings in a
    # large file stays linear.
    def next_index_of(char)
      found = @next_index[char]
      if found.nil? || (found >= 0 && found < @pos)
        found = @text.index(char, @pos) || -1
        @next_index[char] = found
      end
      found >= 0 ? found : nil
    end

    def read_escape(out)
      @pos += 1
      fail_here("unterminated string") if @pos >= @length
      letter = @text.byteslice(@pos, 1)
      @pos += 1
      if SIMPLE_ESCAPES.key?(letter)
        out << SIMPLE_ESCAPES[letter]
      elsif letter == "x"
        out << read_digits(16, 1, 2).chr
      elsif letter == "u"
        read_unicode_escape(out)
      elsif letter >= "0" && letter <= "7"
        @pos -= 1
        out << (read_digits(8, 1, 3) & 255).chr
      elsif letter == "\n"
        # A backslash before a line break continues the string.
      elsif letter == "c" || letter == "C" || letter == "M"
        fail_here("control and meta escapes are not supported in saved state")
      else
        out << letter
      end
    end

    def read_unicode_escape(out)
      unless peek == LEFT_BRACE
        out << utf8(read_digits(16, 4, 4))
        return
      end

      @pos += 1
      loop do
        skip_spaces_only
        break if peek == RIGHT_BRACE

        out << utf8(read_digits(16, 1, 6))
      end
      @pos += 1
    end

    def utf8(code_point)
      fail_here("invalid unicode code point #{code_point}") if code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)
      [code_point].pack("U")
    end

    def read_digits(base, min, max)
      value = 0
      count = 0
      while count < max
        digit = digit_value(peek, base)
        break unless digit

        value = value * base + digit
        @pos += 1
        count += 1
      end
      fail_here("expected #{min} to #{max} base-#{base} digits in an escape") if count < min
      value
    end

    def digit_value(byte, base)
      return nil unless byte

      value = if byte >= 48 && byte <= 57 then byte - 48
              elsif byte >= 97 && byte <= 102 then byte - 87
              elsif byte >= 65 && byte <= 70 then byte - 55
              end
      value && value < base ? value : nil
    end

    def parse_single_quoted
      start = @pos
      @pos += 1
      result = String.new
      loop do
        quote = next_index_of("'")
        backslash = next_index_of("\\")
        fail_at(start, "unterminated string") unless quote
        if backslash && backslash < quote
          result << @text.byteslice(@pos, backslash - @pos)
          escaped = @text.byteslice(backslash + 1, 1)
          result << (escaped == "'" || escaped == "\\" ? escaped : "\\#{escaped}")
          @pos = backslash + 2
        else
          result << @text.byteslice(@pos, quote - @pos)
          @pos = quote + 1
          return result
        end
      end
    end

    def parse_symbol
      @pos += 1
      byte = peek
      return parse_double_quoted.to_sym if byte == DOUBLE_QUOTE
      return parse_single_quoted.to_sym if byte == SINGLE_QUOTE
      return read_identifier_symbol if identifier_start?(byte)
      return read_variable_symbol if byte == AT_SIGN || byte == DOLLAR

      operator = OPERATOR_SYMBOLS.find { |op| @text.byteslice(@pos, op.bytesize) == op }
      fail_here("expected a symbol name after ':'") unless operator
      @pos += operator.bytesize
      operator.to_sym
    end

    def read_identifier_symbol
      name = read_identifier
      byte = peek
      if byte == 63 || byte == 33 # ? or !
        name << byte.chr
        @pos += 1
      elsif byte == EQUALS
        follower = @text.getbyte(@pos + 1)
        unless follower == GREATER || follower == EQUALS || follower == TILDE
          name << "="
          @pos += 1
        end
      end
      name.to_sym
    end

    def read_variable_symbol
      prefix = String.new
      if peek == DOLLAR
        prefix << "$"
        @pos += 1
      else
        while peek == AT_SIGN && prefix.length < 2
          prefix << "@"
          @pos += 1
        end
      end
      fail_here("expected a name after '#{prefix}'") unless identifier_start?(peek)
      (prefix + read_identifier).to_sym
    end

    def parse_number
      start = @pos
      @pos += 1 if peek == MINUS
      fail_here("expected a digit after '-'") unless digit?(peek)
      if peek == 48 && (digit?(@text.getbyte(@pos + 1)) || @text.getbyte(@pos + 1) == UNDERSCORE)
        fail_here("only decimal numbers without leading zeros are accepted")
      end
      read_decimal_digits
      float = false
      if peek == DOT && digit?(@text.getbyte(@pos + 1))
        float = true
        @pos += 1
        read_decimal_digits
      end
      if exponent_marker?(peek)
        float = true
        @pos += 1
        @pos += 1 if peek == MINUS || peek == 43 # +
        fail_here("expected digits in the exponent") unless digit?(peek)
        read_decimal_digits
      end
      fail_here("unexpected #{describe_here} in a number") if identifier_start?(peek)

      digits = @text.byteslice(start, @pos - start).delete("_")
      float ? finite_float(digits, start) : integer(digits)
    end

    def read_decimal_digits
      loop do
        @pos += 1 while digit?(peek)
        break unless peek == UNDERSCORE && digit?(@text.getbyte(@pos + 1))

        @pos += 1
      end
    end

    def finite_float(digits, start)
      value = digits.to_f
      fail_at(start, "number out of range") unless value.finite?
      value
    end

    # Integers too large for the interpreter become floats, as its own parser does.
    def integer(digits)
      return 0 if digits == "-0"

      value = begin
        digits.to_i
      rescue RangeError
        nil
      end
      return value if value.is_a?(Integer) && value.to_s == digits

      digits.to_f
    end

    def parse_word
      start = @pos
      word = read_identifier
      return WORDS[word] if WORDS.key?(word)

      fail_at(start, "'#{word}' is not a literal (saved state holds data only)")
    end

    def read_identifier
      start = @pos
      @pos += 1 while identifier_part?(peek)
      @text.byteslice(start, @pos - start)
    end

    def nested
      @depth += 1
      fail_here("nesting deeper than #{MAX_DEPTH} levels") if @depth > MAX_DEPTH
      result = yield
      @depth -= 1
      result
    end

    def expect(byte, what)
      fail_here("expected #{what} but found #{describe_here}") unless peek == byte
      @pos += 1
    end

    # Blanks, line breaks and comments may separate tokens.
    def skip_blank
      loop do
        byte = peek
        if byte == SPACE || byte == TAB || byte == NEWLINE || byte == CARRIAGE_RETURN
          @pos += 1
        elsif byte == HASH_SIGN
          line_end = @text.index("\n", @pos)
          @pos = line_end ? line_end + 1 : @length
        else
          break
        end
      end
    end

    def skip_spaces_only
      @pos += 1 while peek == SPACE || peek == TAB
    end

    def peek
      @text.getbyte(@pos)
    end

    def digit?(byte)
      byte && byte >= 48 && byte <= 57
    end

    def letter?(byte)
      byte && ((byte >= 97 && byte <= 122) || (byte >= 65 && byte <= 90))
    end

    def exponent_marker?(byte)
      byte == 101 || byte == 69 # e or E
    end

    def identifier_start?(byte)
      byte && (letter?(byte) || byte == UNDERSCORE || byte >= 128)
    end

    def identifier_part?(byte)
      identifier_start?(byte) || digit?(byte)
    end

    def describe_here
      return "the end of the text" if @pos >= @length

      "'#{@text.byteslice(@pos, 12)}'"
    end

    def fail_here(message)
      fail_at(@pos, message)
    end

    def fail_at(position, message)
      before = @text.byteslice(0, position)
      line = before.count("\n") + 1
      line_start = before.rindex("\n")
      column = line_start ? position - line_start : position + 1
      raise Error, "line #{line}, column #{column}: #{message}"
    end
  end
end
