module ZIF
  # A whole game in a few lines: TICK { |args| ... } draws into a 160x90 render target
  # scaled up to the screen, with one-word drawing methods and a 32-colour palette. TICK
  # extends the game's top-level object with these methods, so the game's code calls
  # them without a receiver.
  module Tweetcart
    SCENE_W = 160
    SCENE_H = 90
    PALETTE = [
      [0, 0, 0], [34, 32, 52], [69, 40, 60], [102, 57, 49], [143, 86, 59], [223, 113, 38], [217, 160, 102],
      [238, 195, 154], [251, 242, 54], [153, 229, 80], [106, 190, 48], [55, 148, 110], [75, 105, 47],
      [82, 75, 36], [50, 60, 57], [63, 63, 116], [48, 96, 130], [91, 110, 225], [99, 155, 255], [95, 205, 228],
      [203, 219, 252], [255, 255, 255], [155, 173, 183], [132, 126, 135], [105, 106, 106], [89, 86, 82],
      [118, 66, 138], [172, 50, 50], [217, 87, 99], [215, 123, 186], [143, 151, 74], [138, 111, 48]
    ].freeze

    def create_tweetcart_palette
      PALETTE.map(&:dup)
    end

    def pixels!
      __tweetcart_state__[:render_method] = :pixels
    end

    def color(pallet_number)
      __tweetcart_state__[:pallet_number] = pallet_number
    end

    def no_clear!(render_target_name = :scene)
      $args.outputs[render_target_name].clear_before_render = false
    end
    alias no_clr! no_clear!

    def bg!(*rgb)
      r = rgb[0] || 255
      g = rgb[1] || r
      b = rgb[2] || g
      $args.outputs.background_color = [r, g, b]
    end

    def slds
      $args.outputs[:scene].sprites
    end

    def sld!(*params)
      x, y, w, h, color = __tweetcart_rect_params__(params)
      r = color[0] || 255
      g = color[1] || r
      b = color[2] || g
      a = color[3] || 255
      slds << { x: x, y: y, w: w || 1, h: h || 1, r: r, g: g, b: b, a: a, path: :pixel }
    end

    def slds!(*os)
      return sld!(*os) if os[0].is_a?(Numeric)

      os.each { |o| sld!(*o) }
    end

    def sin_r(radians)
      Math.sin(radians)
    end

    def cos_r(radians)
      Math.cos(radians)
    end

    def sin(degrees)
      Math.sin(degrees.to_radians)
    end
    alias sin_d sin

    def cos(degrees)
      Math.cos(degrees.to_radians)
    end
    alias cos_d cos

    def tc
      $args.state.tick_count
    end

    def scene!(w = 1280, h = 720, scale = nil)
      grid = $args.grid
      scale ||= [grid.w / w, grid.h / h].min
      target = $args.outputs[:scene]
      target.w = w
      target.h = h
      scene = $args.state.tweet_scene
      scene[:w] = w * scale
      scene[:h] = h * scale
      scene[:x] = (grid.w - w * scale) / 2
      scene[:y] = (grid.h - h * scale) / 2
      scene
    end

    def pal
      $tweetcart_palette
    end

    # The tick that TICK defines.
    def __tweetcart_frame__(args, block)
      scene = args.outputs[:scene]
      scene.transient!
      scene.w = SCENE_W
      scene.h = SCENE_H
      scene.background_color = [0, 0, 0, 0]
      args.state.tweetcart_state ||= { pallet_number: 0, render_method: :scene }
      args.state.tweet_scene ||= { x: 0, y: 0, w: 1280, h: 720, path: :scene }
      $tweetcart_palette ||= create_tweetcart_palette
      block.call(args)
      __tweetcart_present__(args)
    end

    private

    def __tweetcart_state__
      $args.state.tweetcart_state
    end

    # x, y, w, h and the colour list of one rectangle, by the number and form of params.
    def __tweetcart_rect_params__(params)
      last_is_list = params[-1].is_a?(Array)
      case params.length
      when 2 then [params[0], params[1], nil, nil, []]
      when 3 then last_is_list ? [params[0], params[1], nil, nil, params[2]] : __tweetcart_unknown__(params)
      when 4 then [*params, []]
      when 5 then last_is_list ? [*params[0..3], params[4]] : __tweetcart_unknown__(params)
      when 0, 1, 6 then __tweetcart_unknown__(params)
      else [*params[0..3], params[4..7]]
      end
    end

    def __tweetcart_unknown__(params)
      raise "I don't know how to render #{params} with reasonable defaults."
    end

    def __tweetcart_present__(args)
      state = args.state.tweetcart_state
      case state[:render_method]
      when :scene
        args.outputs.sprites << args.state.tweet_scene
      when :pixels
        r, g, b = $tweetcart_palette[state[:pallet_number]]
        pixels = args.pixel_array(:pixels)
        pixels.width = SCENE_W
        pixels.height = SCENE_H
        pixels.pixels = Array.new(SCENE_W * SCENE_H, 0xFF000000 | (b << 16) | (g << 8) | r)
        args.outputs.primitives << { x: 0, y: 0, w: 1280, h: 720, path: :pixels }
      else
        raise "I don't know how to process $args.state.tweetcart_state with value #{state}"
      end
    end
  end
end

# Turns the game into a tweetcart: the block becomes the frame, the shorthand becomes
# available at the top level.
def TICK(&block)
  extend ZIF::Tweetcart
  Object.__send__(:define_method, :tick) { |args| $top_level.__tweetcart_frame__(args, block) }
  Object.__send__(:private, :tick)
end
