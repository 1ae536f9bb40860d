module ZIF
  class Runtime
    # Draws what the engine does not pack itself (arrays, solids, borders, the
    # generic collections, screenshots) through the native drawing object, filling
    # in the documented defaults.
    module Draw
      include Primitive::Fields

      ROUTINES = { solid: :draw_solid, sprite: :draw_sprite, label: :draw_label, line: :draw_line,
                   border: :draw_border }.freeze

      def draw_primitive(primitive)
        __draw_by_marker__(primitive, ROUTINES)
      rescue Exception => e
        # A broken static primitive fails every frame; one export is enough.
        pretty_print_exception_and_export!(e) unless paused?
        pause!
        nil
      end

      def draw_solid(primitive)
        s = __drawable__(primitive)
        return unless s

        w = __field__(s, :w)
        h = __field__(s, :h)
        blendmode_enum = __field__(s, :blendmode_enum) || 1
        if w.nil? && h.nil?
          ffi_draw.draw_triangle(s.x, s.y, __field__(s, :x2), __field__(s, :y2), __field__(s, :x3), __field__(s, :y3),
                                 s.r, s.g, s.b, s.a, nil, nil, nil, nil, nil, nil, nil, blendmode_enum)
        else
          ffi_draw.draw_solid_3(s.x, s.y, w, h, s.r, s.g, s.b, s.a, blendmode_enum,
                                __field__(s, :anchor_x, 0), __field__(s, :anchor_y, 0))
        end
      rescue Exception => e
        raise_conversion_for_rendering_failed(primitive, e, :solid)
      end

      def draw_sprite(primitive)
        s = __drawable__(primitive)
        return unless s

        w = __field__(s, :w)
        h = __field__(s, :h)
        if w.nil? && h.nil?
          ffi_draw.draw_triangle(s.x, s.y, __field__(s, :x2), __field__(s, :y2), __field__(s, :x3), __field__(s, :y3),
                                 __field__(s, :r) || 255, __field__(s, :g) || 255, __field__(s, :b) || 255,
                                 __field__(s, :a) || 255, __field__(s, :path) || "pixel",
                                 __field__(s, :source_x), __field__(s, :source_y), __field__(s, :source_x2),
                                 __field__(s, :source_y2), __field__(s, :source_x3), __field__(s, :source_y3),
                                 __field__(s, :blendmode_enum) || 1)
        elsif s.is_a?(Hash)
          ffi_draw.draw_sprite_hash(s)
        else
          ffi_draw.draw_sprite_5(s.x, s.y, w, h, (__field__(s, :path) || "pixel").to_s, __field__(s, :angle),
                                 __field__(s, :a), __field__(s, :r), __field__(s, :g), __field__(s, :b),
                                 __field__(s, :tile_x), __field__(s, :tile_y), __field__(s, :tile_w), __field__(s, :tile_h),
                                 __field__(s, :flip_horizontally) ? true : false,
                                 __field__(s, :flip_vertically) ? true : false,
                                 __field__(s, :angle_anchor_x), __field__(s, :angle_anchor_y),
                                 __field__(s, :source_x), __field__(s, :source_y), __field__(s, :source_w),
                                 __field__(s, :source_h), __field__(s, :blendmode_enum) || 1,
                                 __field__(s, :anchor_x), __field__(s, :anchor_y))
        end
      rescue Exception => e
        raise_conversion_for_rendering_failed(primitive, e, :sprite)
      end

      def draw_label(primitive)
        l = __drawable__(primitive)
        return unless l

        ffi_draw.draw_label_5(l.x, l.y, (l.text || "").to_s, __field__(l, :size_enum), __field__(l, :alignment_enum),
                              __field__(l, :r), __field__(l, :g), __field__(l, :b), __field__(l, :a), __field__(l, :font),
                              __field__(l, :vertical_alignment_enum) || 2, __field__(l, :blendmode_enum) || 1,
                              __field__(l, :size_px), __field__(l, :anchor_x), __field__(l, :anchor_y))
      rescue Exception => e
        raise_conversion_for_rendering_failed(primitive, e, :label)
      end

      def draw_line(primitive)
        l = __drawable__(primitive)
        return unless l

        x2, y2 = __line_end__(l)
        ffi_draw.draw_line_2(l.x, l.y, x2, y2, __field__(l, :r), __field__(l, :g), __field__(l, :b), __field__(l, :a),
                             __field__(l, :blendmode_enum) || 1)
      rescue Exception => e
        raise_conversion_for_rendering_failed(primitive, e, :line)
      end

      def draw_border(primitive)
        s = __drawable__(primitive)
        return unless s

        ffi_draw.draw_border_3(s.x, s.y, s.w, s.h, s.r, s.g, s.b, s.a, __field__(s, :blendmode_enum) || 1,
                               __field__(s, :anchor_x, 0), __field__(s, :anchor_y, 0))
      rescue Exception => e
        raise_conversion_for_rendering_failed(primitive, e, :border)
      end

      def draw_screenshot(primitive)
        s = __drawable__(primitive)
        return unless s

        ffi_draw.draw_screenshot((__field__(s, :path) || "").to_s, s.x, s.y, s.w, s.h, __field__(s, :angle),
                                 __field__(s, :a), __field__(s, :r), __field__(s, :g), __field__(s, :b),
                                 __field__(s, :tile_x), __field__(s, :tile_y), __field__(s, :tile_w), __field__(s, :tile_h),
                                 __field__(s, :flip_horizontally) ? true : false,
                                 __field__(s, :flip_vertically) ? true : false,
                                 __field__(s, :angle_anchor_x), __field__(s, :angle_anchor_y),
                                 __field__(s, :source_x), __field__(s, :source_y), __field__(s, :source_w),
                                 __field__(s, :source_h))
      rescue Exception => e
        raise_conversion_for_rendering_failed(primitive, e, :screenshot)
      end

      # Called by the engine when the game asked for screenshots this frame.
      def draw_screenshots
        args.outputs.screenshots.each { |s| draw_screenshot(s) }
        nil
      end
    end
  end
end
