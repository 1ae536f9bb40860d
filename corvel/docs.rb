module ZIF
  # The engine's built-in documentation: a short description and an example for every
  # public script API, answered by `docs` in the console and written out as one
  # Markdown file by `quartzvale --docs`.
  module Docs
    Entry = Struct.new(:section, :name, :description, :example)

    SECTIONS = %w[args outputs inputs state geometry audio $zif wizards].freeze

    # section, name, description, example
    ENTRIES = [
      ["args", "args", "Everything a tick needs, handed to `tick(args)` each frame (60 per second).", "def tick(args)\n  args.outputs.labels << { x: 10, y: 710, text: \"Hello\" }\nend"],
      ["args", "args.tick_count", "The number of ticks since the game started (0 on the first).", "args.outputs.labels << { x: 10, y: 30, text: \"tick \#{args.tick_count}\" }"],
      ["args", "args.grid", "The logical screen: 1280x720, origin at the bottom left.", "args.grid.w # => 1280"],
      ["args", "args.render_target(name)", "An off-screen canvas drawn later as a sprite with `path: name`.", "rt = args.render_target(:sky)\nrt.w = 16\nrt.h = 720\nargs.outputs.sprites << { x: 0, y: 0, w: 1280, h: 720, path: :sky }"],
      ["args", "args.geometry", "The geometry helpers (see the geometry section).", "args.geometry.distance({ x: 0, y: 0 }, { x: 3, y: 4 }) # => 5.0"],
      ["args", "args.easing", "Easing functions from 0 to 1 over a span of ticks.", "args.easing.ease(start_tick, args.tick_count, 60, :smooth_stop_quad)"],
      ["args", "args.layout", "A 24 by 12 grid of cells for laying out menus.", "args.layout.rect(row: 0, col: 0, w: 4, h: 2)"],
      ["args", "args.wizards", "Tools for shipping the game (see the wizards section).", "args.wizards.package"],
      ["outputs", "args.outputs.sprites", "Images drawn this frame, in order: x, y, w, h, path, and optionally angle, a (alpha), r, g, b, flip_horizontally, anchor_x, anchor_y, source_x/y/w/h.", "args.outputs.sprites << { x: 100, y: 100, w: 64, h: 64, path: \"sprites/ship.png\", angle: 45 }"],
      ["outputs", "args.outputs.solids", "Filled rectangles: x, y, w, h, r, g, b, a. Drawn before sprites, so a sprite covers them.", "args.outputs.solids << { x: 0, y: 0, w: 100, h: 50, r: 255, g: 0, b: 0 }"],
      ["outputs", "args.outputs.borders", "Rectangle outlines: x, y, w, h, r, g, b, a.", "args.outputs.borders << { x: 10, y: 10, w: 200, h: 40, r: 255, g: 255, b: 255 }"],
      ["outputs", "args.outputs.lines", "Lines from x, y to x2, y2 with r, g, b, a.", "args.outputs.lines << { x: 0, y: 0, x2: 1280, y2: 720, r: 255 }"],
      ["outputs", "args.outputs.labels", "Text: x, y, text, size_enum (or size_px), alignment_enum (0 left, 1 centre, 2 right), r, g, b, a, font.", "args.outputs.labels << { x: 640, y: 360, text: \"Game Over\", size_enum: 10, alignment_enum: 1 }"],
      ["outputs", "args.outputs.primitives", "Any mix of the above, told apart by `primitive_marker` (:sprite, :solid, :label, :border, :line), drawn in push order after solids and sprites (before labels, lines and borders): the place for a HUD panel over the scene.", "args.outputs.primitives << { x: 0, y: 680, w: 1280, h: 40, r: 0, g: 0, b: 0, a: 160, primitive_marker: :solid }"],
      ["outputs", "args.outputs.background_color", "The colour the frame is cleared to, as [r, g, b].", "args.outputs.background_color = [12, 14, 40]"],
      ["outputs", "args.outputs[name]", "A render target by name, the same as `args.render_target(name)`; `transient!` skips keeping it between frames. Each frame it starts transparent (or in its `background_color`); drawn as a sprite it shows what its contents would show drawn straight onto the screen, translucent ones included.", "args.outputs[:map].solids << { x: 0, y: 0, w: 8, h: 8, r: 255 }"],
      ["outputs", "args.outputs.debug", "Primitives drawn only in development builds, above everything.", "args.outputs.debug << { x: 10, y: 20, text: \"ship at \#{ship.x}\" }"],
      ["inputs", "args.inputs.left_right", "-1, 0 or 1 from the arrow keys, WASD or the first controller's stick and d-pad.", "player.x += args.inputs.left_right * 5"],
      ["inputs", "args.inputs.up_down", "-1, 0 or 1 from up/down, W/S or the first controller.", "player.y += args.inputs.up_down * 5"],
      ["inputs", "args.inputs.keyboard", "The keyboard. `key_down.space` is true on the tick a key went down, `key_held` while held, `key_up` on release.", "jump! if args.inputs.keyboard.key_down.space"],
      ["inputs", "args.inputs.mouse", "The mouse: x, y, click (a point or nil on the tick of a click), button_left, wheel.", "args.outputs.sprites << { x: args.inputs.mouse.x, y: args.inputs.mouse.y, w: 8, h: 8, path: \"sprites/star.png\" }"],
      ["inputs", "args.inputs.controller_one", "The first game controller: key_down.a, key_held.start, left_analog_x_perc, and the rest of its keys.", "restart! if args.inputs.controller_one.key_down.start"],
      ["inputs", "args.inputs.click", "The point of this tick's mouse click or touch, or nil.", "fire_at(args.inputs.click) if args.inputs.click"],
      ["inputs", "args.inputs.text", "Characters typed this tick, as an Array of Strings.", "name += args.inputs.text.join"],
      ["state", "args.state", "The game's memory, kept across ticks and hot reloads. Any name can be set, also one Ruby or the engine uses elsewhere (log, puts, format); unset names answer nil. The names of an entity's own methods (to_s, as_hash, class, ...) are refused.", "args.state.score ||= 0\nargs.state.score += 1"],
      ["state", "$zif.serialize_state(file, state)", "Saves a state (or part of one) as text into the write directory.", "$zif.serialize_state(\"save.txt\", args.state)"],
      ["state", "$zif.deserialize_state(file)", "Reads back what serialize_state wrote; nil when there is no such file.", "saved = $zif.deserialize_state(\"save.txt\")"],
      ["state", "$zif.reset", "Starts the game over with an empty state.", "$zif.reset if args.inputs.keyboard.key_down.r"],
      ["geometry", "Geometry.intersect_rect?(a, b)", "True when two rects (Hashes with x, y, w, h) overlap.", "hit = Geometry.intersect_rect?(player, enemy)"],
      ["geometry", "Geometry.inside_rect?(inner, outer)", "True when one rect lies wholly inside another.", "Geometry.inside_rect?(player, arena)"],
      ["geometry", "Geometry.distance(a, b)", "The distance between two points.", "Geometry.distance({ x: 0, y: 0 }, { x: 3, y: 4 }) # => 5.0"],
      ["geometry", "Geometry.angle_to(from, to)", "The angle in degrees from one point towards another.", "ship.angle = Geometry.angle_to(ship, target)"],
      ["geometry", "Geometry.point_inside_circle?(point, centre, radius)", "True when a point lies in a circle.", "Geometry.point_inside_circle?(mouse, planet, 50)"],
      ["geometry", "Geometry.rotate_point(point, angle, around)", "A point turned by an angle in degrees about another point.", "Geometry.rotate_point({ x: 10, y: 0 }, 90, { x: 0, y: 0 })"],
      ["geometry", "Geometry.scale_rect(rect, percentage)", "A rect grown or shrunk about its anchor.", "Geometry.scale_rect(button, 1.1)"],
      ["geometry", "Geometry.center_inside_rect(rect, other)", "The rect moved to the centre of another.", "Geometry.center_inside_rect(dialog, args.grid.rect)"],
      ["geometry", "Geometry.line_intersect(a, b)", "The point where two lines (x, y, x2, y2) cross.", "Geometry.line_intersect(ray, wall)"],
      ["audio", "args.audio", "Sounds by a key of your choosing: an entry starts its sound (input, gain, pitch, looping, paused); a finished sound removes its own entry; deleting an entry stops it.", "args.audio[:music] ||= { input: \"sounds/music.ogg\", looping: true, gain: 0.5 }\nargs.audio[:blip] = { input: \"sounds/blip.wav\" }"],
      ["audio", "args.outputs.sounds", "One-shot sounds: each pushed path plays once.", "args.outputs.sounds << \"sounds/blip.wav\""],
      ["$zif", "$zif.read_file(path)", "A file's text from the game or write directory, or nil.", "text = $zif.read_file(\"data/level1.txt\")"],
      ["$zif", "$zif.write_file(path, text)", "Writes text to a file in the game's directory while developing (the per-user data directory in a shipped game).", "$zif.write_file(\"notes.txt\", notes)"],
      ["$zif", "$zif.write_file_root(path, text)", "Writes text to a file in the engine's write directory, outside the game's own files: saves that must not ship with the game (the per-user data directory in a shipped game).", "$zif.write_file_root(\"highscore.txt\", score.to_s)"],
      ["$zif", "$zif.append_file(path, text)", "Adds text to the end of a file in the write directory.", "$zif.append_file(\"log.txt\", \"won\\n\")"],
      ["$zif", "$zif.list_files(dir)", "The names of the files in a directory.", "$zif.list_files(\"sprites\")"],
      ["$zif", "$zif.delete_file(path)", "Removes a file from the write directory.", "$zif.delete_file(\"save.txt\")"],
      ["$zif", "$zif.stat_file(path)", "Size and modification time of a file, or nil.", "$zif.stat_file(\"save.txt\")"],
      ["$zif", "$zif.production?", "True in a packaged game: no console, no hot reload, no dev server.", "show_debug_overlay unless $zif.production?"],
      ["$zif", "$zif.platform?(name)", "True when running on the named platform (:linux, :desktop, ...).", "$zif.platform?(:linux)"],
      ["$zif", "$zif.notify!(message)", "A short message shown at the bottom of the screen in development.", "$zif.notify!(\"Level saved\")"],
      ["$zif", "$zif.set_rng(seed)", "Seeds the random number generator, for repeatable runs.", "$zif.set_rng(42)"],
      ["$zif", "$zif.get_game_dir", "The game's directory (the write directory in a shipped game).", "$zif.get_game_dir"],
      ["wizards", "args.wizards.package", "Builds dist/<gameid>-<version>-linux-x86_64.tar.gz for this game (like `quartzvale GAME --package`) and answers where it wrote it.", "args.wizards.package"],
      ["wizards", "args.wizards.itch.restart", "Explains how to publish the package on a store page.", "$wizards.itch.restart"]
    ].map { |row| Entry.new(*row) }.freeze

    NO_RESULTS = "* No results found."

    class << self
      # Entries whose name or description holds every word, case-insensitively.
      def search(words)
        terms = words.to_s.downcase.split(" ")
        ENTRIES.select do |entry|
          text = "#{entry.name} #{entry.description}".downcase
          terms.all? { |term| text.include?(term) }
        end
      end

      def entry_text(entry)
        "** #{entry.name}\n#{entry.description}\n#+begin_src ruby\n#{indent(entry.example)}\n#+end_src"
      end

      def index
        lines = ["* QuartzVale script API (try ~docs \"sprite\"~ for one subject)"]
        SECTIONS.each do |section|
          lines << "** #{section}"
          ENTRIES.select { |entry| entry.section == section }.each { |entry| lines << "- #{entry.name}" }
        end
        lines.join("\n")
      end

      def markdown
        lines = ["# QuartzVale script API", "",
                 "Generated by `quartzvale --docs`; the console answers the same with `docs`.", ""]
        SECTIONS.each do |section|
          lines << "## #{section}" << ""
          ENTRIES.select { |entry| entry.section == section }.each do |entry|
            lines << "### `#{entry.name}`" << "" << entry.description << "" << "```ruby" << entry.example << "```" << ""
          end
        end
        lines.join("\n")
      end

      private

      def indent(text)
        text.split("\n").map { |line| "  #{line}" }.join("\n")
      end
    end
  end
end

module Kernel
  class << self
    # The index, or the entries matching words, as console text.
    def docs(words = nil)
      return ZIF::Docs.index if words.nil?

      __docs_search_results__(words).join("\n")
    end

    # A block narrows the matches further: it is handed each entry.
    def docs_search(words = nil, &block)
      entries = ZIF::Docs.search(words)
      entries = entries.select(&block) if block
      return ZIF::Docs::NO_RESULTS if entries.empty?

      entries.map { |entry| ZIF::Docs.entry_text(entry) }.join("\n")
    end

    def __docs_search_results__(name)
      entries = ZIF::Docs.search(name)
      return [ZIF::Docs::NO_RESULTS] if entries.empty?

      ["* DOCS: #{entries.length} entries for \"#{name}\""] + entries.map { |entry| ZIF::Docs.entry_text(entry) }
    end

    def docs_classes
      "* Documented sections: #{ZIF::Docs::SECTIONS.join(', ')}"
    end

    def docs_markdown
      ZIF::Docs.markdown
    end

    # Written beside the engine rather than among the game's files, which get shipped.
    def export_docs!
      $zif.write_file_root("docs/api.md", ZIF::Docs.markdown)
      "* Documentation written to docs/api.md in the engine's write directory."
    end
  end
end
