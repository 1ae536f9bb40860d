# The sample game: a ship flying over a star field, drawn from sprites, labels, a
# render target and solids. Fly with the arrow keys or WASD; a star follows the mouse;
# space plays a blip over the looping music (sounds/, made for this game: see its LICENSE).
# Edit this file while the game runs: it reloads and keeps its state.

STAR_COUNT = 80

def boot(args)
  ZIF::Log.info("Sample game booted.")
end

def tick(args)
  setup(args.state) if args.state.stars.nil?
  move(args.state)
  steer(args)
  draw_background(args)
  draw_stars(args)
  draw_ship(args)
  draw_cursor(args)
  draw_hud(args)
  play_sounds(args)
  log_progress(args)
end

def setup(state)
  state.stars = STAR_COUNT.times.map do |i|
    { x: (i * 97) % 1280, y: (i * 53) % 720, speed: 1 + (i % 4), size: 8 + (i % 3) * 8 }
  end
  state.ship = { x: 200, y: 360, angle: 0, bob: 0 }
  state.seconds = 0
end

def move(state)
  state.stars.each do |star|
    star[:x] -= star[:speed]
    star[:x] += 1280 + star[:size] if star[:x] < -star[:size]
  end
  ship = state.ship
  ship[:bob] = Math.sin(Kernel.tick_count / 30.0) * 6
end

SHIP_SPEED = 6

def steer(args)
  ship = args.state.ship
  ship[:x] = (ship[:x] + args.inputs.left_right * SHIP_SPEED).clamp(48, 1232)
  ship[:y] = (ship[:y] + args.inputs.up_down * SHIP_SPEED).clamp(48, 612)
  ship[:angle] = args.inputs.up_down * 15
end

def draw_background(args)
  args.outputs.background_color = [12, 14, 40]
  # A gradient rendered once per frame into a render target, then drawn as a sprite.
  sky = args.outputs[:sky]
  sky.w = 16
  sky.h = 720
  sky.transient!
  8.times do |i|
    sky.solids << { x: 0, y: i * 90, w: 16, h: 90, r: 12 + i * 6, g: 14 + i * 4, b: 40 + i * 10 }
  end
  args.outputs.sprites << { x: 0, y: 0, w: 1280, h: 720, path: :sky }
end

def draw_stars(args)
  args.state.stars.each do |star|
    args.outputs.sprites << { x: star[:x], y: star[:y], w: star[:size], h: star[:size], path: "sprites/star.png" }
  end
end

def draw_ship(args)
  ship = args.state.ship
  args.outputs.sprites << { x: ship[:x], y: ship[:y] + ship[:bob], w: 96, h: 96, path: "sprites/ship.png",
                            angle: ship[:angle], anchor_x: 0.5, anchor_y: 0.5 }
end

def draw_cursor(args)
  mouse = args.inputs.mouse
  args.outputs.sprites << { x: mouse.x, y: mouse.y, w: 40, h: 40, path: "sprites/star.png",
                            anchor_x: 0.5, anchor_y: 0.5, angle: Kernel.tick_count * 4 }
end

def draw_hud(args)
  args.outputs.solids << { x: 0, y: 660, w: 1280, h: 60, r: 0, g: 0, b: 0, a: 140 }
  args.outputs.labels << { x: 20, y: 705, text: "QuartzVale", size_enum: 6, r: 255, g: 255, b: 255 }
  args.outputs.labels << { x: 1260, y: 700, text: "tick #{args.tick_count}", size_enum: 0,
                           alignment_enum: 2, r: 200, g: 200, b: 255 }
  args.outputs.labels << { x: 640, y: 30, text: "Arrow keys or WASD to fly, space to blip", size_enum: -1,
                           alignment_enum: 1, r: 180, g: 180, b: 200 }
end

# args.audio holds every sound by a key of our choosing: an entry starts its sound, and
# a sound that has played out removes its entry; a looping one plays until deleted.
def play_sounds(args)
  args.audio[:music] ||= { input: "sounds/music.ogg", looping: true, gain: 0.5 }
  return unless args.inputs.keyboard.key_down.space

  args.audio[:blip] = { input: "sounds/blip.wav", pitch: 0.9 + rand * 0.2 }
end

def log_progress(args)
  return unless args.tick_count.positive? && (args.tick_count % 600).zero?

  args.state.seconds += 10
  ZIF::Log.info("Running for #{args.state.seconds} s (tick #{args.tick_count}).")
end
