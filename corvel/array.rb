# Lists as game code uses them: index loops without enumerator overhead, nil
# filtering, pairs, and a clear error when + is given a single item.
class Array
  alias __concat_array__ +
  alias __product_arrays__ product

  class << self
    def reject_nil(array)
      array.reject_nil
    end

    def reject_falsey(array)
      array.reject_falsey
    end
  end

  def map
    return to_enum(:map) unless block_given?

    n = length
    result = []
    i = 0
    while i < n
      result << yield(self[i])
      i += 1
    end
    result
  end

  def reject
    return to_enum(:reject) unless block_given?

    result = []
    i = 0
    while i < length
      element = self[i]
      result << element unless yield(element)
      i += 1
    end
    result
  end

  def map_with_index
    return to_enum(:map_with_index) unless block_given?

    n = length
    result = []
    i = 0
    while i < n
      result << yield(self[i], i)
      i += 1
    end
    result
  end

  def reject_nil
    compact
  end

  def reject_falsey
    result = []
    i = 0
    while i < length
      element = self[i]
      result << element if element
      i += 1
    end
    result
  end
  alias reject_false reject_falsey

  # Every pair of an element of self and one of other (self when not given); with a
  # block, the block's result for every pair, flattened. Two lists or more make the
  # usual combinations.
  def product(*others, &block)
    return __product_arrays__(*others, &block) if others.length > 1

    pairs = __product_arrays__(others.empty? ? self : others[0])
    return pairs unless block

    pairs.map { |x, y| block.call(x, y) }.flatten
  end

  # The block's result for every element of a list of rows, called with the row
  # index, the column index and the element.
  def map_2d
    result = []
    each_with_index do |row, row_index|
      row.each_with_index do |element, col_index|
        result << yield(row_index, col_index, element)
      end
    end
    result
  end

  def rest
    self[1..-1] || []
  end

  def second
    self[1]
  end

  def third
    self[2]
  end

  def any_intersect_rect?(other, tolerance = 0.1)
    any? { |rect| ZIF::Geometry.intersect_rect?(rect, other, tolerance) }
  end

  def include_any?(*items)
    items.any? { |item| include?(item) }
  end

  def copy
    map { |element| element.is_a?(Array) || element.is_a?(Hash) ? element.dup : element }
  end

  def to_a_pairs
    each_slice(2).to_a
  end

  def pairs_to_hash
    result = {}
    each { |key, value| result[key] = value }
    result
  end

  def +(other)
    return __concat_array__(other) if other.is_a?(Array)
    return __concat_array__(other.to_a) if other.is_a?(Enumerable)

    name = other.class.name
    raise_with_caller(TypeError.new(
      "* ERROR:\n#{name} doesn't look like an Array.\n\n#{other}\n\n" \
      "Attempted to invoke :+ against something that doesn't look like an Array (it's a(n) #{name}). " \
      "Did you mean to use << instead of :+? The :<< function adds a single item, while the :+ function " \
      "adds multiple items and expects an Array.\n\n"
    ))
  end

  def sum(init = 0)
    total = init
    i = 0
    while i < length
      total += block_given? ? yield(self[i]) : self[i]
      i += 1
    end
    total
  end

  def serialize
    self
  end
end
