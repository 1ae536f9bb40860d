module ZIF
  # One player's game controller: button sets (down this frame, held, up this frame),
  # both sticks as raw values and quarter steps, and whether it is plugged in.
  class Controller
    attr_reader :key_down, :key_up, :key_held
    attr_accessor :left_analog_x_raw, :left_analog_y_raw, :left_analog_x_perc, :left_analog_y_perc,
                  :right_analog_x_raw, :right_analog_y_raw, :right_analog_x_perc, :right_analog_y_perc,
                  :active, :connected

    DIRECTIONS = %i[up down left right].freeze

    def initialize
      @key_down = Keys.new
      @key_up = Keys.new
      @key_held = Keys.new
      @left_analog_x_raw = 0
      @left_analog_y_raw = 0
      @left_analog_x_perc = 0
      @left_analog_y_perc = 0
      @right_analog_x_raw = 0
      @right_analog_y_raw = 0
      @right_analog_x_perc = 0
      @right_analog_y_perc = 0
      @active = false
      @connected = false
    end

    def left_hand
      @left_hand ||= { position: { x: 0, y: 0, z: 0 }, orientation: { x: 0, y: 0, z: 0 } }
    end

    def right_hand
      @right_hand ||= { position: { x: 0, y: 0, z: 0 }, orientation: { x: 0, y: 0, z: 0 } }
    end

    def activate_down(key)
      @key_down.activate(key)
      @key_held.deactivate(key)
      @key_up.deactivate(key)
    end

    def activate_held(key)
      @key_down.deactivate(key)
      @key_held.activate(key) unless @key_held.__send__(key)
      @key_up.deactivate(key)
    end

    def activate_up(key)
      @key_down.deactivate(key)
      @key_held.deactivate(key)
      @key_up.activate(key)
    end

    # A direction counts while held and on the frame it is released.
    DIRECTIONS.each do |direction|
      define_method(direction) { @key_up.__send__(direction) || @key_held.__send__(direction) }
    end

    (Keys::LABELS - DIRECTIONS + Keys::ALIASES.keys).each do |label|
      define_method(label) { @key_down.__send__(label) || @key_held.__send__(label) }
    end

    def clear
      @key_down.clear
      @key_held.clear
      @key_up.clear
      @active = false
    end

    def serialize
      { key_down: @key_down.serialize, key_held: @key_held.serialize, key_up: @key_up.serialize }
    end

    def inspect
      serialize.to_s
    end

    def to_s
      serialize.to_s
    end

    include DirectionalInputHelperMethods
  end
end
