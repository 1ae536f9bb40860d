module ZIF
  # Composes the text of a missing-method error: what was called, on what, and the
  # methods of the receiver whose names look like the one that was meant.
  module MissingMethodHelp
    SHORTEST_PREFIX = 4
    HIDDEN_ANCESTORS = %w[Kernel Object BasicObject].freeze

    class << self
      # The standard error for a call that found no method: "no superclass method"
      # when the receiver has the method itself (so the call that missed was its
      # `super`), else "undefined method". The help is composed only when a report
      # asks for it (NoMethodError#detailed_message); the console is prepared at once.
      def error(receiver, name, args)
        prepare_console(name) if receiver.equal?($top_level)
        wording = superclass_call?(receiver, name) ? "no superclass method" : "undefined method"
        error = NoMethodError.new("#{wording} '#{name}'", name, args)
        error.__help_for__(receiver)
        error
      end

      # The help text; `backtrace` (where the call was made) goes into the plainer
      # text used when the usual one cannot be composed.
      def message(receiver, name, args, backtrace = nil)
        return multiplication_message(receiver) if name == :* && args[0].is_a?(Enumerable)
        return top_level_message(receiver, name) if receiver.equal?($top_level)
        # A receiver whose inspect itself misses a method would otherwise recurse.
        return plain_message(receiver, name, nil, backtrace) if @composing

        @composing = true
        begin
          standard_message(receiver, name, args)
        rescue StandardError => e
          plain_message(receiver, name, e, backtrace)
        ensure
          @composing = false
        end
      end

      # Methods of the receiver named like `name`: those starting with it or, failing
      # that, with ever shorter prefixes of it; then the same for each of its words.
      def suggestions(receiver, name)
        methods = receiver.methods.map(&:to_s)
        text = name.to_s
        words = text.split("_").select { |word| word.length >= SHORTEST_PREFIX }
        ([text] + words).uniq.flat_map { |word| candidates_for(methods, word) }.uniq
      end

      private

      def multiplication_message(receiver)
        "* ERROR:\nYou attempted to do multiplication on #{receiver.class}. This construct\n" \
          "doesn't support multiplication. What's interesting is the\n" \
          "arguments sent is Enumerable... which implies that you probably\n" \
          "forgot a comma next to a splat operator, for example:\n\n" \
          "  [1, 2 *other] instead of [1, 2, *other]\n\n" \
          "** instance:\n#{receiver.inspect}\n"
      end

      # method_defined? counts private methods too here.
      def superclass_call?(receiver, name)
        receiver.class.method_defined?(name) || receiver.singleton_methods.include?(name)
      end

      # A missing method on the top level is most often a typo in the game's own
      # code: the console is given a source search for the name.
      def prepare_console(name)
        console = $zif && $zif.respond_to?(:console) && $zif.console
        return unless console && $zif.respond_to?(:grep_source)

        console.set_command_silent("$zif.grep_source(#{name.to_s.inspect})")
      end

      def top_level_message(receiver, name)
        if name == :args
          return "* ERROR:\nUndefined method args for #{receiver}. Did you forget to pass in args as a parameter?\n\n"
        end

        "* ERROR:\nUndefined method #{name} for #{receiver}.\n\n"
      end

      def standard_message(receiver, name, args)
        text = "* ERROR - :#{name} method missing on ~#{receiver.class}~.\n"
        text += "The method named\n  :#{name}\n"
        text += "with args\n  #{args.inspect}\n" unless args.empty?
        text += "was invoked on\n#{describe(receiver)}"
        found = suggestions(receiver, name)
        unless found.empty?
          text += "** Did you mean?\nHere's a list of methods that kind of look like :#{name}.\n"
          text += found.map { |candidate| "*** :#{candidate}" }.join(", ") + "\n"
        end
        text
      end

      def describe(receiver)
        return "  #{receiver.inspect}\n" if receiver.nil? || receiver.is_a?(ValueType)

        hierarchy = receiver.class.ancestors.select do |klass|
          klass == receiver.class || shown_ancestor?(klass.name.to_s)
        end
        "  #{hierarchy.map(&:to_s).join(' < ')}\n#+begin_src inspect\n#{receiver.inspect}\n#+end_src\n"
      end

      def shown_ancestor?(name)
        !name.empty? && !name.start_with?("ZIF") && !name.include?("Deprecated") &&
          !HIDDEN_ANCESTORS.include?(name)
      end

      def candidates_for(methods, word)
        found = starting_with(methods, word)
        length = word.length - 1
        while found.empty? && length >= SHORTEST_PREFIX
          found = starting_with(methods, word[0, length])
          length -= 1
        end
        found.sort
      end

      def starting_with(methods, prefix)
        methods.select { |m| m.start_with?(prefix) }
      end

      def plain_message(receiver, name, error, backtrace)
        instance = @composing ? receiver.__standard_to_s__ : receiver.inspect
        text = "* ERROR:\n** method_missing: #{name}\n** instance: #{instance}\n"
        text += "** inner exception: #{error.message}\n" if error
        text + "** backtrace:\n#{(backtrace || caller || []).join("\n")}\n"
      rescue StandardError
        "* ERROR:\n** method_missing: #{name}\n** instance: #{receiver.class}\n"
      end
    end
  end
end
