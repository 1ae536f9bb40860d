# Every array can become a primitive: marking it gives that one array its kind's
# positional fields.
class Array
  include ZIF::Primitive::ConversionCapabilities
end
