module ZIF
  class Runtime
    # The drawing routines of VR mode: the same fields and defaults as Draw, handed
    # to the native calls that also take each primitive's depth.
    module DrawVR
      include Primitive::Fields

      ROUTINES = { solid: :draw_vr_solid, sprite: :draw_vr_sprite, label: :draw_vr_label, line: :draw_vr_line,
                   border: :draw_vr_border }.freeze

      def draw_vr_primitive(primitive)
        __draw_by_marker__(primitive, ROUTINES)
      end

      def draw_vr_solid(primitive)
        s = __drawable__(primitive)
        return unless s

        blendmode_enum = __field__(s, :blendmode_enum) || 1
        if __field__(s, :w).nil? && __field__(s, :h).nil?
          ffi_draw.draw_vr_triangle(*__vr_corners__(s), s.r, s.g, s.b, s.a, nil, nil, nil, nil, nil, nil, nil, blendmode_enum)
        else
          ffi_draw.draw_vr_solid(s.x, s.y, s.w, s.h, s.r, s.g, s.b, s.a, blendmode_enum, __field__(s, :z))
        end
      rescue Exception => e
        raise_conversion_for_rendering_failed(primitive, e, :solid)
      end

      def draw_vr_sprite(primitive)
        s = __drawable__(primitive)
        return unless s

        w = __field__(s, :w)
        h = __field__(s, :h)
        blendmode_enum = __field__(s, :blendmode_enum) || 1
        if w.nil? && h.nil?
          ffi_draw.draw_vr_triangle(*__vr_corners__(s), __field__(s, :r) || 255, __field__(s, :g) || 255,
                                    __field__(s, :b) || 255, __field__(s, :a) || 255, __field__(s, :path),
                                    __field__(s, :source_x), __field__(s, :source_y), __field__(s, :source_x2),
                                    __field__(s, :source_y2), __field__(s, :source_x3), __field__(s, :source_y3),
                                    blendmode_enum)
        else
          ffi_draw.draw_vr_sprite(s.x, s.y, w, h, (__field__(s, :path) || "").to_s, __field__(s, :angle),
                                  __field__(s, :a), __field__(s, :r), __field__(s, :g), __field__(s, :b),
                                  __field__(s, :tile_x), __field__(s, :tile_y), __field__(s, :tile_w), __field__(s, :tile_h),
                                  __field__(s, :flip_horizontally) ? true : false,
                                  __field__(s, :flip_vertically) ? true : false,
                                  __field__(s, :angle_anchor_x), __field__(s, :angle_anchor_y),
                                  __field__(s, :source_x), __field__(s, :source_y), __field__(s, :source_w),
                                  __field__(s, :source_h), blendmode_enum,
                                  __field__(s, :z), __field__(s, :angle_x), __field__(s, :angle_y))
        end
      rescue Exception => e
        raise_conversion_for_rendering_failed(primitive, e, :sprite)
      end

      def draw_vr_label(primitive)
        l = __drawable__(primitive)
        return unless l

        ffi_draw.draw_vr_label(l.x, l.y, (l.text || "").to_s, __field__(l, :size_enum), __field__(l, :alignment_enum),
                               __field__(l, :r), __field__(l, :g), __field__(l, :b), __field__(l, :a), __field__(l, :font),
                               __field__(l, :vertical_alignment_enum) || 2, __field__(l, :blendmode_enum) || 1,
                               __field__(l, :z))
      rescue Exception => e
        raise_conversion_for_rendering_failed(primitive, e, :label)
      end

      def draw_vr_line(primitive)
        l = __drawable__(primitive)
        return unless l

        x2, y2 = __line_end__(l)
        ffi_draw.draw_vr_line(l.x, l.y, x2, y2, __field__(l, :r), __field__(l, :g), __field__(l, :b), __field__(l, :a),
                              __field__(l, :blendmode_enum) || 1, __field__(l, :z))
      rescue Exception => e
        raise_conversion_for_rendering_failed(primitive, e, :line)
      end

      def draw_vr_border(primitive)
        s = __drawable__(primitive)
        return unless s

        ffi_draw.draw_vr_border(s.x, s.y, s.w, s.h, s.r, s.g, s.b, s.a, __field__(s, :blendmode_enum) || 1,
                                __field__(s, :z))
      rescue Exception => e
        raise_conversion_for_rendering_failed(primitive, e, :border)
      end

      private

      def __vr_corners__(p)
        [p.x, p.y, __field__(p, :z), __field__(p, :x2), __field__(p, :y2), __field__(p, :z2),
         __field__(p, :x3), __field__(p, :y3), __field__(p, :z3)]
      end
    end
  end
end
