module ZIF
  class Controller
    # The mapping line a configuration produces, in SDL's controller database format:
    # "{guid},{name},platform:{platform},a:b0,leftx:a0,...".
    module Mapping
      # Stick directions asked for one after the other; both halves on the two sides of
      # one axis make a single entry for the whole axis.
      STICK_AXES = %w[leftx lefty rightx righty].freeze

      # parts: the Part list; bindings: the binding text per part index (nil when skipped).
      def self.build(guid, name, platform, parts, bindings)
        entries = []
        index = 0
        while index < parts.length
          folded = fold_axis(parts, bindings, index)
          if folded
            entries << folded
            index += 2
            next
          end
          entries << "#{parts[index].mapping_name}:#{bindings[index]}" if bindings[index]
          index += 1
        end
        "#{guid},#{line_safe(name)},platform:#{platform},#{entries.join(',')}"
      end

      # "-leftx" on -a0 then "+leftx" on +a0 is "leftx:a0"; the other way round the axis
      # is inverted, "leftx:a0~".
      def self.fold_axis(parts, bindings, index)
        first = parts[index]
        second = parts[index + 1]
        return nil unless second && first.mapping_name.start_with?("-") && second.mapping_name.start_with?("+")

        axis = first.mapping_name[1..-1]
        return nil unless STICK_AXES.include?(axis) && second.mapping_name == "+#{axis}"

        low = bindings[index]
        high = bindings[index + 1]
        return nil unless low && high && low.start_with?("-a", "+a") && low[2..-1] == high[2..-1] && low[0] != high[0]

        low.start_with?("-") ? "#{axis}:a#{low[2..-1]}" : "#{axis}:a#{low[2..-1]}~"
      end

      # A comma would end the name early and a line break would end the line: both
      # become blanks, as any other control character does.
      def self.line_safe(name)
        name.to_s.each_char.map { |char| char == "," || char.ord < 32 || char.ord == 127 ? " " : char }.join
      end
    end
  end
end
