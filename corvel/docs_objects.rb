# Reference entries: the calls of the objects a game holds: state entities, vectors and
# matrices, the HTTP server's requests and the HTTP client's progress, the recorder.
ZIF::Docs.module_eval do
  # Geometry's calls that every entity answers as methods, strict or not.
  geometry_calls = %w[intersect_rect? inside_rect? scale_rect scale_rect_extended anchor_rect center_inside_rect
                      center_inside_rect_x center_inside_rect_y rect_center_point rect_to_line line_to_rect angle_to angle_from
                      point_inside_circle? find_intersect_rect find_all_intersect_rect find_collisions
                      find_intersect_rect_quad_tree intersects_rect? angle_given_point]
  entry "state", "entity[key]", "Reads an attribute by name, the same as `entity.key`; `entity[key] = value` sets one, and `set!(key, value)` sets one or, given an Array of keys, each of them.",
        takes: "a Symbol (set!: a Symbol, String or Array of them, and the value)", answers: "the value (nil when unset); set! the value",
        also: %w[[]= set!], example: <<~RUBY
          player = args.state.new_entity(:player)
          player[:hp] = 3
          player.hp # => 3
          player.set!([:x, :y], 0)
          player[:y] # => 0
        RUBY
  entry "state", "entity.entity_id", "The entity's number, unique in the run (`entity_id=` changes it); `==` also answers true for that number. Entities made by new_entity also answer entity_type and created_at (the tick it was made at).",
        answers: "an Integer", also: %w[entity_id=], example: <<~RUBY
          enemy = args.state.new_entity(:enemy)
          enemy == enemy.entity_id # => true
          enemy.entity_type # => :enemy
        RUBY
  entry "state", "entity.attributes", "The entity's attributes as a Hash, without its id, type and creation ticks; `as_hash` is the whole table itself (changing it changes the entity), `merge(values)` a new Hash of the table with values added.",
        takes: "merge: a Hash", answers: "a Hash", also: %w[as_hash merge], example: <<~RUBY
          box = args.state.new_entity(:box, w: 10)
          box.attributes[:w] # => 10
          box.merge(h: 5)[:h] # => 5
        RUBY
  entry "state", "entity.clear!", "Forgets every attribute of the entity, its id included.", answers: "the entity", example: <<~RUBY
          scratch = args.state.new_entity(:scratch, value: 1)
          scratch.clear![:value] # => nil
        RUBY
  entry "state", "entity.created_at_elapsed", "Ticks since the entity was made (by Kernel.tick_count); `global_created_at_elapsed` counts every tick of the run, resets included. `new?` is true in the tick it was made (or the tick given), `old?` once more ticks than its `lifetime` attribute have passed.",
        takes: "new?: a tick (optional)", answers: "an Integer, nil for an entity not made by new_entity; new?/old? true or false",
        also: %w[global_created_at_elapsed new? old?], example: <<~RUBY
          spark = args.state.new_entity(:spark, lifetime: 30)
          spark.created_at_elapsed # => 0
          spark.new? # => true
          spark.old? # => false
        RUBY
  entry "state", "entity.new_entity(type, values)", "The same as args.state.new_entity, from any entity; `new_entity_strict(type, values)` makes an entity whose attributes are fixed to those it was made with (reading or setting another raises, naming it), which the engine draws faster.",
        takes: "a type Symbol, a Hash of values (optional), a block (optional)", answers: "the new entity",
        errors: "a strict entity raises RuntimeError for an attribute it was not made with", also: %w[new_entity_strict], example: <<~RUBY
          ghost = args.state.new_entity_strict(:ghost, x: 10, y: 20)
          ghost.x += 1
          ghost.x # => 11
        RUBY
  entry "state", "ghost.speed (an attribute it lacks)", "Reading or setting an attribute a strict entity was not made with raises, and says how to declare it.",
        errors: "RuntimeError naming the attribute", raises: "RuntimeError", example: <<~RUBY
          args.state.new_entity_strict(:ghost, x: 10).speed
        RUBY
  entry "state", "strict_entity.to_hash", "A strict entity's attributes and bookkeeping (entity_id, entity_type, created_at, ...) as a Hash; `as_hash` is the same, `attributes` is refused as an attribute name. It answers entity_id, entity_type, entity_name, created_at and global_created_at like other entities (each settable, as the loading of saved state needs), set!, [], []=, clear! (which keeps its id and type) and the elapsed and geometry calls.",
        answers: "a Hash", also: %w[as_hash [] []= set! clear! entity_id entity_id= entity_type entity_type= entity_name entity_name=
                                     created_at created_at= global_created_at global_created_at= created_at_elapsed global_created_at_elapsed] +
                                    geometry_calls,
        example: <<~RUBY
          ghost = args.state.new_entity_strict(:ghost, x: 10)
          ghost.to_hash[:x] # => 10
          ghost.entity_type # => :ghost
        RUBY
  entry "state", "entity.intersect_rect?(other)", "Every entity with x, y, w and h is a rect for the geometry calls, as a method: `intersect_rect?(other)`, `inside_rect?(outer)`, `scale_rect(percentage, anchor_x, anchor_y)`, `scale_rect_extended(...)`, `anchor_rect(anchor_x, anchor_y)`, `center_inside_rect(other)` (and `_x`, `_y`), `rect_center_point`, `rect_to_line`, `line_to_rect`, `angle_to(point)`, `angle_from(point)` and `point_inside_circle?(center, radius)`; the list calls `find_intersect_rect(rect, rects)`, `find_all_intersect_rect`, `find_collisions(rects)` and `find_intersect_rect_quad_tree(rect, tree)` take the same arguments as in Geometry.",
        takes: "as the same call of Geometry, without the first rect", answers: "as the same call of Geometry",
        errors: "`intersects_rect?` (with an s) and `angle_given_point` are former names that raise, naming what to use",
        also: geometry_calls,
        example: <<~RUBY
          wall = args.state.new_entity(:wall, x: 0, y: 0, w: 10, h: 10)
          wall.intersect_rect?({ x: 5, y: 5, w: 10, h: 10 }) # => true
          wall.rect_center_point # => { x: 5.0, y: 5.0 }
        RUBY
  entry "state", "entity.with_meta(object, meta)", "Notes attached to any object without changing it: `with_meta(object, meta)` attaches a Hash and answers the object, `meta(object)` reads it (nil without), `meta!(object)` reads it, making an empty one first.",
        takes: "an object, a Hash", answers: "the object; the Hash", also: %w[meta meta!], example: <<~RUBY
          shot = args.state.with_meta({ x: 1 }, { owner: :player })
          args.state.meta(shot)[:owner] # => :player
        RUBY

  entry "vectors", "Matrix.mat2(a, b, c, d)", "A matrix from its rows' numbers in order: `mat2` four, `mat3` nine, `mat4` sixteen; the rows are vectors under 0, 1, ... (`vec3(x, y, z)` and `vec4(x, y, z, w)` like vec2).",
        takes: "numbers", answers: "a Mat2 .. Mat4 (vec3, vec4: a Vec3, Vec4)", also: %w[mat3 mat4 vec3 vec4], example: <<~RUBY
          m = Matrix.mat2(1, 2, 3, 4)
          m[1] # => { x: 3, y: 4 }
          Matrix.vec3(1, 2, 3)[:z] # => 3
        RUBY
  entry "vectors", "Matrix.mul(a, b)", "Multiplies, folding left to right: a vector by a matrix of its size (applying it), two matrices, two vectors of a size (component by component), or numbers; anything else, a matrix followed by a vector or a number with a vector included, answers nil.",
        takes: "vectors, matrices or numbers", answers: "a new vector or matrix; nil when the values do not combine",
        example: <<~RUBY
          Matrix.mul(Matrix.vec2(1, 2), Matrix.mat2(2, 0, 0, 2)) # => { x: 2.0, y: 4.0 }
          Matrix.mul(2, Matrix.vec2(1, 2)) # => nil
          Matrix.mul(2, 3) # => 6.0
        RUBY
  entry "vectors", "Matrix.dot(a, b)", "The dot product of two vectors of the same size; `cross(a, b)` the cross product of two Vec3s.",
        takes: "two vectors", answers: "dot: a Float; cross: a Vec3; nil when the values do not combine", also: %w[cross], example: <<~RUBY
          Matrix.dot(Matrix.vec2(1, 2), Matrix.vec2(3, 4)) # => 11.0
          Matrix.cross(Matrix.vec3(1, 0, 0), Matrix.vec3(0, 1, 0)) # => { x: 0.0, y: 0.0, z: 1.0 }
        RUBY
  entry "vectors", "Matrix.normalize(v)", "The vector scaled to length 1; `normalize!(v)` changes v itself. `distance(a, b)` is the distance between two points given as vectors.",
        takes: "a vector (distance: two)", answers: "a new vector (normalize!: v); distance a Float", also: %w[normalize! distance], example: <<~RUBY
          Matrix.distance(Matrix.vec2(0, 0), Matrix.vec2(3, 4)) # => 5.0
          v = Matrix.vec2(3, 4)
          Matrix.normalize!(v)
          v[:x].round(2) # => 0.6
        RUBY
  entry "vectors", "Matrix.determinant(m)", "The determinant of a square matrix; `transpose(m)` swaps rows and columns; `inverse(m)` inverts a 2x2 matrix.",
        takes: "a matrix", answers: "determinant: a Float; transpose and inverse: a new matrix", errors: "inverse of a 3x3 or 4x4 matrix raises ArgumentError (not implemented)",
        also: %w[transpose inverse], example: <<~RUBY
          Matrix.determinant(Matrix.mat2(1, 2, 3, 4)) # => -2.0
          Matrix.transpose(Matrix.mat2(1, 2, 3, 4))[0] # => { x: 1.0, y: 3.0 }
          Matrix.inverse(Matrix.mat2(2, 0, 0, 2))[0] # => { x: 0.5, y: 0.0 }
        RUBY
  entry "vectors", "Vec2#+(other)", "On every vector and matrix (Vec2, Vec3, Vec4, Mat2, Mat3, Mat4) `a + b` is Matrix.add and `a * b` Matrix.mul; otherwise they are Hashes.",
        takes: "another vector or matrix", answers: "a new one, or nil when they do not combine",
        also: %w[* Vec3#+ Vec3#* Vec4#+ Vec4#* Mat2#+ Mat2#* Mat3#+ Mat3#* Mat4#+ Mat4#*], example: <<~RUBY
          Matrix.vec2(1, 2) + Matrix.vec2(1, 1) # => { x: 2.0, y: 3.0 }
          Matrix.vec2(1, 2) * Matrix.mat2(1, 0, 0, 1) # => { x: 1.0, y: 2.0 }
        RUBY

  entry "http", "req.uri", "What a request of `args.inputs.http_requests` asked for: `uri` the path with its query, `method` (\"GET\", \"POST\", ...), `address` the client's address, `id` a text naming the request in logs.",
        answers: "Strings", also: %w[method address id], example: <<~RUBY
          args.inputs.http_requests.each { |req| puts [req.method, req.uri, "from", req.address, req.id].join(" ") }
        RUBY
  entry "http", "req.header(name)", "One header of the request, whatever letter case the client used; `headers` is all of them as a Hash of Strings.",
        takes: "a header name", answers: "a String, or nil when it was not sent", also: %w[headers], example: <<~RUBY
          args.inputs.http_requests.each { |req| req.respond(401, "", {}) unless req.header("authorization") }
        RUBY
  entry "http", "req.body", "The request's body, with the separator and Content-Disposition lines of a multipart form left out; `raw_body` is the body as it came.",
        answers: "a String, or nil without a body", also: %w[raw_body], example: <<~RUBY
          args.inputs.http_requests.each { |req| args.state.posted = $zif.parse_json(req.body) if req.method == "POST" }
        RUBY
  entry "http", "req.answered?", "True once the request was answered (by respond or reject); `reject` answers 400 with a short text.",
        answers: "true or false; reject as respond", also: %w[reject], example: <<~RUBY
          args.inputs.http_requests.each { |req| req.reject unless req.answered? || req.uri.start_with?("/game/") }
        RUBY
  entry "http", "progress[:complete]", "The progress Hash an http_get (or head, post, put) answers, kept up to date while the game ticks: `complete` turns true at the end; `http_response_code` is then the status (-1 when the request failed or was cancelled, 0 until then), `response_data` the body and `response_headers` a Hash of the headers; `request_written`/`request_total` and `response_read`/`response_total` count bytes. Setting `cancel` to true ends the request as failed.",
        answers: "the values named", also: %w[http_response_code response_data response_headers request_written request_total response_read
                                               response_total cancel], example: <<~RUBY
          progress = $zif.http_get("http://127.0.0.1:9/scores")
          done = progress && progress[:complete] && progress[:http_response_code] == 200
          progress[:cancel] = true if args.inputs.keyboard.key_down.escape
        RUBY

  entry "recording", "$recording.cancel", "Ends a recording without saving it.", example: <<~RUBY
          $recording.cancel if args.inputs.keyboard.key_down.c && $recording.is_recording?
        RUBY
  entry "recording", "$recording.is_replaying?", "True while a replay plays; `replay_loading?` while a long replay file is still being read before it starts.",
        answers: "true or false", also: %w[replay_loading?], example: <<~RUBY
          $recording.is_replaying? # => false
        RUBY
  entry "recording", "$recording.start_replay(file, speed: 1)", "The same as $replay.start (`stop_replay` as $replay.stop); `replay_next_tick(file, speed: 1)` starts it at the start of the next tick instead.",
        takes: "a file name, speed: 1 to 60 steps per frame", answers: "true when it started or is loading; false or nil when it could not (the log says why)",
        errors: "a damaged file raises ZIF::ReplayFile::Error naming the line", also: %w[stop_replay replay_next_tick], example: <<~RUBY
          $recording.replay_next_tick("replay.txt", speed: 4) if args.inputs.keyboard.key_down.p
        RUBY
  entry "recording", "$recording.on_replay_tick(&block)", "A block called with args at the start of every tick while a replay plays (to draw a marker, say); `on_recording_tick` likewise while recording, `on_replay_completed_successfully` once when a replay ends with every state matching its recording.",
        takes: "a block", answers: "the block", also: %w[on_recording_tick on_replay_completed_successfully], example: <<~RUBY
          $recording.on_replay_tick { |a| a.outputs.debug << { x: 10, y: 700, text: "REPLAY" } }
        RUBY
  entry "recording", "$recording.replay_completed_successfully?", "True after a replay reached its end with every recorded state matching; `replay_reached_end?` while its last tick has run, `states_verified` counts the states that matched, `replay_divergence` is the first that did not ({ tick:, lines: }, nil while all match).",
        answers: "true or false; an Integer; a Hash or nil", also: %w[replay_reached_end? states_verified replay_divergence], example: <<~RUBY
          $recording.replay_completed_successfully? # => false
          $recording.states_verified # => 0
        RUBY
  entry "recording", "$recording.replay_started_at", "When recordings and replays began and ended, as Kernel.global_tick_count: `replay_started_at`, `replay_stopped_at`, `replay_completed_at`, `recording_stopped_at`; each `..._recently_...?` is true within five ticks of that moment, and `clear_replay_stopped_at!` forgets when a replay stopped, so a new one may start at once.",
        answers: "an Integer or nil; true or false", also: %w[replay_stopped_at replay_completed_at recording_stopped_at recording_recently_completed?
                                                            replay_recently_started? replay_recently_stopped? replay_recently_completed? clear_replay_stopped_at!],
        example: <<~RUBY
          $recording.replay_started_at # => nil
          $recording.replay_recently_stopped? # => false
        RUBY
  entry "recording", "$recording.seed_number", "The random seed of the last recording or replay; `replay_file_name` the replay's file, `replay_whereabouts` how far the replay got (a sentence, nil when none plays), `replay_load_error` what was wrong with a long replay file found damaged while loading.",
        answers: "an Integer, Strings, an exception or nil", also: %w[replay_file_name replay_whereabouts replay_load_error], example: <<~RUBY
          $recording.replay_whereabouts # => nil
        RUBY
end
