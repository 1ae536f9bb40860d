# Star Catcher, the sample game. Fly the ship with the arrow keys, WASD or a
# controller's stick; catch the golden stars for points and dodge the red meteors.
# Three hits and the game is over: space, enter or the controller's A or Start plays
# again. The best score is kept in a file, so it survives quitting.
#
# Things to try: edit this file while the game runs (it reloads and keeps its state),
# run its tests with `quartzvale mygame --test tests/tests.rb`, and type `docs "sprite"`
# in the console (the ` key) to read about any part of the API.

# Tuning constants in one place, so they are easy to play with.
SHIP_SPEED = 7
SHIP_SIZE = 64
STAR_SIZE = 40
METEOR_SIZE = 56
LIVES = 3
HIGH_SCORE_FILE = "highscore.txt"
ARENA = { x: 0, y: 0, w: 1280, h: 640 } # the HUD takes the strip above it

# The engine calls tick 60 times a second with everything the game needs in args.
def tick(args)
  new_game(args.state) unless args.state.phase
  if args.state.phase == :playing
    play(args)
  elsif restart_pressed?(args.inputs)
    new_game(args.state)
  end
  draw_scene(args)
  draw_hud(args)
  play_music(args)
end

# args.state keeps anything you put in it from tick to tick (and across reloads).
def new_game(state)
  state.phase = :playing
  state.score = 0
  state.lives = LIVES
  state.ship = { x: 200, y: ARENA[:h] / 2, w: SHIP_SIZE, h: SHIP_SIZE }
  state.stars = []
  state.meteors = []
  state.invulnerable_until = 0
  state.high_score ||= load_high_score
end

def play(args)
  state = args.state
  steer(state.ship, args.inputs)
  spawn(state, args.tick_count)
  move_all(state)
  caught = collect_stars(state)
  args.audio[:catch] = { input: "sounds/blip.wav", pitch: 1.2 } if caught.positive?
  return unless hit_by_meteor?(state, args.tick_count)

  args.audio[:hit] = { input: "sounds/blip.wav", pitch: 0.5 }
  lose_life(state, args.tick_count)
end

# left_right and up_down are -1, 0 or 1 from the arrow keys, WASD or the first
# controller, so one line of code serves every input device.
def steer(ship, inputs)
  ship[:x] = (ship[:x] + inputs.left_right * SHIP_SPEED).clamp(0, ARENA[:w] - ship[:w])
  ship[:y] = (ship[:y] + inputs.up_down * SHIP_SPEED).clamp(0, ARENA[:h] - ship[:h])
end

# Stars and meteors come in from the right edge at a random height; meteors come more
# often as the score rises.
def spawn(state, tick_count)
  y = rand(ARENA[:h] - METEOR_SIZE)
  state.stars << { x: ARENA[:w], y: y, w: STAR_SIZE, h: STAR_SIZE, speed: 4 } if (tick_count % 45).zero?
  meteor_every = [60 - state.score, 20].max
  return unless (tick_count % meteor_every).zero?

  state.meteors << { x: ARENA[:w], y: rand(ARENA[:h] - METEOR_SIZE), w: METEOR_SIZE, h: METEOR_SIZE,
                     speed: 5 + rand(4) }
end

def move_all(state)
  [state.stars, state.meteors].each do |things|
    things.each { |thing| thing[:x] -= thing[:speed] }
    things.reject! { |thing| thing[:x] < -thing[:w] } # off the left edge: gone
  end
end

# ZIF::Geometry.intersect_rect? works on anything with x, y, w and h: plain Hashes here.
# Answers how many stars were caught this tick.
def collect_stars(state)
  caught = state.stars.select { |star| ZIF::Geometry.intersect_rect?(state.ship, star) }
  state.stars -= caught
  state.score += caught.length
  caught.length
end

