module ZIF
  # A plain-data view of an object built from its instance variables, for exported
  # game state and the console. Values stay as they are, collections become arrays,
  # other objects give their own `serialize`; nil and false are left out.
  module Serialize
    def serialize
      result = {}
      instance_variables.each do |ivar|
        value = instance_variable_get(ivar)
        next unless value

        result[ivar.to_s.delete("@").delete("=").to_sym] = Serialize.__plain__(value)
      end
      result
    end

    def inspect
      serialize.to_s
    end

    def self.__plain__(value)
      return value if value.is_a?(ValueType)
      return value.to_a if value.is_a?(Enumerable)
      return value.serialize if value.respond_to?(:serialize)

      value.to_s
    end
  end
end
