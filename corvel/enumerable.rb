# Totals of any collection; a list answers the same through its index loop.
#
# Numbers answer `each` and `map` here (they count), so the methods that take
# "anything answering each" are told apart from numbers again: a number is a single
# value to flat_map (lazy or not) and not a list to zip.
module Enumerable
  alias __flat_map_each__ flat_map
  alias __zip_each__ zip

  def sum(init = 0)
    total = init
    each { |element| total += block_given? ? yield(element) : element }
    total
  end

  def flat_map(&block)
    return __flat_map_each__ unless block

    __flat_map_each__ do |*element|
      mapped = block.call(*element)
      mapped.is_a?(Numeric) ? [mapped] : mapped
    end
  end
  alias collect_concat flat_map

  def zip(*others, &block)
    refused = others.find { |other| other.is_a?(Numeric) || !other.respond_to?(:each) }
    raise TypeError, "wrong argument type #{refused.class} (must respond to :each)" if refused.is_a?(Numeric)

    __zip_each__(*others, &block)
  end
end

class Enumerator
  class Lazy
    alias __flat_map_each__ flat_map

    def flat_map(&block)
      return __flat_map_each__ unless block

      __flat_map_each__ do |*element|
        mapped = block.call(*element)
        mapped.is_a?(Numeric) ? [mapped] : mapped
      end
    end
    alias collect_concat flat_map
  end
end
