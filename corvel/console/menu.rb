module ZIF
  class Console
    # The buttons along the console's top edge: recording, replay, scrolling, a reset
    # and the frame-rate diagnostics, laid out on the layout grid's top rows.
    class Menu
      attr_reader :console, :buttons
      attr_accessor :menu_shown

      def initialize(console)
        @console = console
        @buttons = []
        @menu_shown = :hidden
      end

      def tick(args)
        @buttons = button_specs(args).map { |spec| button(args, *spec) }
        @buttons.each { |b| args.outputs.reserved.concat(b[:primitives]) }
        click = args.inputs.mouse.click
        return unless click

        pressed = @buttons.find { |b| point_inside?(args.inputs.mouse, b[:rect]) }
        return unless pressed

        args.inputs.mouse.click = nil
        pressed[:method].call
      end

      def custom_buttons
        []
      end

      def serialize
        { not_supported: to_s }
      end

      private

      def button_specs(args)
        c = args.layout.col_max_index
        specs = if $zif.production
                  [[:start_replay, 0, c - 1, "start replay", -> { $replay.start("replay.txt", speed: 1) }],
                   [:record_gameplay, 0, c - 3, "record gameplay", -> { $recording.start(100) }],
                   [:close_console, 0, c - 5, "close console", -> { close_console }]]
                elsif @menu_shown == :hidden
                  [[:show_menu, 0, c - 1, "show menu", -> { @menu_shown = :visible }]]
                else
                  development_buttons(c)
                end
        specs + custom_buttons
      end

      def development_buttons(c)
        [[:scroll_up, 0, c - 9, "scroll up", -> { @console.scroll_up_half }],
         [:scroll_down, 0, c - 7, "scroll down", -> { @console.scroll_down_half }],
         [:scroll_end, 0, c - 5, "scroll end", -> { @console.scroll_to_bottom }],
         [:close_console, 0, c - 3, "close console", -> { close_console }],
         [:hide_menu, 0, c - 1, "hide menu", -> { @menu_shown = :hidden }],
         [:record_gameplay, 1, c - 7, "record gameplay", -> { $recording.start(100) }],
         [:start_replay, 1, c - 5, "start replay", -> { $replay.start("replay.txt", speed: 1) }],
         [:framerate_diagnostics, 1, c - 3, "framerate diagnostics", lambda {
           @console.scroll_to_bottom
           $zif.framerate_diagnostics
         }],
         [:reset_game, 1, c - 1, "reset game", -> { $zif.reset }],
         [:docs, 2, c - 1, "docs", lambda {
           @console.scroll_to_bottom
           log Kernel.docs_classes
         }],
         [:itch_wizard, 2, c - 3, "itch wizard", lambda {
           @console.scroll_to_bottom
           $wizards.itch.restart if $wizards.respond_to?(:itch)
         }]]
      end

      def close_console
        @menu_shown = :hidden
        @console.hide
      end

      def button(args, id, row, col, text, action)
        rect = args.layout.rect(row: row, col: col, w: 2, h: 1)
        { id: id, rect: rect, text: text, method: action, primitives: button_primitives(rect, text) }
      end

      def button_primitives(rect, text)
        f = @console.font_style.line_height_px / 2
        centre_x = rect[:x] + rect[:w] / 2
        labels = text.wrapped_lines(5).each_with_index.map do |line, i|
          { x: centre_x, y: rect[:y] + rect[:h] / 2 + f - i * (f + 2), text: line, size_enum: -3,
            alignment_enum: 1, r: 255, g: 255, b: 255 }
        end
        [{ x: rect[:x], y: rect[:y], w: rect[:w], h: rect[:h], a: 164, primitive_marker: :solid },
         { x: rect[:x], y: rect[:y], w: rect[:w], h: rect[:h], r: 255, g: 255, b: 255, primitive_marker: :border }] +
          labels
      end

      def point_inside?(point, rect)
        point.x >= rect[:x] && point.x <= rect[:x] + rect[:w] && point.y >= rect[:y] && point.y <= rect[:y] + rect[:h]
      end
    end
  end
end
