module ZIF
  # The namespace the console's commands run in. Local variables a command assigns
  # survive into the next command (kept in `locals`), `_` holds the previous result,
  # and `args` and `zif` are always there. The evaluator's own variables are not
  # kept: only the command's.
  module ConsoleEvaluator
    class << self
      # A command that does not parse is reported with its own line and column, not
      # those of the text wrapped around it.
      # The command's text runs where this method's own locals are visible too: they
      # carry a prefix that keeps them out of the locals kept for the next command.
      def evaluate(__console_command__)
        check_syntax(__console_command__)
        instance_eval(script_for(__console_command__))
      end

      def locals
        @locals ||= {}
      end

      def args
        $args
      end

      def zif
        $zif
      end

      def state
        $state
      end

      def wizards
        $wizards
      end

      def docs(words = nil)
        Kernel.docs(words)
      end

      def search(words = nil, &block)
        Kernel.docs_search(words, &block)
      end

      def docs_search(words = nil, &block)
        Kernel.docs_search(words, &block)
      end

      def export_docs!
        Kernel.export_docs!
      end

      def autocomplete_methods
        singleton_methods.map(&:to_sym).reject { |name| name.to_s.start_with?("__") || name == :evaluate }.sort
      end

      private

      def check_syntax(cmd)
        syntax = $zif.ffi_mrb.parse(cmd)
        raise SyntaxError, syntax.strip unless syntax == "Syntax OK"
      end

      def script_for(cmd)
        restore = locals.keys.map { |name| "#{name} = locals[:#{name}]" }
        (restore + ["", "locals[:args] ||= $args", "locals[:zif]  ||= $zif", "",
                    "begin", "  _ = begin", "    #{cmd}", "  end", "ensure",
                    "  local_variables.each do |name|", "    locals[name] = eval(name.to_s) unless name.to_s.start_with?(\"__console\")", "  end", "end"]).join("\n")
      end
    end
  end
end
