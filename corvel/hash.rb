# A Hash works wherever a primitive object would: it reads its fields as methods
# (with the fallbacks the renderer uses), can be marked as a kind of primitive, and
# answers any other name with the key of that name.
class Hash
  include ZIF::Geometry
  include HashDeprecated

  PRIMITIVE_KINDS = %i[solid sprite label line border].freeze
  READERS = %i[dx dy x2 y2 text size_enum size_px alignment_enum vertical_alignment_enum pos z font
               tile_x tile_y tile_w tile_h source_x source_y source_w source_h flip_horizontally
               flip_vertically angle_anchor_x angle_anchor_y angle angle_x angle_y blendmode_enum at
               path anchor_x anchor_y s id area hypotenuse].freeze
  WRITERS = (READERS - %i[dx dy s id] + %i[x x1 y y1 x3 y3 w h r g b a]).freeze

  READERS.each do |name|
    define_method(name) { self[name] }
  end

  WRITERS.each do |name|
    define_method(:"#{name}=") { |value| self[name] = value }
  end

  PRIMITIVE_KINDS.each do |kind|
    define_method(:"to_#{kind}") do |opts = nil|
      result = dup
      result[:primitive_marker] = kind
      result.merge!(opts) if opts
      result
    end

    define_method(:"#{kind}!") do |opts = nil|
      self[:primitive_marker] = kind
      merge!(opts) if opts
      self
    end
  end

  # Arithmetic on a hash is a mistake, not a key read.
  %i[+ - * /].each do |operator|
    define_method(operator) do |*args|
      raise NoMethodError.new("undefined method '#{operator}' for #{inspect}:Hash", operator, args)
    end
  end

  alias __merge_hash__ merge
  alias __merge_hash_bang__ merge!

  def primitive_marker
    marker = self[:primitive_marker]
    return marker if marker
    return :label if key?(:text)
    return :sprite if key?(:path)
    return :solid if key?(:x3)
    return :line if key?(:x2)

    nil
  end

  def x
    value = self[:x]
    return value unless value.nil?

    value = self[:x1]
    return value unless value.nil?

    __from_nested__(:x)
  end

  def y
    value = self[:y]
    return value unless value.nil?

    value = self[:y1]
    return value unless value.nil?

    __from_nested__(:y)
  end

  def x1
    value = self[:x1]
    value.nil? ? self[:x] : value
  end

  def y1
    value = self[:y1]
    value.nil? ? self[:y] : value
  end

  def w
    value = self[:w]
    return value if value

    rect = self[:rect]
    rect ? rect.w : nil
  end

  def h
    value = self[:h]
    return value if value

    rect = self[:rect]
    rect ? rect.h : nil
  end

  def r
    __color__(:r, 0)
  end

  def g
    __color__(:g, 1)
  end

  def b
    __color__(:b, 2)
  end

  def a
    __color__(:a, 3)
  end

  def rect
    self[:rect] || self
  end

  def left
    value = self[:left]
    value.nil? ? self[:x] : value
  end

  def bottom
    value = self[:bottom]
    value.nil? ? self[:y] : value
  end

  def right
    value = self[:right]
    value.nil? ? self[:x] + self[:w] : value
  end

  def top
    value = self[:top]
    value.nil? ? self[:y] + self[:h] : value
  end

  def as_hash
    self
  end

  def to_hash
    self
  end

  # Entities merge as their attribute tables; anything else that is not a Hash is
  # refused with the usual TypeError.
  def merge(other, &block)
    __merge_hash__(__table_of__(other), &block)
  end

  def merge!(other, &block)
    __merge_hash_bang__(__table_of__(other), &block)
  end

  def copy
    result = {}
    each { |key, value| result[key] = __deep_copy__(value) }
    result
  end

  def into(other)
    other.is_a?(Hash) ? other.merge(self) : other << self
  end

  def <<(other)
    merge!(other)
  end

  def >>(other)
    other.merge!(self)
    other
  end

  def associate(hash = nil)
    result = to_hash.merge(hash || {})
    block_given? ? yield(result) : result
  end

  def shift_rect(dx, dy)
    __merge_hash__(x: (self[:x] || 0) + (dx || 0), y: (self[:y] || 0) + (dy || 0))
  end

  def rect_shift_right(dx)
    __merge_hash__(x: (self[:x] || 0) + (dx || 0))
  end

  def rect_shift_up(dy)
    __merge_hash__(y: (self[:y] || 0) + (dy || 0))
  end

  def anchor_rect(x_perc, y_perc)
    __merge_hash__(x: x - w * x_perc, y: y - h * y_perc)
  end

  def new_entity(entity_type, &block)
    ZIF::Entity.new_entity(entity_type, self, block)
  end

  def new_entity_strict(entity_type, &block)
    ZIF::Entity.new_entity_strict(entity_type, self, block)
  end

  def serialize
    self
  end

  def pretty_format(char = " ")
    indent = char * 2
    entries = map do |key, value|
      "#{indent}#{__pretty_value__(key, char)} => #{__pretty_value__(value, char).gsub("\n", "\n#{indent}")}"
    end
    "{\n#{entries.join(",\n")}\n}"
  end

  # Any other name reads or writes the key of that name; the accessor is then defined
  # on this hash so the next call is an ordinary one.
  def method_missing(name, *args, &block)
    text = name.to_s
    return super if args.length > 1 || text.end_with?("?")

    if text.end_with?("=")
      return super if args.empty?

      key = text[0..-2].to_sym
      define_singleton_method(name) { |value| self[key] = value } unless frozen?
      return self[key] = args[0]
    end

    key = text.end_with?("_") ? text[0..-2].to_sym : name
    define_singleton_method(name) { self[key] } unless frozen?
    self[key]
  end

  private

  def __from_nested__(field)
    rect = self[:rect]
    return rect.send(field) if rect

    point = self[:point]
    point ? point.send(field) : nil
  end

  def __color__(field, index)
    value = self[field]
    return value unless value.nil?

    color = self[:rgb] || self[:rgba]
    return nil unless color
    return color[index] if color.is_a?(Array) && color.primitive_marker.nil?

    color.send(field)
  end

  def __table_of__(other)
    return other if other.is_a?(Hash) || !other.respond_to?(:as_hash)

    table = other.as_hash
    table.is_a?(Hash) ? table : table.to_hash
  end

  def __deep_copy__(value)
    case value
    when Hash then value.copy
    when Array then value.map { |element| __deep_copy__(element) }
    else value
    end
  end

  def __pretty_value__(value, char)
    case value
    when Hash then value.pretty_format(char)
    when String then "\"#{value}\""
    when Symbol then ":#{value}"
    when nil then "nil"
    else value.to_s
    end
  end
end
