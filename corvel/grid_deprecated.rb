module ZIF
  # The grid's former names for the native (device) size and scale.
  module GridDeprecated
    { render_width: :native_width, render_height: :native_height, render_scale: :native_scale,
      render_scale_enum: :native_scale_enum }.each do |old, current|
      define_method(old) do
        log_once(:"grid_#{old}", "* WARNING: ~Grid##{old} is deprecated. Use Grid##{current} instead.\n")
        __send__(current)
      end

      define_method(:"#{old}=") do |value|
        log_once(:"grid_#{old}=", "* WARNING: ~Grid##{old}= is deprecated. Use Grid##{current}= instead.\n")
        instance_variable_set(:"@#{current}", value)
      end
    end
  end
end
