# Marks the classes whose objects are plain values rather than containers.
module ValueType
end

[String, Symbol, Numeric, TrueClass, FalseClass].each { |klass| klass.include(ValueType) }
