module ZIF
  class Controller
    # One of a controller's three button sets. A set button holds the tick after the
    # one it was set on; an unset button is nil.
    class Keys
      include Serialize

      LABELS = %i[up down left right a b x y l1 r1 l2 r2 l3 r3 start select home directional_up directional_down
                  directional_left directional_right].freeze
      ALIASES = { back: :select, guide: :home }.freeze
      # Every button is read and reset every tick: its variable's name is made once.
      IVARS = LABELS.each_with_object({}) { |label, ivars| ivars[label] = :"@#{label}" }.freeze

      LABELS.each { |label| attr_accessor label }

      ALIASES.each do |name, label|
        define_method(name) { instance_variable_get(IVARS[label]) }
        define_method(:"#{name}=") { |value| instance_variable_set(IVARS[label], value) }
      end

      def activate(key)
        instance_variable_set(IVARS[__label__(key)], Kernel.tick_count + 1)
      end

      def deactivate(key)
        instance_variable_set(IVARS[__label__(key)], nil)
      end

      # Every set is cleared every tick: one plain assignment per button, written out
      # from LABELS, costs a small fraction of instance_variable_set by name.
      class_eval("def clear\n#{LABELS.map { |label| "  @#{label} = nil\n" }.join}end\n", __FILE__, __LINE__)

      def truthy_keys
        LABELS.select { |label| instance_variable_get(IVARS[label]) }
      end

      private

      def __label__(key)
        label = ALIASES[key.to_sym] || key.to_sym
        raise ArgumentError, "#{key} is not a controller button" unless LABELS.include?(label)

        label
      end
    end
  end
end
