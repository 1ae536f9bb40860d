module ZIF
  # Virtual game controllers and joysticks for tests, in development builds
  # ($zif.test_controllers). They are plugged into SDL's virtual joystick driver, so what
  # a test presses reaches the game by the road a real pad takes: the render thread
  # polls it a frame later, and the game hears of it on the following ticks.
  class TestControllers
    def attach(vendor:, product:, name: "QuartzVale Test Controller")
      __check_id__(:vendor, vendor)
      __check_id__(:product, product)
      handle = FFI::TestControllers.attach(true, vendor, product, name.to_s, 0, 0, 0)
      TestController.new(handle, controller: true)
    end

    # A joystick the controller database does not know: buttons, axes and hats by number.
    def attach_joystick(vendor:, product:, name: "QuartzVale Test Joystick", axes: 6, hats: 1, buttons: 16)
      __check_id__(:vendor, vendor)
      __check_id__(:product, product)
      { axes: [axes, 32], hats: [hats, 8], buttons: [buttons, 64] }.each do |what, (count, most)|
        raise ArgumentError, "#{what}: must be an Integer from 0 to #{most}, not #{count.inspect}" unless
          count.is_a?(Integer) && count >= 0 && count <= most
      end
      handle = FFI::TestControllers.attach(false, vendor, product, name.to_s, axes, hats, buttons)
      TestController.new(handle, controller: false, axes: axes, hats: hats, buttons: buttons)
    end

    private

    def __check_id__(what, value)
      return if value.is_a?(Integer) && value >= 0 && value <= 0xFFFF

      raise ArgumentError, "#{what}: must be a USB id from 0 to 0xFFFF, not #{value.inspect}"
    end
  end
end
