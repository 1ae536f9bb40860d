module ZIF
  class Runtime
    # Source-text completion: what may follow the cursor in a piece of game source,
    # looked up in the live game as it is now. After a full stop: the methods or state
    # attributes of what is named before it; elsewhere: the words already in the text.
    #   $zif.suggest_autocompletion(text: "args.state.", index: 11) # => ["player", ...]
    module Autocomplete
      ALWAYS_IGNORE = %w[def end entity_keys_by_ref entity_name as_hash clear! created_at_elapsed entity_id entity_id=
                         tick_count= global_created_at_elapsed load_entity_data! meta meta! new? old?
                         __original_eq_eq__ set! update_entity_keys_by_ref with_meta].freeze
      WORD_IGNORES = %w[zif false true args suppress_mailbox end].freeze
      ARGS_MEMBERS = %w[inputs geometry outputs layout keyboard state fn].freeze
      CONTROLLERS = %w[controller_one controller_two controller_three controller_four].freeze

      # opts: text: (or file:, read when no text is given) and index:, the cursor as a
      # character index into the text. An Array of Strings, one per suggestion.
      def suggest_autocompletion(opts)
        parse = autocomplete_parse(opts)
        return [] unless parse[:cursor_line]

        word = parse[:word]
        return [] if word.start_with?("#")
        return autocomplete_words(parse[:text]) unless word.end_with?(".") && parse[:token]

        lookup = autocomplete_lookup[parse[:dot]]
        return autocomplete_filter_methods(lookup.call(parse)) if lookup

        constant = autocomplete_constant(parse[:dot])
        return autocomplete_methods_of(constant) if constant

        autocomplete_state_members(parse[:dots])
      end

      def autocomplete_parse(opts)
        if opts[:text].nil? && opts[:file]
          opts[:text] = read_file(opts[:file])
        end
        text = opts[:text].to_s
        index = opts[:index].to_i
        sum = 0
        lines = text.lines.map { |line| { line: line, length: line.length, sum: sum += line.length } }
        cursor_line = lines.find { |line| line[:sum] >= index }
        previous_line = lines.reverse.find { |line| line[:sum] < index } || { sum: 0 }
        parse = { text: text, file: opts[:file], index: index, cursor_line: cursor_line, previous_line: previous_line }
        return parse unless cursor_line

        word = cursor_line[:line][0, index - previous_line[:sum]].to_s.strip
        token = word.empty? ? nil : word.split(" ").last
        dots = token ? token.split(".").flat_map { |part| autocomplete_split_brackets(part) } : []
        parse.merge(word: word, token: token, dots: dots, dot: dots.last)
      end

      def autocomplete_filter_methods(keys, *ignores)
        keys.map(&:to_s).reject do |key|
          key.include?('"') || key.start_with?("'") || key.include?(",") || key.start_with?("#") ||
            ALWAYS_IGNORE.include?(key) || ignores.include?(key) || key.to_i.to_s == key
        end.uniq
      end

      # The runtime's own methods, the deprecated ones left out.
      def autocomplete_methods
        modules = self.class.ancestors.take_while { |mod| mod != Object } - [Deprecated]
        modules.flat_map { |mod| mod.instance_methods(false) }
      end

      private

      def autocomplete_lookup
        @autocomplete_lookup ||= begin
          table = {
            "args" => ->(_) { autocomplete_methods_of(@args) },
            "$zif" => ->(_) { autocomplete_methods_of(self) },
            "zif" => ->(_) { autocomplete_methods_of(self) },
            "mouse" => ->(_) { autocomplete_methods_of(@args.inputs.mouse) },
            "click" => ->(_) { %i[x y point] }
          }
          ARGS_MEMBERS.each { |name| table[name] = ->(_) { autocomplete_methods_of(@args.send(name)) } }
          CONTROLLERS.each { |name| table[name] = ->(_) { autocomplete_methods_of(@args.controller_one) } }
          %w[key_down key_up].each do |name|
            table[name] = lambda do |parse|
              owner = parse[:dots].include?("keyboard") ? @args.inputs.keyboard : @args.controller_one
              autocomplete_methods_of(owner.send(name))
            end
          end
          table
        end
      end

      def autocomplete_methods_of(object)
        object.respond_to?(:autocomplete_methods) ? object.autocomplete_methods : object.class.instance_methods(false)
      end

      def autocomplete_constant(name)
        return nil unless name && name[0] && name[0] >= "A" && name[0] <= "Z"

        Object.const_defined?(name) ? Object.const_get(name) : nil
      rescue NameError
        nil
      end

      # Follows the parts after "state" through the game's state entities.
      def autocomplete_state_members(dots)
        value = @args.state
        start = dots.index("state")
        (start ? dots[(start + 1)..-1] : []).each do |part|
          break unless value.respond_to?(:as_hash)

          value = value.as_hash[part.to_sym]
        end
        keys = value.respond_to?(:as_hash) ? value.as_hash.keys : autocomplete_methods_of(value)
        autocomplete_filter_methods(keys)
      end

      def autocomplete_words(text)
        code = text.lines.reject { |line| line.strip.start_with?("#") }.map { |line| line.split("#", 2)[0] }.join("\n")
        autocomplete_filter_methods(code.tr("[]().=", "      ").delete(":").split(" "), *WORD_IGNORES)
      end

      def autocomplete_split_brackets(part)
        part.split("[").flat_map { |piece| piece.split("]") }
            .flat_map { |piece| piece.split("(") }.flat_map { |piece| piece.split(")") }
      end
    end
  end
end
