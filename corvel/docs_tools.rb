# Reference entries: geometry, layout, easing, vectors and matrices, JSON and XML, files.
ZIF::Docs.module_eval do
  rect = "rects: Hashes or objects with x, y, w, h (anchor_x, anchor_y optional) or Arrays [x, y, w, h]"
  invalid = "a rect whose x, y, w or h is not a number raises ArgumentError naming both rects"

  entry "geometry", "Geometry.intersect_rect?(a, b)", "True when two rects overlap by more than the tolerance (0.1) on both axes; rects that only touch do not. Runs natively. Every rect and point also answers it as a method: `player.intersect_rect?(enemy)`.",
        takes: "#{rect}; tolerance (optional, 0.1)", answers: "true or false", errors: invalid, example: <<~RUBY
          player = { x: 0, y: 0, w: 10, h: 10 }
          enemy = { x: 5, y: 5, w: 10, h: 10 }
          hit = Geometry.intersect_rect?(player, enemy) # => true
        RUBY
  entry "geometry", "Geometry.intersect_rect?(1, 2)", "Arguments that are not rects are refused with an explanation.",
        errors: invalid, raises: "ArgumentError", example: <<~RUBY
          Geometry.intersect_rect?(1, 2)
        RUBY
  entry "geometry", "Geometry.find_intersect_rect(rect, rects)", "The first of many rects that a rect overlaps (native); `find_all_intersect_rect` answers all of them, in order.",
        takes: "a rect, an Array of rects, tolerance (optional, 0.1)", answers: "the first rect, or nil (find_all: an Array)", errors: invalid,
        also: %w[find_all_intersect_rect], example: <<~RUBY
          walls = [{ x: 0, y: 0, w: 10, h: 100 }, { x: 50, y: 0, w: 10, h: 100 }]
          Geometry.find_intersect_rect({ x: 52, y: 10, w: 4, h: 4 }, walls) # => walls[1]
          Geometry.find_all_intersect_rect({ x: 0, y: 0, w: 100, h: 4 }, walls).length # => 2
        RUBY
  entry "geometry", "Geometry.find_collisions(rects)", "Every rect of a list that overlaps another of the same list (edges touching count), found with a quad tree in one native call; fast for hundreds of rects.",
        takes: "an Array of rects (Hashes read by their x, y, w, h methods or keys)", answers: "a Hash from each colliding rect to the first rect it collides with (empty for nil)",
        example: <<~RUBY
          a = { x: 0, y: 0, w: 10, h: 10 }
          b = { x: 5, y: 5, w: 10, h: 10 }
          c = { x: 100, y: 100, w: 1, h: 1 }
          Geometry.find_collisions([a, b, c]) # => { a => b, b => a }
        RUBY
  entry "geometry", "Geometry.quad_tree_create(rects)", "A quad tree of many rects that stay where they are (walls, tiles), so `find_intersect_rect_quad_tree` finds the one a moving rect hits without testing them all. Also `create_quad_tree`; `quad_tree_bounding_box(rects)` is the box around them all and `quad_tree_insert_rect(node, rect)` adds one more.",
        takes: "an Array of rects", answers: "the tree: a Hash { bounding_box:, rects:, top_left:, top_right:, bottom_left:, bottom_right: }",
        also: %w[create_quad_tree quad_tree_bounding_box quad_tree_insert_rect], example: <<~RUBY
          tiles = (0...20).map { |i| { x: i * 32, y: 0, w: 32, h: 32 } }
          tree = Geometry.quad_tree_create(tiles)
          Geometry.quad_tree_bounding_box(tiles) # => { x: 0, y: 0, w: 640, h: 32 }
        RUBY
  entry "geometry", "Geometry.find_intersect_rect_quad_tree(rect, tree)", "The first rect in a quad tree that a rect overlaps (native).",
        takes: "a rect, a tree from quad_tree_create, tolerance (optional, 0.1)", answers: "a rect or nil", errors: invalid, example: <<~RUBY
          tree = Geometry.quad_tree_create([{ x: 0, y: 0, w: 32, h: 32 }, { x: 64, y: 0, w: 32, h: 32 }])
          Geometry.find_intersect_rect_quad_tree({ x: 70, y: 10, w: 4, h: 4 }, tree) # => { x: 64, y: 0, w: 32, h: 32 }
        RUBY
  entry "geometry", "Geometry.inside_rect?(inner, outer)", "True when one rect lies wholly inside another.",
        takes: "two rects, tolerance (optional, 0.0)", answers: "true or false; nil when either is nil", example: <<~RUBY
          arena = { x: 0, y: 0, w: 1280, h: 720 }
          Geometry.inside_rect?({ x: 10, y: 10, w: 5, h: 5 }, arena) # => true
        RUBY
  entry "geometry", "Geometry.distance(a, b)", "The distance between two points.", takes: "two points (x, y)", answers: "a Float",
        example: <<~RUBY
          Geometry.distance({ x: 0, y: 0 }, { x: 3, y: 4 }) # => 5.0
        RUBY
  entry "geometry", "Geometry.angle_to(from, to)", "The angle in degrees from one point towards another; `angle_from(from, to)` is the angle back.",
        takes: "two points", answers: "degrees in 0...360", also: %w[angle_from], example: <<~RUBY
          ship = { x: 0, y: 0 }
          Geometry.angle_to(ship, { x: 0, y: 10 }) # => 90.0
        RUBY
  entry "geometry", "Geometry.point_inside_circle?(point, centre, radius)", "True when a point lies in a circle.",
        takes: "a point, the centre point, the radius", answers: "true or false", example: <<~RUBY
          Geometry.point_inside_circle?({ x: 1, y: 1 }, { x: 0, y: 0 }, 50) # => true
        RUBY
  entry "geometry", "Geometry.rotate_point(point, angle, around)", "A point turned by an angle in degrees about another point (the origin when none is given).",
        takes: "a point, degrees, a point (optional)", answers: "the point with the new x and y", example: <<~RUBY
          Geometry.rotate_point({ x: 10, y: 0 }, 90, { x: 0, y: 0 })
        RUBY
  entry "geometry", "Geometry.scale_rect(rect, percentage)", "A rect grown or shrunk about its anchors (0, 0 unless given); `scale_rect_extended(rect, percentage_x:, percentage_y:, anchor_x:, anchor_y:)` scales the axes apart.",
        takes: "a rect, a factor, anchor_x and anchor_y (optional)", answers: "the scaled rect (same kind as given)", errors: "a rect that cannot be scaled raises naming it",
        also: %w[scale_rect_extended], example: <<~RUBY
          Geometry.scale_rect({ x: 0, y: 0, w: 100, h: 50 }, 1.1, 0.5, 0.5)
        RUBY
  entry "geometry", "Geometry.center_inside_rect(rect, other)", "The rect moved to the centre of another; `center_inside_rect_x` and `_y` centre along one axis only.",
        takes: "two rects", answers: "a moved copy of rect", also: %w[center_inside_rect_x center_inside_rect_y], example: <<~RUBY
          dialog = { x: 0, y: 0, w: 400, h: 200 }
          Geometry.center_inside_rect(dialog, args.grid.rect) # => { x: 440.0, y: 260.0, w: 400, h: 200 }
        RUBY
  entry "geometry", "Geometry.line_intersect(a, b)", "The point where two lines (x, y, x2, y2), extended without end, cross.",
        takes: "two lines; replace_infinity: (optional)", answers: "{ x:, y: }, or nil for parallel lines", example: <<~RUBY
          ray = { x: 0, y: 0, x2: 10, y2: 10 }
          wall = { x: 0, y: 10, x2: 10, y2: 0 }
          Geometry.line_intersect(ray, wall) # => { x: 5.0, y: 5.0 }
        RUBY
  entry "geometry", "Geometry.line_slope(line)", "The slope of a line; `line_y_intercept` where it crosses x = 0, `line_rise_run` its unit direction, `angle_between_lines(a, b)` the angle between two.",
        takes: "a line; replace_infinity: a number to answer for a vertical line", answers: "a number, or nil for a vertical line",
        errors: "a line of zero length raises RuntimeError", also: %w[line_y_intercept line_rise_run angle_between_lines], example: <<~RUBY
          Geometry.line_slope({ x: 0, y: 0, x2: 2, y2: 1 }) # => 0.5
        RUBY
  entry "geometry", "Geometry.ray_test(point, line)", "Which side of a line a point lies on.", takes: "a point, a line",
        answers: ":left, :right or :on", example: <<~RUBY
          Geometry.ray_test({ x: 0, y: 5 }, { x: 0, y: 0, x2: 10, y2: 0 }) # => :left
        RUBY
  entry "geometry", "Geometry.line_rect(line)", "The rect a line spans (also `line_to_rect`); `rect_to_line(rect)` the line from a rect's bottom left to its top right; `rect_center_point(rect)` its centre; `shift_line(line, x, y)` a moved copy.",
        takes: "a line (min_w:, min_h: optional) or a rect", answers: "a Hash", also: %w[line_to_rect rect_to_line rect_center_point shift_line],
        example: <<~RUBY
          Geometry.line_rect({ x: 0, y: 0, x2: 10, y2: 5 }) # => { x: 0, y: 0, w: 10, h: 5 }
          Geometry.rect_center_point({ x: 0, y: 0, w: 10, h: 10 }) # => { x: 5.0, y: 5.0 }
        RUBY
  entry "geometry", "Geometry.cubic_bezier(t, a, b, c, d)", "A point of a cubic Bézier curve along one axis.", takes: "t in 0..1 and four control values",
        answers: "a Numeric", example: <<~RUBY
          Geometry.cubic_bezier(0.5, 0, 0, 1, 1) # => 0.5
        RUBY
  entry "geometry", "Geometry.to_square(size, x, y)", "Deprecated: a square [x, y, size, size] anchored at its centre; `intersects_rect?` is an old name that raises, pointing to `intersect_rect?`.",
        takes: "size, x, y, anchor_x (0.5), anchor_y", answers: "an Array", also: %w[intersects_rect?], example: <<~RUBY
          Geometry.to_square(10, 100, 100)
        RUBY

  entry "layout", "args.layout.rect(row:, col:, w:, h:)", "The rect of a block of cells: 24 columns by 12 rows in landscape (12 by 24 in portrait), row 0 at the top; `row_from_bottom:`, `col_from_right:`, `dx:`, `dy:` and `include_row_gutter:`/`include_col_gutter:` adjust it.",
        takes: "a Hash (or several, merged)", answers: "{ x:, y:, w:, h:, center: }", example: <<~RUBY
          args.outputs.solids << args.layout.rect(row: 0, col: 0, w: 4, h: 2).merge(r: 60, g: 60, b: 90)
        RUBY
  entry "layout", "args.layout.rect_group(row:, col:, drow:, dcol:, group:)", "Rects for a list of items laid out one after another (drow rows or dcol columns apart), each item merged in; `calc_row_offset(count:, h:)` and `calc_col_offset(count:, w:)` centre such a group.",
        takes: "a Hash with group: (an Array of Hashes) and the rect options", answers: "an Array of Hashes", also: %w[calc_row_offset calc_col_offset],
        example: <<~RUBY
          args.outputs.labels << args.layout.rect_group(row: 2, col: 2, drow: 1, w: 4, h: 1, group: [{ text: "Play" }, { text: "Quit" }])
        RUBY
  entry "layout", "args.layout.point(row:, col:)", "The bottom-left point of a cell (`row_anchor:`/`col_anchor:` move it within the cell); `rect_center(reference, target)` centres a reference-sized rect on target.",
        takes: "a Hash", answers: "{ x:, y:, w:, h: }", also: %w[rect_center], example: <<~RUBY
          args.layout.point(row: 1, col: 1)
        RUBY
  entry "layout", "args.layout.row(n)", "The y of a row (`row_from_bottom(n)` counts from the bottom); `col(n)`, `col_from_right(n)` the x of a column; `w(n)`, `h(n)` the size of n cells.",
        takes: "a cell count", answers: "a number", also: %w[row_from_bottom col col_from_right w h], example: <<~RUBY
          args.layout.col(2)
        RUBY
  entry "layout", "args.layout.row_count", "The grid's shape: `row_count`, `col_count`, `row_max_index`, `col_max_index`, `cell_size`, `cell_width`, `cell_height`, `gutter` and the outer gutters (`gutter_left`, `gutter_right`, `gutter_top`, `gutter_bottom`, `gutter_width`, `gutter_height`, `outer_gutter`), `orientation`, `ratio_w`, `ratio_h`.",
        answers: "numbers (orientation: :landscape or :portrait)",
        also: %w[col_count row_max_index col_max_index cell_size cell_width cell_height gutter gutter_left gutter_right gutter_top gutter_bottom gutter_width gutter_height outer_gutter orientation ratio_w ratio_h],
        example: <<~RUBY
          args.layout.row_count # => 12
        RUBY
  entry "layout", "args.layout.logical_rect", "The whole canvas as a rect; `safe_rect` the part inside the outer gutters, `control_rect` a rect for on-screen controls, `rect_defaults` the options `rect` starts from.",
        answers: "{ x:, y:, w:, h: }", also: %w[safe_rect control_rect rect_defaults], example: <<~RUBY
          args.layout.logical_rect # => { x: 0, y: 0, w: 1280, h: 720 }
        RUBY
  entry "layout", "args.layout.font_size_med", "Label sizes that fit the cells: `font_size_xs`, `font_size_sm`, `font_size_med`, `font_size_lg`, `font_size_xl`, `font_size` and `font_size_cell`; `font_px_to_pt`, `font_pt_to_px` and `font_relative_size_enum` convert.",
        answers: "a size_enum number", also: %w[font_size_xs font_size_sm font_size_lg font_size_xl font_size font_size_cell font_px_to_pt font_pt_to_px font_relative_size_enum],
        example: <<~RUBY
          args.outputs.labels << { x: 10, y: 200, text: "Menu", size_enum: args.layout.font_size_med }
        RUBY
  entry "layout", "args.layout.debug_primitives", "Borders and labels that show every cell, for finding rows and columns; `reset` forgets the cached grid.",
        takes: "r:, g:, b:, a: (optional)", answers: "an Array of primitives", also: %w[reset], example: <<~RUBY
          args.outputs.debug << args.layout.debug_primitives if args.inputs.keyboard.key_held.g
        RUBY

  entry "easing", "args.easing.ease(start_tick, current_tick, duration, *definitions)", "Progress from 0 to 1 over a span of ticks, shaped by the named functions in turn: :identity, :flip, :quad, :cube, :quart, :quint, :smooth_start_quad .. :smooth_start_quint, :smooth_stop_quad .. :smooth_stop_quint, or lambdas. `ease_extended` takes an end tick instead of a duration; `initial_value`, `final_value` and `exec_definition` are its parts.",
        takes: "ticks, a duration and definitions", answers: "a Float from 0 to 1 (before the start 0, after the end 1)",
        also: %w[ease_extended initial_value final_value exec_definition identity flip quad cube quart quint smooth_start_quad smooth_start_cube smooth_start_quart smooth_start_quint smooth_stop_quad smooth_stop_cube smooth_stop_quart smooth_stop_quint],
        example: <<~RUBY
          progress = args.easing.ease(0, args.tick_count, 60, :smooth_stop_quad)
          args.outputs.solids << { x: 100 + 500 * progress, y: 300, w: 20, h: 20 }
          args.easing.quad(0.5) # => 0.25
        RUBY
  entry "easing", "args.easing.ease_spline(start_tick, current_tick, duration, spline)", "Like ease, along a spline of cubic Bézier segments [[a, b, c, d], ...]; `ease_spline_extended` takes an end tick.",
        takes: "ticks, a duration and the spline", answers: "a Float", also: %w[ease_spline_extended], example: <<~RUBY
          args.easing.ease_spline(0, 30, 60, [[0, 0.25, 0.75, 1.0]]) # => 0.5
        RUBY

  entry "vectors", "Matrix.vec2(x, y)", "Vectors and matrices: `vec2` .. `vec4` and `mat2` .. `mat4` (rows in order) are Hashes of the classes Vec2 .. Mat4. `include MatrixFunctions` gives a class the same functions without `Matrix.`.",
        takes: "numbers (matrices: the rows' numbers in order)", answers: "a Vec2 .. Mat4", example: <<~RUBY
          v = Matrix.vec2(1, 2) # => { x: 1.0, y: 2.0 }
          turn = Matrix.mat2(0, -1, 1, 0) # rows (0, -1) and (1, 0)
          Matrix.mul(v, turn)
        RUBY
  entry "vectors", "Matrix.add(a, b)", "`add`, `mul`, `dot`, `cross`, `normalize` (and `normalize!` in place), `distance`, `determinant`, `inverse` (2x2) and `transpose` compute in single precision. `a + b` and `a * b` are add and mul. `mul(vector, matrix)` applies the matrix; 3x3 and 4x4 products apply the left one first.",
        takes: "vectors or matrices of the same size (mul: see Matrix.mul)", answers: "a new vector or matrix, a Float, or nil when the values do not combine",
        example: <<~RUBY
          Matrix.add(Matrix.vec2(1, 2), Matrix.vec2(3, 4)) # => { x: 4.0, y: 6.0 }
          Matrix.dot(Matrix.vec2(1, 0), Matrix.vec2(0, 1)) # => 0.0
        RUBY
  entry "vectors", "vec2(1, 2) * 3", "Multiplying a vector by a plain number with `*` (or `Matrix.mul`, either way round) does not scale it: the values do not combine, so it answers nil. Scale with a scaling matrix instead.",
        answers: "nil", example: <<~RUBY
          Matrix.vec2(1, 2) * 3 # => nil
          Matrix.mul(Matrix.vec2(1, 2), Matrix.mat2(3, 0, 0, 3)) # => { x: 3.0, y: 6.0 }
        RUBY

  entry "data", "$zif.parse_json(text)", "Parses JSON: objects become Hashes with String keys in document order, arrays Arrays, whole numbers below 2^53 Integers, other numbers Floats. `parse_json_file(path)` reads the file first (through the game's search path).",
        takes: "a String (or a path)", answers: "the value, or nil when the text is not JSON or nests deeper than 1,000", also: %w[parse_json_file], example: <<~RUBY
          $zif.parse_json('{"name": "Ada", "lives": 3}') # => { "name" => "Ada", "lives" => 3 }
        RUBY
  entry "data", "$zif.parse_xml(text, strip = true)", "Parses XML into a tree of Hashes: `{ type: :element, name:, attributes:, children: }`, `{ type: :content, data: }` and `{ type: :pi, name:, data: }` under a root whose name is nil. Attribute keys are Strings, not Symbols. strip drops whitespace-only text. `parse_xml_file(path, strip = true)` reads the file first.",
        takes: "a String (or a path), strip (optional)", answers: "the root Hash, or nil for text that is not XML, declares entities or nests deeper than about 4,000",
        also: %w[parse_xml_file], example: <<~RUBY
          root = $zif.parse_xml('<level name="one"><enemy hp="3"/></level>')
          level = root[:children][0]
          level[:attributes]["name"] # => "one" # a String key
        RUBY

  entry "files", "$zif.read_file(path)", "A file's text, found through the search path: in a shipped game the per-user data directory first, then the game directory, then the installation directory.",
        takes: "a relative path (no .., no backslash)", answers: "a String, or nil when there is no such file", errors: "a path that is not allowed raises naming it",
        example: <<~RUBY
          text = $zif.read_file("data/level1.txt")
        RUBY
  entry "files", "$zif.write_file(path, text)", "Writes text to a file in the game directory while developing, in the per-user data directory in a shipped game; missing folders are made, and the old file is replaced whole. `append_file` adds to the end instead.",
        takes: "a relative path and a String", answers: "true, or false when the file could not be written", errors: "a path that is not allowed raises naming it",
        also: %w[append_file], example: <<~RUBY
          $zif.write_file("notes.txt", "first line\\n")
          $zif.append_file("notes.txt", "won\\n")
        RUBY
  entry "files", "$zif.write_file_root(path, text)", "Writes text to a file in the installation directory while developing (beside the engine, outside the game's own files: saves that must not ship with the game), in the per-user data directory in a shipped game. `append_file_root` adds to the end.",
        takes: "a relative path and a String", answers: "true or false", errors: "a path that is not allowed raises naming it",
        also: %w[append_file_root], example: <<~RUBY
          $zif.write_file_root("highscore.txt", 10.to_s)
        RUBY
  entry "files", "$zif.list_files(dir)", "The names of the files and folders in a directory of the game directory (the per-user data directory in a shipped game), sorted.",
        takes: "a relative directory, \"\" for the top", answers: "an Array of names, empty when there is no such directory", example: <<~RUBY
          $zif.list_files("app") # => ["main.rb"]
        RUBY
  entry "files", "$zif.delete_file(path)", "Removes a file from the game directory (the per-user data directory in a shipped game); `delete_file_if_exist` does nothing for a missing one.",
        takes: "a relative path", answers: "true", errors: "a missing file or one that cannot be removed raises with the reason",
        also: %w[delete_file_if_exist delete_file_if_exist?], example: <<~RUBY
          $zif.write_file("old.txt", "x")
          $zif.delete_file("old.txt")
          $zif.delete_file_if_exist("old.txt")
        RUBY
  entry "files", "$zif.stat_file(path)", "Size, modification time and kind of a file found through the search path.", takes: "a relative path",
        answers: "{ path:, file_size:, mod_time:, create_time:, file_type: } or nil", example: <<~RUBY
          $zif.stat_file("app/main.rb")
        RUBY
  entry "files", "$zif.get_game_dir", "The game directory as a path (the per-user data directory in a shipped game); `get_base_dir` the installation directory.",
        answers: "a String", also: %w[get_base_dir], example: <<~RUBY
          $zif.get_game_dir
        RUBY
end