# A hit makes the ship blink and ignore meteors for a second, so one meteor costs one
# life rather than one per tick of overlap.
def hit_by_meteor?(state, tick_count)
  return false if tick_count < state.invulnerable_until

  index = state.meteors.index { |meteor| ZIF::Geometry.intersect_rect?(state.ship, meteor) }
  state.meteors.delete_at(index) if index # by position: delete(meteor) would take its twins too
  !index.nil?
end

def lose_life(state, tick_count)
  state.lives -= 1
  state.invulnerable_until = tick_count + 60
  return unless state.lives <= 0

  state.phase = :game_over
  save_high_score(state)
end

# key_down is true only on the tick a key goes down, so holding it doesn't repeat.
def restart_pressed?(inputs)
  keys = inputs.keyboard.key_down
  pad = inputs.controller_one.key_down
  keys.space || keys.enter || pad.a || pad.start
end

# write_file_root writes next to the engine while developing (so a save never lands
# among the game's files and gets shipped) and into the player's own data directory in
# a packaged game; read_file finds it in either place.
def load_high_score
  $zif.read_file(HIGH_SCORE_FILE).to_i
end

def save_high_score(state)
  return unless state.score > state.high_score

  state.high_score = state.score
  $zif.write_file_root(HIGH_SCORE_FILE, state.score.to_s)
end

# Drawing: every output list is emptied after each frame, so each tick pushes the
# whole picture again. Sprites draw in the order pushed.
def draw_scene(args)
  args.outputs.background_color = [12, 14, 40]
  draw_sky(args)
  state = args.state
  state.stars.each do |star|
    args.outputs.sprites << star.merge(path: "sprites/star.png", angle: star[:x] * 2)
  end
  state.meteors.each do |meteor| # the star picture again, tinted red and spun
    args.outputs.sprites << meteor.merge(path: "sprites/star.png", r: 255, g: 70, b: 50, angle: -meteor[:x])
  end
  blinking = args.tick_count < state.invulnerable_until && (args.tick_count / 6).odd?
  args.outputs.sprites << state.ship.merge(path: "sprites/ship.png", a: blinking ? 80 : 255)
end

# A gradient drawn into a render target (an off-screen canvas) and then stretched over
# the screen as one sprite.
def draw_sky(args)
  sky = args.outputs[:sky]
  sky.w = 16
  sky.h = 720
  sky.transient!
  8.times do |i|
    sky.solids << { x: 0, y: i * 90, w: 16, h: 90, r: 12 + i * 6, g: 14 + i * 4, b: 40 + i * 10 }
  end
  args.outputs.sprites << { x: 0, y: 0, w: 1280, h: 720, path: :sky }
end

# The HUD must draw above the scene. Solids draw before sprites (the sky would cover
# them), so its panel goes to primitives, which draw after sprites; labels draw later
# still.
def draw_hud(args)
  state = args.state
  args.outputs.primitives << { x: 0, y: ARENA[:h], w: 1280, h: 720 - ARENA[:h], r: 0, g: 0, b: 0, a: 170,
                               primitive_marker: :solid }
  hud_label(args, 20, "Score #{state.score}")
  hud_label(args, 640, "Best #{state.high_score}", 1)
  hud_label(args, 1260, "Lives #{'*' * state.lives}", 2)
  return unless state.phase == :game_over

  args.outputs.labels << { x: 640, y: 380, text: "GAME OVER", size_enum: 20, alignment_enum: 1,
                           r: 255, g: 90, b: 70 }
  args.outputs.labels << { x: 640, y: 300, text: "Space, Enter or A to play again", size_enum: 2,
                           alignment_enum: 1, r: 230, g: 230, b: 255 }
end

def hud_label(args, x, text, alignment = 0)
  args.outputs.labels << { x: x, y: 700, text: text, size_enum: 4, alignment_enum: alignment,
                           r: 255, g: 255, b: 255 }
end

# args.audio holds sounds by a key of our choosing: an entry starts its sound, and a
# sound that has played out removes its own entry. A looping one plays until deleted.
def play_music(args)
  args.audio[:music] ||= { input: "sounds/music.ogg", looping: true, gain: 0.4 }
end
