module ZIF
  class Controller
    class Config
      # One control the configuration screen asks for: where it sits on the controller
      # picture (bottom-left corner of its highlight), what the player is told to press,
      # and its name in the mapping.
      Part = Struct.new(:x, :y, :description, :mapping_name)

      # In the order they are asked for.
      PARTS = [
        Part.new(919, 282, "A button", "a"),
        Part.new(960, 323, "B button", "b"),
        Part.new(878, 323, "X button", "x"),
        Part.new(919, 365, "Y button", "y"),
        Part.new(433, 246, "left stick left", "-leftx"),
        Part.new(497, 246, "left stick right", "+leftx"),
        Part.new(466, 283, "left stick up", "-lefty"),
        Part.new(466, 218, "left stick down", "+lefty"),
        Part.new(466, 246, "left stick button", "leftstick"),
        Part.new(741, 246, "right stick left", "-rightx"),
        Part.new(802, 246, "right stick right", "+rightx"),
        Part.new(773, 283, "right stick up", "-righty"),
        Part.new(773, 218, "right stick down", "+righty"),
        Part.new(772, 246, "right stick button", "rightstick"),
        Part.new(263, 465, "left shoulder button", "leftshoulder"),
        Part.new(263, 503, "left trigger", "lefttrigger"),
        Part.new(977, 465, "right shoulder button", "rightshoulder"),
        Part.new(977, 503, "right trigger", "righttrigger"),
        Part.new(318, 365, "D-pad up", "dpup"),
        Part.new(360, 322, "D-pad right", "dpright"),
        Part.new(318, 280, "D-pad down", "dpdown"),
        Part.new(275, 322, "D-pad left", "dpleft"),
        Part.new(570, 402, "select/back button", "back"),
        Part.new(619, 448, "guide/home button", "guide"),
        Part.new(669, 402, "start button", "start")
      ].freeze
    end
  end
end
