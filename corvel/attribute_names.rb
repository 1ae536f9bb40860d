module ZIF
  # Which names an entity's attributes may take. Every entity inherits Object's
  # methods: Kernel's (puts, p, format, raise, ...), the library's (log, ...) and the
  # game's own top-level methods. A game that names an attribute after one of them
  # means the attribute, so on an entity such a name called with no arguments and no
  # block reads the attribute, and called with arguments or a block it is still the
  # inherited method. Ruby's object protocol (class, object_id, dup, ...) and the
  # library's internal names (a leading underscore) keep what Ruby answers.
  module AttributeNames
    PROTOCOL = %i[class object_id dup clone freeze itself hash inspect to_s methods public_methods private_methods
                  protected_methods singleton_methods singleton_class instance_variables initialize
                  initialize_copy method_missing method_added singleton_method_added metadata_object_id].freeze

    class << self
      def protocol?(name)
        PROTOCOL.include?(name) || name.to_s.start_with?("_")
      end

      # An attribute of this name would otherwise be hidden behind Object's method.
      def inherited?(name)
        Object.method_defined?(name) && !protocol?(name)
      end

      # Defines `name` on klass in front of Object's method of that name: with no
      # arguments and no block it answers the entity's `__read__(name)`.
      def shadow(klass, name)
        klass.__send__(:define_method, name) do |*args, &block|
          if args.empty? && block.nil?
            __read__(name)
          else
            Object.instance_method(name).bind_call(self, *args, &block)
          end
        end
      end

      def not_a_name_error(name)
        "* ERROR: ~#{name}~ cannot name an attribute: every entity answers ~#{name}~ itself, so " \
          "~entity.#{name}~ would never read the value back.\nPick another name, or write and read it " \
          "with ~entity[:#{name}]~.\n"
      end
    end
  end
end
