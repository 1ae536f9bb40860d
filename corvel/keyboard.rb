module ZIF
  # The keyboard as the game reads it: keys pressed this frame (key_down), still held
  # (key_held) and released this frame (key_up). Asking for a key by name answers
  # whether it is down or held.
  class Keyboard
    attr_reader :key_down, :key_held, :key_up
    attr_accessor :has_focus, :active

    ARROWS = %i[left right up down].freeze
    ARROW_LETTERS = { left: :a, right: :d, up: :w, down: :s }.freeze

    def initialize
      @key_down = KeyboardKeys.new
      @key_held = KeyboardKeys.new
      @key_up = KeyboardKeys.new
      @has_focus = false
      @active = false
    end

    (KeyboardKeys::NAMES - ARROWS).each do |name|
      define_method(name) { @key_down.__read__(name) || @key_held.__read__(name) }
    end

    KeyboardKeys::NAMES.each do |name|
      define_method(:"ctrl_#{name}") { @key_down.__read__(name) && control }
    end

    # An arrow counts once the game has seen it go down (held) and on the frame it is
    # released; WASD count from the frame they are pressed.
    ARROWS.each do |arrow|
      letter = ARROW_LETTERS[arrow]
      define_method(arrow) { @key_up.__read__(arrow) || @key_held.__read__(arrow) || __send__(letter) }
      define_method(:"#{arrow}_arrow") { @key_up.__read__(arrow) || @key_held.__read__(arrow) }
    end

    def key
      down = @key_down.truthy_keys
      held = @key_held.truthy_keys
      { down: down, held: held, down_or_held: (down + held).uniq, up: @key_up.truthy_keys }
    end
    alias keys key

    def clear
      @key_down.clear
      @key_held.clear
      @key_up.clear
      @active = false
    end

    def serialize
      { key_up: @key_up.serialize, key_held: @key_held.serialize, key_down: @key_down.serialize,
        has_focus: @has_focus }
    end

    def inspect
      serialize.to_s
    end

    def to_s
      serialize.to_s
    end

    # Names only the character table knows (minus, percent_sign) and consuming reads
    # (a!): down or held, like every other key. Anything else is no key at all.
    def method_missing(name, *args, &block)
      text = name.to_s
      return super unless args.empty? && block.nil?
      return super if text.end_with?("=") || text.end_with?("?") || text.start_with?("to_")

      if text.start_with?("ctrl_") && KeyboardKeys.known_name?(@key_down.__base_name__(text[5..-1]))
        return @key_down.__read__(text[5..-1]) && control
      end

      @key_down.__read__(name) || @key_held.__read__(name)
    end

    def respond_to_missing?(name, include_private = false)
      text = name.to_s
      text = text[5..-1] if text.start_with?("ctrl_")
      KeyboardKeys.known_name?(@key_down.__base_name__(text))
    end

    include DirectionalInputHelperMethods
  end
end
