module ZIF
  # Nil punning. When an open entity's attribute read yields nil (or false), the next
  # method called on that very value is routed here (NilClassFalseClass forwards it)
  # instead of failing. Reading through unset attributes answers nil, so
  # `args.state.enemy.hp` is nil while `enemy` was never set; a write creates the
  # missing entities along the path, so `args.state.player.x = 10` makes `player`.
  # Calls that keep landing on the same unset attribute are counted in the entity's
  # `__thrash_count__` table: the fourth logs a warning and the sixth raises.
  module NilPun
    # Returned by `call` when the ordinary missing-method error should be raised.
    UNHANDLED = Object.new.freeze
    WARN_AT = 4
    LIMIT = 5
    ARITHMETIC = %i[* - / +].freeze
    INDEXERS = %i[[] []=].freeze

    @entity = nil
    @path = nil
    @value = nil

    class << self
      def arm!(entity, name, value)
        @entity = entity
        @path = [name]
        @value = value
      end

      def disarm!
        @entity = nil
        @path = nil
        @value = nil
      end

      def armed_for?(value)
        !@entity.nil? && @value.equal?(value)
      end

      # Handles one call on the punned value. Answers the call's result, or
      # UNHANDLED when the call is not one punning can stand in for.
      def call(method, args, block)
        entity = @entity
        path = @path
        disarm!
        name = path.join(".")
        unset = unset?(entity, path)
        count!(entity, name, method, args, unset) unless INDEXERS.include?(method)
        if block || args.length > 2 || ARITHMETIC.include?(method)
          Log.warn(arithmetic_or_block_warning(entity, name, method))
          return nil
        end
        dispatch(entity, path, name, method, args, unset)
      end

      private

      def dispatch(entity, path, name, method, args, unset)
        text = method.to_s
        return write_attribute(entity, path, args[0]) if args.length == 1 && text == "#{path.last}="

        if method == :[] && unset && !args[0].is_a?(Symbol)
          Log.error(ambiguous_indexer_text(name))
          return UNHANDLED
        end

        if args.empty? && reader_name?(text)
          # Keep punning along the chain, so that a.b.c reads nil and a.b.c = 1 works.
          arm_path(entity, path + [method]) if unset
          return nil
        end

        return UNHANDLED if !unset || text.end_with?("?", "!")

        writer = args.length == 1 && text.end_with?("=") && OpenEntity.__attribute_name?(text.chop)
        return UNHANDLED unless writer || OpenEntity.method_defined?(method)

        target = materialize(entity, path)
        return UNHANDLED unless target

        writer ? target.__write__(text.chop.to_sym, args[0]) : target.__send__(method, *args)
      end

      def arm_path(entity, path)
        @entity = entity
        @path = path
        @value = nil
      end

      def write_attribute(entity, path, value)
        owner = materialize(entity, path[0..-2])
        return UNHANDLED unless owner

        owner.__table__[path.last] = value
      end

      # An attribute is unset while some entity along its path has no value there.
      def unset?(entity, path)
        value = entity
        path.each do |name|
          return false unless value.is_a?(OpenEntity)

          value = value.__table__[name]
          return true if value.nil?
        end
        false
      end

      # Creates the missing entities along the path and answers the last one, or nil
      # when something that is not an open entity is in the way.
      def materialize(entity, path)
        owner = entity
        path.each do |name|
          return nil unless owner.is_a?(OpenEntity)

          table = owner.__table__
          table[name] = OpenEntity.new(name) if table[name].nil?
          owner = table[name]
        end
        owner.is_a?(OpenEntity) ? owner : nil
      end

      def count!(entity, name, method, args, unset)
        counts = entity.__table__[:__thrash_count__] ||= {}
        per_attribute = counts[name.to_sym] ||= {}
        count = per_attribute[method] = (per_attribute[method] || 0) + 1
        Log.warn(repeated_call_warning(name, method, args, unset)) if count == WARN_AT
        raise limit_error(entity, name, method) if count > LIMIT
      end

      def reader_name?(text)
        return false if text.empty?

        text.bytes.each_with_index do |byte, index|
          letter = (byte >= 97 && byte <= 122) || (byte >= 65 && byte <= 90) || byte == 95 || byte >= 128
          return false unless letter || (index > 0 && byte >= 48 && byte <= 57)
        end
        true
      end

      def repeated_call_warning(name, method, args, unset)
        stack = caller
        where = unset ? "on #{name} within args.state, but #{name} has a" : "at #{stack.first}, but the local variable has a"
        "* WARNING: Method invocation on a nil value detected.\n" \
          "The method #{method} with args #{args.inspect} was invoked #{where}\n" \
          "value of nil (the invocation of #{method} was suppressed). Consider setting\n" \
          "a default value for #{name} to avoid null reference exceptions later on.\"\n\n" +
          stack.map { |frame| "** #{frame}" }.join("\n")
      end

      def limit_error(entity, name, method)
        "* ERROR:\nThe method #{method} was invoked on #{name} within args.state, but #{name} has\n" \
          "a value of nil. The temporary coersion of this nil value, has reached it's\n" \
          "invocation limit (you've called this function a lot and should probably\n" \
          "set a default value for #{name}).\n\nHere is the details:\n\nobject:\n#{entity.inspect}\n\n" \
          "member: [#{method}]\nattribute: [#{name}].\n\nSet a default value for this property.\n\n"
      end

      def arithmetic_or_block_warning(entity, name, method)
        "* Warning: Method invoked with block.\nThe method #{method} was invoked on #{name} within args.state, but #{name} has\n" \
          "a value of nil.\n\nHere are the details:\n\nobject:\n#{entity.inspect}\n\n" \
          "member: [#{method}]\nattribute: [#{name}].\n\n" \
          "Set a default value for this property or you might get an exception later on.\n"
      end

      def ambiguous_indexer_text(name)
        "* ERROR: Ambiguous indexor invocation.\n" \
          "#{name} within args.state has a value of nil and was indexed with [] before it was given a value,\n" \
          "so it is not clear whether it should be an Array, a Hash or an entity. Give it a value first:\n\n" \
          "#+begin_src\n" \
          "  args.state.#{name} ||= []                                  # an Array\n" \
          "  args.state.#{name} ||= {}                                  # a Hash\n" \
          "  args.state.#{name} ||= args.state.new_entity(:#{name})     # an entity\n" \
          "#+end_src\n"
      end
    end
  end
end
