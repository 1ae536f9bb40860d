module ZIF
  class Controller
    # One of a controller's three button sets. A set button holds the tick after the
    # one it was set on; an unset button is nil.
    class Keys
      include Serialize

      LABELS = %i[up down left right a b x y l1 r1 l2 r2 l3 r3 start select home directional_up directional_down
                  directional_left directional_right].freeze
      ALIASES = { back: :select, guide: :home }.freeze

      LABELS.each { |label| attr_accessor label }

      ALIASES.each do |name, label|
        define_method(name) { instance_variable_get(:"@#{label}") }
        define_method(:"#{name}=") { |value| instance_variable_set(:"@#{label}", value) }
      end

      def activate(key)
        instance_variable_set(:"@#{__label__(key)}", Kernel.tick_count + 1)
      end

      def deactivate(key)
        instance_variable_set(:"@#{__label__(key)}", nil)
      end

      def clear
        LABELS.each { |label| instance_variable_set(:"@#{label}", nil) }
      end

      def truthy_keys
        LABELS.select { |label| instance_variable_get(:"@#{label}") }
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
