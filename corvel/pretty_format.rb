module ZIF
  # Multi-line text forms of nested hashes, lists and entities: a compact form whose
  # nested entries line up under their opening bracket, and an outline form that
  # names the path to every value.
  module PrettyFormat
    class << self
      def format(o)
        "\n#{value_text(o, [], false).strip}"
      end

      def outline(o)
        lines = []
        outline_value(o, "self", 1, lines)
        "\n#{lines.join("\n")}\n"
      end

      private

      def value_text(value, stack, quoted = true)
        if value.is_a?(Hash)
          hash_text(value, stack)
        elsif value.is_a?(OpenEntity)
          hash_text(value.as_hash, stack)
        elsif value.is_a?(Array)
          list_text(value, stack)
        elsif !quoted
          value.to_s
        elsif value.is_a?(String)
          "\"#{value}\""
        elsif value.is_a?(Symbol)
          ":#{value}"
        else
          value.nil? ? "nil" : value.to_s
        end
      end

      # Entries after the first are indented by the stack: one for each open bracket
      # and the key's width for each entry whose value is being written.
      def hash_text(hash, stack)
        stack << 1
        indent = " " * stack.sum
        entries = []
        hash.each do |key, value|
          key_text = key.is_a?(Symbol) ? ":#{key}" : key.to_s
          stack << key_text.length + 1
          entries << "#{key_text} #{value_text(value, stack)}"
          stack.pop
        end
        stack.pop
        "{#{entries.join("\n#{indent}")}}"
      end

      def list_text(list, stack)
        stack << 1
        indent = " " * stack.sum
        elements = list.map { |element| value_text(element, stack) }
        stack.pop
        "[#{elements.join("\n#{indent}")}]"
      end

      def outline_value(value, path, depth, lines)
        if value.is_a?(Hash)
          heading(lines, depth, "Hash (#{path})", { path: path, length: value.length })
          value.each do |key, item|
            outline_entry(item, "#{path}[:#{key}]", depth + 1, lines, key.to_s, { key: key })
          end
        elsif value.is_a?(OpenEntity)
          table = value.as_hash
          heading(lines, depth, "Entity (#{path})", { path: path, length: table.length })
          table.each do |key, item|
            outline_entry(item, "#{path}.#{key}", depth + 1, lines, key.to_s, { key: key })
          end
        elsif value.is_a?(Array)
          heading(lines, depth, "Array (#{path})", { path: path, length: value.length })
          value.each_with_index do |item, index|
            outline_entry(item, "#{path}[#{index}]", depth + 1, lines, "[#{index}]", {})
          end
        else
          heading(lines, depth, path, { path: path, value: value.inspect })
        end
      end

      def outline_entry(item, path, depth, lines, title, properties)
        if item.is_a?(Hash) || item.is_a?(OpenEntity) || item.is_a?(Array)
          heading(lines, depth, title, { path: path }.merge(properties))
          outline_value(item, path, depth + 1, lines)
        else
          heading(lines, depth, title, { path: path }.merge(properties).merge(value: item.inspect))
        end
      end

      def heading(lines, depth, title, properties)
        lines << "#{'*' * depth} #{title}"
        lines << ":PROPERTIES:"
        properties.each { |name, value| lines << ":#{name}: #{value}" }
        lines << ":END:"
      end
    end
  end
end
