module ZIF
  class Runtime
    # Sizes of text and sprites as the engine draws them, so that a game can lay out
    # around them before drawing.
    module Measure
      # [width, height] of the text at the label size `size_enum` in `font`.
      def calcstringbox(str, size_enum = 0, font = "font.ttf")
        @ffi_misc.calcstringbox(str, size_enum, font)
      end

      # [width, height] of the image or render target, nil when there is none.
      def calcspritebox(path)
        @ffi_misc.calcspritebox(path)
      end
    end
  end
end
