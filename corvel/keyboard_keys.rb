module ZIF
  # One of the keyboard's three key sets (pressed this frame, held, released this frame).
  # A set key reads as the tick count at which it was set, an unset key as false or nil.
  # `char` and `raw_key` describe the last event that touched the set.
  class KeyboardKeys
    include Serialize
    include DirectionalAxes
    extend KeyMapping

    NAMES = (%i[exclamation_point] + KeyMapping::DIGIT_NAMES +
             %i[backspace delete escape enter tab open_round_brace close_round_brace open_curly_brace
                close_curly_brace open_square_brace close_square_brace colon semicolon equal_sign hyphen space
                dollar_sign double_quotation_mark single_quotation_mark backtick tilde period comma pipe
                underscore] +
             ("a".."z").map(&:to_sym) +
             %i[shift control alt meta shift_left shift_right control_left control_right alt_left alt_right
                meta_left meta_right home end left right up down pageup pagedown plus at forward_slash
                back_slash asterisk less_than greater_than carat ampersand superscript_two circumflex
                question_mark section_sign ordinal_indicator]).freeze
    BASE_NAMES = {} # :name! and :name => :name, filled as names are asked about

    attr_accessor :char, :raw_key

    NAMES.each do |name|
      define_method(name) { @keys[name] }
      define_method(:"#{name}=") do |value|
        @keys[name] = value
        @all = nil
      end
    end

    # Every name a key can be set under: the attributes and the names that only the
    # character table knows (minus, percent_sign, hash).
    def self.known_names
      @known_names ||= (NAMES + char_to_method_hash.values.flatten).uniq.freeze
    end

    def self.known_name?(name)
      @known_lookup ||= known_names.map { |known| [known, true] }.to_h
      @known_lookup.key?(name)
    end

    def initialize
      @keys = {}
      @all = nil
    end

    def set(collection, value = true)
      return if collection.nil? || collection.empty?

      value = Kernel.tick_count if value == true
      collection.each do |name|
        next if name.nil? || name.to_s.strip.empty?

        key = name.to_sym
        raise __unavailable_key_message__(key) unless KeyboardKeys.known_name?(key)

        @keys[key] = value
      end
      @all = nil
    end

    def get(collection)
      return [] if collection.nil? || collection.empty?

      collection.map { |name| [__base_name__(name), __read__(name)] }
    end

    def all
      @all ||= @keys.keys
    end

    def truthy_keys
      @keys.select { |_name, value| value }.keys
    end

    def all?(keys)
      __consume_when__(keys, keys.all? { |name| @keys[__base_name__(name)] })
    end

    def any?(keys)
      __consume_when__(keys, keys.any? { |name| @keys[__base_name__(name)] })
    end

    def clear
      @keys.each_key { |name| @keys[name] = false if @keys[name] }
      @char = nil
      @raw_key = nil
      @all = nil
    end

    def clear_key(key)
      @keys[__base_name__(key)] = false
      @all = nil
    end

    def serialize
      result = @keys.dup
      result[:char] = @char if @char
      result[:raw_key] = @raw_key if @raw_key
      result[:truthy_keys] = truthy_keys
      result
    end

    def inspect
      serialize.to_s
    end

    def to_s
      serialize.to_s
    end

    # The stored value, without checks: for names that came from the key tables.
    def __value__(name)
      @keys[name]
    end

    # The value of a key; a name ending in "!" is consumed: read once, then cleared.
    def __read__(name)
      name = name.to_sym
      base = __base_name__(name)
      raise __no_such_key_message__(base) unless KeyboardKeys.known_name?(base)

      value = @keys[base]
      @keys[base] = false if value && base != name
      value
    end

    # Readers for the table-only names and for consuming reads come into being on first
    # use, so the next call is an ordinary one.
    def method_missing(name, *args, &block)
      return super unless args.empty? && block.nil? && __reader_name__?(name)

      value = __read__(name)
      self.class.__send__(:define_method, name) { __read__(name) } unless self.class.method_defined?(name)
      value
    end

    def respond_to_missing?(name, include_private = false)
      __reader_name__?(name) && KeyboardKeys.known_name?(__base_name__(name))
    end

    # The key a name asks about, without the bang that asks to consume it: worked out once
    # per Symbol, as games (and the console) ask about the same keys every tick.
    def __base_name__(name)
      return __strip_bang__(name) unless name.is_a?(Symbol)

      BASE_NAMES[name] ||= __strip_bang__(name)
    end

    private

    def __strip_bang__(name)
      text = name.to_s
      text.end_with?("!") ? text[0..-2].to_sym : name.to_sym
    end

    # Setters, predicates and conversions keep Ruby's own missing-method behaviour.
    def __reader_name__?(name)
      text = name.to_s
      !(text.end_with?("=") || text.end_with?("?") || text.start_with?("to_"))
    end

    def __consume_when__(keys, answer)
      keys.each { |name| clear_key(name) if name.to_s.end_with?("!") } if answer
      answer
    end

    def __unavailable_key_message__(name)
      "* ERROR:\nAttempted to set the a key on the QuartzVale ZIF's Keyboard data\n" \
        "structure, but the property isn't available for raw_key #{@raw_key} #{name}.\n\n" \
        "You should contact QuartzVale and tell them to associate the raw_key #{@raw_key}\n" \
        "with a friendly property name (we are open to suggestions if you have any).\n" \
        "[ZIF::KeyboardKeys#set, ZIF::KeyboardKeys#char_to_method]\n\n"
    end

    def __no_such_key_message__(name)
      keys = KeyboardKeys.method_to_key_hash
      listing = keys.map { |key, description| "** :#{key} #{description[:string_representation]}\n" }.join
      prefix = name.to_s[0, 2]
      candidates = keys.select { |key, _| key.to_s[0, 2] == prefix }
                       .map { |key, description| ":#{key} (#{description[:string_representation]})" }
      "* ERROR:\n#{listing}\nThere is no key on the keyboard called :#{name}. " \
        "Did you mean #{candidates.join(', ')}?.\nFull list of available keys =:points_up:=.\n"
    end
  end
end
