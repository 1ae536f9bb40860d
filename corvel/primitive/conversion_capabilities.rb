module ZIF
  module Primitive
    # Included into Array. Marking adds a kind's modules to one array (never to Array
    # itself), so an array pushed every frame is converted only the first time. The
    # conveniences below mark the array as the kind their name implies and then call
    # the same method again, which the kind's module now answers.
    module ConversionCapabilities
      # The kind modules each mark adds, in order: later ones shadow earlier ones
      # (a sprite's marker over the common :pending).
      MARKS = {
        mark_as_common!: [Common], mark_as_point!: [Common, Point], mark_as_rect!: [Common, Point, Rect],
        mark_as_solid!: [Common, Solid, Color, Point, Rect], mark_as_border!: [Common, Border, Color, Point, Rect],
        mark_as_line!: [Common, Point, Line, Color], mark_as_label!: [Common, Label, Point],
        mark_as_sprite!: [Common, Sprite, Point, Rect], mark_as_triangle!: [Common, Triangle]
      }.freeze
      KIND_MARKS = {
        solid: :mark_as_solid!, sprite: :mark_as_sprite!, label: :mark_as_label!, line: :mark_as_line!,
        border: :mark_as_border!
      }.freeze
      POINT_METHODS = %i[x y x1 y1 x= y= x1= y1= point].freeze
      RECT_METHODS = %i[w h width height w= h= width= height= rect left right top bottom w_half h_half width_half
                        height_half center_inside_rect shift_rect rect_shift rect_shift_right rect_shift_left
                        rect_shift_up rect_shift_down anchor_rect inside_rect? intersect_rect? intersects_rect?
                        scale_rect].freeze
      SPRITE_METHODS = %i[path path= angle angle=].freeze
      LABEL_METHODS = %i[text text=].freeze
      TRIANGLE_FIELDS = %i[x2 y2 x3 y3 source_x2 source_y2 source_x3 source_y3].freeze

      MARKS.each_key do |mark|
        define_method(mark) { __mark__(mark, mark) }
      end

      # For collections that hold every kind: the array must already say what it is.
      def mark_assert!
        marker = primitive_marker
        return self if marker && marker != :pending

        if first.is_a?(Symbol)
          console = $zif && $zif.console
          console.set_command("$zif.grep_source(#{":#{first}".inspect})") if console
          lines = __kind_lines__(self[1..-1])
          advice = "The symbol marker has been deprecated. You need to remove the symbol and instead do the following:\n\n"
        else
          lines = __kind_lines__(self)
          advice = "Auto-guessing the primitive has been deprecated. You need to mark #{self} explicitly as a primitive. " \
                   "To do so, do one of the following:\n\n"
        end
        raise "* ERROR:\nCannot add #{self} to outputs.(primitives|debug|reserved).\n\n#{advice}#{lines}"
      end

      KIND_MARKS.each do |kind, mark|
        define_method(kind) { __mark__(mark, kind) }
        define_method(:"#{kind}s") { __collect_primitives__(mark, kind) }
      end

      { mark_as_point!: POINT_METHODS, mark_as_rect!: RECT_METHODS, mark_as_sprite!: SPRITE_METHODS,
        mark_as_label!: LABEL_METHODS }.each do |mark, names|
        names.each do |name|
          define_method(name) do |*args, &block|
            __mark__(mark, name)
            __send__(name, *args, &block)
          end
        end
      end

      def scale_rect_extended(percentage_x: nil, percentage_y: nil, anchor_x: nil, anchor_y: nil)
        __mark__(:mark_as_rect!, :scale_rect_extended)
        scale_rect_extended(percentage_x: percentage_x, percentage_y: percentage_y, anchor_x: anchor_x,
                            anchor_y: anchor_y)
      end

      TRIANGLE_FIELDS.each do |name|
        define_method(name) { raise Primitive.triangle_message(name) }
        define_method(:"#{name}=") { |_value| raise Primitive.triangle_message(:"#{name}=") }
      end

      def a
        raise __ambiguous__(:a)
      end

      def a=(_value)
        raise __ambiguous__(:a=)
      end

      def to_hash
        raise __ambiguous__(:to_hash)
      end

      def associate(hash = nil)
        marker = primitive_marker
        raise __ambiguous__(:associate) if marker.nil? || marker == :pending

        result = to_hash.merge(hash || {})
        block_given? ? yield(result) : result
      end

      def z
        0
      end

      def angle_x
        0
      end

      def angle_y
        0
      end

      def z=(_value); end

      def angle_x=(_value); end

      def angle_y=(_value); end

      private

      # A module already present is not added again.
      def __mark__(mark, method)
        missing = MARKS[mark].reject { |kind| is_a?(kind) }
        return self if missing.empty?
        raise Primitive.frozen_message(self, method, mark) if frozen?

        __warn_array_primitive__ if $warn_array_primitives
        flatten! if missing.first == Common
        missing.each { |kind| extend(kind) }
        self
      end

      def __collect_primitives__(mark, kind)
        entries = dup
        clear
        entries.each { |entry| Collector.add(self, entry, mark, kind) }
        self
      end

      def __kind_lines__(array)
        %w[solid label sprite line border].map { |kind| "#{array}.#{kind}\n" }.join
      end

      # Only a marked array has a class of its own to show.
      def __ambiguous__(method)
        hierarchy = is_a?(Common) ? singleton_class.ancestors.drop(1) : self.class.ancestors
        Primitive.ambiguous_message(self, method, hierarchy)
      end

      # The stack is shown from the game's own line that caused the marking.
      def __warn_array_primitive__
        stack = caller
        game_stack = stack.drop_while { |line| line.include?("corvel/") }
        stack = game_stack unless game_stack.empty?
        lookup = ($warn_array_primitives_caller_lookup ||= {})
        return if lookup[stack.first]

        lookup[stack.first] = true
        Log.info("* ARRAY PRIMITIVE DETECTED AT:\n#{stack.join("\n")}\n")
      end
    end
  end
end
