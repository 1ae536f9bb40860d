module ZIF
  # One virtual device. A controller's buttons and axes are named as
  # args.inputs.controller_one names them (:a, :start, :directional_up, :left_x,
  # :right_trigger, ...); a joystick's are numbered. Axis values are SDL's: sticks from
  # -32768 to 32767 with y growing downwards, a controller's triggers from 0 (released)
  # to 32767.
  class TestController
    AXIS_RANGE = (-32_768..32_767).freeze
    TRIGGER_RANGE = (0..32_767).freeze
    HAT_POSITIONS = [0, 1, 2, 3, 4, 6, 8, 9, 12].freeze # centred, and SDL's up/right/down/left bits with the diagonals

    def initialize(handle, controller:, axes: 0, hats: 0, buttons: 0)
      @handle = handle
      @controller = controller
      @counts = { axis: axes, hat: hats, button: buttons }
      @detached = false
    end

    def controller?
      @controller
    end

    def detached?
      @detached
    end

    def press(button)
      FFI::TestControllers.button(__handle__, __index__(:button, button), 1)
      self
    end

    def release(button)
      FFI::TestControllers.button(__handle__, __index__(:button, button), 0)
      self
    end

    def axis(name, value)
      index = __index__(:axis, name)
      range = @controller && __trigger__?(index) ? TRIGGER_RANGE : AXIS_RANGE
      unless value.is_a?(Integer) && range.include?(value)
        raise ArgumentError, "#{name} takes an Integer from #{range.first} to #{range.last}, not #{value.inspect}"
      end

      FFI::TestControllers.axis(__handle__, index, range == TRIGGER_RANGE ? __trigger_raw__(value) : value)
      self
    end

    def hat(number, value)
      raise ArgumentError, "a game controller's D-pad is pressed with press(:directional_up) and the like" if @controller
      raise ArgumentError, "hat value must be one of #{HAT_POSITIONS.join(', ')}, not #{value.inspect}" unless
        HAT_POSITIONS.include?(value)

      FFI::TestControllers.hat(__handle__, __index__(:hat, number), value)
      self
    end

    # Unplugged: the game hears of it as of a real pad pulled out.
    def detach
      FFI::TestControllers.detach(__handle__)
      @detached = true
      nil
    end

    private

    def __handle__
      raise ArgumentError, "this test controller was detached" if @detached

      @handle
    end

    def __trigger__?(index)
      %i[left_trigger right_trigger].any? { |trigger| FFI::TestControllers.axis_index(trigger) == index }
    end

    # SDL reads a controller's trigger from the whole raw range: the raw value that it
    # reads back as exactly this one.
    def __trigger_raw__(value)
      (value * 65_535 + 32_766) / 32_767 - 32_768
    end

    def __index__(kind, name)
      if @controller
        return kind == :button ? FFI::TestControllers.button_index(name.to_sym) : FFI::TestControllers.axis_index(name.to_sym)
      end
      count = @counts[kind]
      return name if name.is_a?(Integer) && name >= 0 && name < count

      raise ArgumentError, "this joystick's #{kind}s are numbered 0 to #{count - 1}, not #{name.inspect}"
    end
  end
end
