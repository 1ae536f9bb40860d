module ZIF
  class Runtime
    # What a developer reads when the frame rate drops: this frame's draw counters and
    # advice as a text for the log, and the same counters as an overlay.
    module FramerateDiagnostics
      COLLECTIONS = %i[solids sprites primitives labels lines borders debug reserved].freeze

      # Logged at the next frame-rate check.
      def framerate_diagnostics
        @framerate_diagnostics_requested = true
        nil
      end

      def framerate_get_diagnostics
        <<~TEXT
          * INFO: Framerate Diagnostics
          You can display these diagnostics on screen using:

          #+begin_src
            def tick args
              # ....

              # IMPORTANT: Put this at the END of the ~tick~ method.
              args.outputs.debug << args.zif.framerate_diagnostics_primitives
            end
          #+end_src

          ** Draw Calls: ~<<~ Invocation Perf Counter
          Here is how many times ~args.outputs.PRIMITIVE_ARRAY <<~ was called:

            #{$perf_counter_outputs_push_count} times invoked.

          If the number above is high, consider pushing a whole list of primitives at once
          instead of one primitive at a time.

          #+begin_src
            # BEFORE: one push for each enemy
            args.state.enemies.each { |enemy| args.outputs.sprites << enemy.sprite }

            # AFTER: one push for all of them
            args.outputs.sprites << args.state.enemies.map(&:sprite)
          #+end_src

          ** Array Primitives
          ~Primitives~ represented as an ~Array~ (~Tuple~) are great for prototyping, but are not as performant as using a ~Hash~.

          Here is the number of ~Array~ primitives that were encountered:

            #{$perf_counter_primitive_is_array} Array Primitives.

          If the number above is high, consider converting them to hashes.

          #+begin_src
            # BEFORE: an Array sprite
            args.outputs.sprites << [100, 100, 32, 32, "sprites/square/blue.png"]

            # AFTER: a Hash sprite
            args.outputs.sprites << { x: 100, y: 100, w: 32, h: 32, path: "sprites/square/blue.png" }
          #+end_src

          To be told where each ~Array~ primitive was made, add this to the top of ~tick~:

          #+begin_src
            $zif.warn_array_primitives!
          #+end_src

          ** Primitive Counts
          Here are the draw counts ordered by lowest to highest z order:

          PRIMITIVE   COUNT, STATIC COUNT
          #{primitive_count_lines}

          ** Additional Help
          Open the console and type ~$zif.framerate_diagnostics~ to log this text again.
          The counters above come from the method ~framerate_get_diagnostics~ of
          ~ZIF::Runtime::FramerateDiagnostics~.
        TEXT
      end

      def framerate_warning_message
        "* WARNING:\nYour average framerate dropped below 60 fps for two seconds.\n\n" \
          "The average FPS was #{current_framerate}.\n\n" \
          "** How To Disable Warning\nIf this warning is getting annoying put the following in your tick method:\n\n" \
          "#+begin_src\n  args.zif.log_level = :off\n#+end_src\n\n#{framerate_get_diagnostics}\n"
      end

      def framerate_diagnostics_primitives
        top = @args.grid.top
        [
          { x: 0, y: top - 93, w: 500, h: 93, a: 128 }.solid!,
          diagnostics_label(5, "More Info via QuartzVale Console: $zif.framerate_diagnostics"),
          diagnostics_label(20, format("FPS: %.2f", current_framerate)),
          diagnostics_label(35, "Draw Calls: #{$perf_counter_outputs_push_count}"),
          diagnostics_label(50, "Array Primitives: #{$perf_counter_primitive_is_array}"),
          diagnostics_label(65, "Mouse: #{@args.inputs.mouse.point}")
        ]
      end
      alias current_framerate_primitives framerate_diagnostics_primitives

      private

      # The requested text, once, from the frame-rate check.
      def log_requested_framerate_diagnostics
        return unless @framerate_diagnostics_requested

        @framerate_diagnostics_requested = false
        log_info("=" * 32)
        log_info(framerate_get_diagnostics) if @args.inputs.keyboard.has_focus
      end

      def primitive_count_lines
        outputs = @args.outputs
        COLLECTIONS.map do |name|
          "#{"#{name}:".ljust(12)}#{outputs.send(name).length}, #{outputs.send(:"static_#{name}").length}"
        end.join("\n")
      end

      def diagnostics_label(from_top, text)
        { x: 5, y: @args.grid.top - from_top, text: text, size_enum: -2, r: 255, g: 255, b: 255 }.label!
      end
    end
  end
end
