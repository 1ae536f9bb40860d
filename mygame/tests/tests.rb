# The sample game's own tests: run them with `quartzvale mygame --test tests/tests.rb`.
# Each test_ method gets fresh args and an assert object; the game's methods are called
# directly, so no frames need to run.

def test_catching_a_star_scores_and_removes_it(args, assert)
  state = args.state
  new_game(state)
  state.stars << state.ship.merge(speed: 4) # a star right on the ship
  state.stars << { x: 900, y: 500, w: STAR_SIZE, h: STAR_SIZE, speed: 4 }
  assert.equal!(collect_stars(state), 1)
  assert.equal!(state.score, 1)
  assert.equal!(state.stars.length, 1, "the star far away is still there")
end

def test_a_meteor_costs_one_life_then_the_ship_is_safe_for_a_second(args, assert)
  state = args.state
  new_game(state)
  2.times { state.meteors << state.ship.merge(speed: 5) }
  assert.true!(hit_by_meteor?(state, 10))
  lose_life(state, 10)
  assert.equal!(state.lives, LIVES - 1)
  assert.false!(hit_by_meteor?(state, 30), "still blinking")
  assert.true!(hit_by_meteor?(state, 70), "a second later the second meteor hits")
end

def test_the_last_life_ends_the_game_and_saves_the_high_score(args, assert)
  state = args.state
  new_game(state)
  state.high_score = 0
  state.score = 5
  LIVES.times { |i| lose_life(state, i * 100) }
  assert.equal!(state.phase, :game_over)
  assert.equal!(state.high_score, 5)
  assert.equal!($zif.read_file(HIGH_SCORE_FILE), "5")
  state.score = 3
  save_high_score(state)
  assert.equal!(state.high_score, 5, "a lower score keeps the best one")
end

def test_restart_starts_over_and_keeps_the_best_score(args, assert)
  state = args.state
  new_game(state)
  state.high_score = 7
  state.score = 4
  LIVES.times { |i| lose_life(state, i * 100) }
  new_game(state)
  assert.equal!([state.phase, state.score, state.lives], [:playing, 0, LIVES])
  assert.equal!(state.high_score, 7)
  assert.true!(state.stars.empty? && state.meteors.empty?)
end

def test_steering_keeps_the_ship_inside_the_arena(args, assert)
  stick = Struct.new(:left_right, :up_down)
  ship = { x: 0, y: 0, w: SHIP_SIZE, h: SHIP_SIZE }
  steer(ship, stick.new(-1, -1))
  assert.equal!([ship[:x], ship[:y]], [0, 0])
  steer(ship, stick.new(1, 1))
  assert.equal!([ship[:x], ship[:y]], [SHIP_SPEED, SHIP_SPEED])
  ship[:x] = ARENA[:w]
  steer(ship, stick.new(1, 0))
  assert.equal!(ship[:x], ARENA[:w] - SHIP_SIZE)
end
