module ZIF
  # A cheap stand-in for rand in hot loops: cycles through a shuffled table of the
  # hundredths from 0.00 to 1.00.
  module FastRand
    TABLE = (0..100).map { |i| i / 100.0 }.shuffle.freeze

    @index = 0

    def self.next!
      value = TABLE[@index]
      @index = (@index + 1) % TABLE.length
      value
    end
  end
end
