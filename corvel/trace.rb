module ZIF
  # Method tracing: every method a traced object's class defines itself is wrapped to
  # write its calls, nesting, timings and failures to logs/trace.txt.
  module Trace
    FILE = "logs/trace.txt".freeze
    EMPTY_FILE_TEXT = "Add trace!(SOMEOBJECT) to the top of ~tick~ and this file will be populated with invocation information.".freeze
    KEPT_PREFIX = "__trace_original_".freeze
    SLOW_MS = 10

    IGNORED_METHODS = %i[
      define_singleton_method raise_immediately instance_of? raise_with_caller initialize_copy class_defined?
      instance_variable_get format purge_class instance_variable_defined? metadata_object_id instance_variable_set
      __printstr__ instance_variables is_a? p kind_of? == log_once protected_methods log_once_info private_methods
      open != initialize object_id Hash methods tick ! respond_to? yield_self send instance_eval then __method__
      __send__ log_print dig itself log_info remove_instance_variable raise public_methods instance_exec gets
      local_variables tap __id__ class singleton_class block_given? _inspect puts global_variables getc iterator?
      hash to_enum printf frozen? print original_puts srand freeze rand extend eql? equal? sprintf clone dup to_s
      primitive_determined? inspect primitive? help __object_methods__ proc __custom_object_methods__ Float
      enum_for __supports_ivars__? nil? fast_rand or and __caller_without_noise__
      __zif_ruby_string_contains_source_file_path__? __pretty_print_exception__ __zif_ruby_source_files__ String log
      Array putsc Integer === here raise_error_with_kind_of_okay_message better_instance_information lambda fail
      method_missing __case_eqq caller raise_method_missing_better_error require singleton_methods !~ loop
      numeric_or_default `
      state inputs outputs args= grid zif corvel args passes grep_source grep_source_file f_or_default s_or_default
      i_or_default comment primitive_marker xrepl repl
    ].freeze

    class << self
      def traced_classes
        @traced_classes ||= []
      end

      # Traces the instance, or the game's top-level object.
      def trace!(instance = nil)
        instance ||= $top_level
        $trace_history ||= []
        $trace_enabled = true
        $trace_call_depth ||= 0
        # Flushed before the timings restart, so the written table covers the calls
        # since the last flush.
        flush_trace
        $trace_performance = {}
        klass = instance.class
        return if traced_classes.include?(klass)

        klass.instance_methods(false).each { |name| wrap(klass, name) if traceable?(name) }
        add_depth_attribute(klass)
        traced_classes << klass
        nil
      end

      def untrace_classes!
        traced_classes.each do |klass|
          %i[__trace_call_depth__ __trace_call_depth__=].each { |name| klass.send(:remove_method, name) }
          klass.instance_methods(false).each { |name| unwrap(klass, name) if traceable?(name) }
        end
        $last_method_traced = nil
        traced_classes.clear
        $trace_enabled = false
        $zif.write_file_root(FILE, "#{EMPTY_FILE_TEXT}\n") if $zif && !$zif.production
        nil
      end

      def flush_trace(pad_with_newline = false)
        puts "(Trace info flushed!)"
        pending = $trace_puts || []
        return if pending.empty?

        text = "#{pending.join.strip}\n#{performance_table}\n".strip
        $zif.append_file_root(FILE, "#{"\n" if pad_with_newline}#{text}\n") if $zif && !$zif.production
        pending.clear
        nil
      end

      # The wrapper's bookkeeping around one call of a traced method.
      def call(instance, name, args)
        depth = instance.__trace_call_depth__ || 0
        indentation = " " * (depth * 8)
        instance.__trace_call_depth__ = depth + 1
        $trace_call_depth = depth + 1
        parameters = args.inspect[1..-2]
        add("\n  #{indentation}#{name}(#{parameters})")
        $trace_history << [name, parameters]
        $last_method_traced = kept_name(name)
        started = Time.now
        begin
          result = yield
        rescue Exception => e
          failed(instance, name, indentation, e)
          raise e
        end
        succeeded(instance, name, indentation, ((Time.now - started) * 1000).round(2))
        result
      end

      private

      def traceable?(name)
        !name.to_s.start_with?("__trace_") && !IGNORED_METHODS.include?(name)
      end

      def kept_name(name)
        :"#{KEPT_PREFIX}#{name}__"
      end

      # Plain methods rather than attr_accessor, which would list it among the
      # class's own attributes.
      def add_depth_attribute(klass)
        klass.send(:define_method, :__trace_call_depth__) { @__trace_call_depth__ }
        klass.send(:define_method, :__trace_call_depth__=) { |depth| @__trace_call_depth__ = depth }
      end

      def wrap(klass, name)
        kept = kept_name(name)
        klass.send(:alias_method, kept, name)
        add("Tracing #{name} on #{klass}.\n")
        klass.send(:define_method, name) do |*args, **kwargs, &block|
          ZIF::Trace.call(self, name, args) { send(kept, *args, **kwargs, &block) }
        end
      end

      def unwrap(klass, name)
        kept = kept_name(name)
        return unless klass.method_defined?(kept)

        klass.send(:alias_method, name, kept)
        klass.send(:remove_method, kept)
      end

      def succeeded(instance, name, indentation, ms)
        record(instance.class, name, ms)
        leave(instance)
        add("\n #{indentation} #{'!!! ' if ms > SLOW_MS}#{ms}ms success: #{name}")
        return unless instance.__trace_call_depth__.zero?

        add("\n")
        $trace_history.clear
      end

      def failed(instance, name, indentation, exception)
        leave(instance)
        add("\n #{indentation} failed: #{name}")
        add("\n#{indentation}#{' ' * 9}#{exception}\n") if instance.__trace_call_depth__.zero?
        $trace_call_depth = 0
        flush_trace(true)
      end

      def leave(instance)
        instance.__trace_call_depth__ = [instance.__trace_call_depth__ - 1, 0].max
        $trace_call_depth = instance.__trace_call_depth__
      end

      def record(klass, name, ms)
        stats = ($trace_performance ||= {})["#{klass}##{name}"] ||= { min: 100000, max: 0, avg: 0, sum: 0, count: 0 }
        stats[:min] = [stats[:min], ms].min
        stats[:max] = [stats[:max], ms].max
        stats[:count] += 1
        stats[:sum] += ms
        stats[:avg] = stats[:sum] / stats[:count]
      end

      def performance_table
        ($trace_performance || {}).sort_by { |_name, stats| -stats[:avg] }.map do |name, stats|
          "#{name}: #{stats[:sum].round(2)}/#{stats[:count]} #{stats[:min]}ms min, #{stats[:avg].round(2)}ms avg, #{stats[:max]}ms max"
        end.join("\n")
      end

      def add(text)
        ($trace_puts ||= []) << text
      end
    end
  end
end
