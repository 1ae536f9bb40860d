module ZIF
  # This frame's input as the game reads it: keyboard, mouse, four controllers, touch,
  # typed text, the headset pose and the dev server's pending requests.
  class Inputs
    include DirectionalAxes

    attr_reader :controllers, :keyboard, :mouse, :touch
    attr_accessor :finger_one, :finger_two, :finger_left, :finger_right, :text, :history, :headset,
                  :http_requests

    def initialize
      @controllers = Array.new(4) { Controller.new }
      @keyboard = Keyboard.new
      @mouse = Mouse.new
      @touch = {}
      @text = []
      @headset = { position: { x: 0, y: 0, z: 0 }, orientation: { x: 0, y: 0, z: 0 } }
      @http_requests = []
    end

    def controller_one
      @controllers[0]
    end

    def controller_two
      @controllers[1]
    end

    def controller_three
      @controllers[2]
    end

    def controller_four
      @controllers[3]
    end

    # The keyboard first, then player one's controller.
    %i[up down left right].each do |direction|
      define_method(direction) { @keyboard.__send__(direction) || @controllers[0].__send__(direction) }
    end

    def directional_vector
      @keyboard.directional_vector || @controllers[0].directional_vector
    end

    def directional_angle
      @keyboard.directional_angle || @controllers[0].directional_angle
    end

    def click
      @mouse.click ? @mouse.click.point : nil
    end

    def clear
      @mouse.clear
      @keyboard.clear
      @controllers.each(&:clear)
      @touch.clear
      @http_requests.clear
      @finger_one = nil
      @finger_two = nil
    end

    def serialize
      { controller_one: controller_one.serialize, controller_two: controller_two.serialize,
        controller_three: controller_three.serialize, controller_four: controller_four.serialize,
        keyboard: @keyboard.serialize, mouse: @mouse.serialize, text: @text.dup }
    end

    def inspect
      serialize.to_s
    end

    def to_s
      serialize.to_s
    end
  end
end
