module ZIF
  # Direction queries for anything with up, down, left and right: the keyboard and the
  # controllers.
  module DirectionalInputHelperMethods
    include DirectionalAxes

    REQUIRED_METHODS = %i[up down left right key_held key_down].freeze
    DIAGONAL = 0.7071067811865476

    def self.included(base)
      missing = REQUIRED_METHODS.reject { |name| base.method_defined?(name) }
      return if missing.empty?

      checks = REQUIRED_METHODS.map { |name| "- #{base.name}##{name} #{missing.include?(name) ? '(missing)' : '(ok)'}" }
      raise "* ERROR\nThe ZIF::DirectionalKeys module should only be included in objects that respond to the " \
            "following api hierarchy:\n#{checks.join("\n")}\n"
    end

    # A unit vector: a diagonal is as long as a straight direction.
    def directional_vector
      lr = left_right
      ud = up_down
      return nil if lr == 0 && ud == 0
      return { x: DIAGONAL * lr.sign, y: DIAGONAL * ud.sign } if lr != 0 && ud != 0

      { x: lr, y: ud }
    end

    def directional_angle
      return nil unless directional_vector

      Math.atan2(up_down, left_right).to_degrees
    end
  end
end
