# Marks the classes whose objects are plain values rather than containers: the
# serializer stores them as they are and the outputs never treat them as primitives.
module ValueType
end

[String, Symbol, Numeric, Integer, Float, TrueClass, FalseClass].each { |klass| klass.include(ValueType) }
Object.const_get(:Fixnum).include(ValueType) if Object.const_defined?(:Fixnum)
