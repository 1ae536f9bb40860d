# Totals of any collection; a list answers the same through its index loop.
module Enumerable
  def sum
    total = 0
    each { |element| total += block_given? ? yield(element) : element }
    total
  end
end
