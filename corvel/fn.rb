module ZIF
  # The helpers behind args.fn and $fn: arithmetic and comparisons that skip nil and
  # false instead of raising, and small list utilities that tolerate a missing list.
  class Fn
    class << self
      def add(*values)
        numbers = __numbers__(values)
        return nil unless numbers

        total = 0
        numbers.each { |n| total += n }
        total
      end

      def sub(*values)
        numbers = __numbers__(values)
        return nil if numbers.nil? || numbers.empty?
        return -numbers[0] if numbers.length == 1

        result = numbers[0]
        numbers.drop(1).each { |n| result -= n }
        result
      end

      def mul(*values)
        numbers = __numbers__(values)
        return nil unless numbers

        result = 1
        numbers.each { |n| result *= n }
        result
      end

      def div(*values)
        __divide__(values) { |a, b| a / b }
      end

      def idiv(*values)
        __divide__(values) { |a, b| a.idiv(b) }
      end

      def +(*values)
        add(*values)
      end

      def -(*values)
        sub(*values)
      end

      def *(*values)
        mul(*values)
      end

      def /(*values)
        div(*values)
      end

      def lt(*values)
        __chain__(values) { |value, before| value < before }
      end

      def lte(*values)
        __chain__(values) { |value, before| value <= before }
      end

      def gt(*values)
        __chain__(values) { |value, before| value > before }
      end

      def gte(*values)
        __chain__(values) { |value, before| value >= before }
      end

      # With one argument the comparison operators keep their meaning between classes.
      def <(*values)
        values.length == 1 ? super : lt(*values)
      end

      def <=(*values)
        values.length == 1 ? super : lte(*values)
      end

      def >(*values)
        values.length == 1 ? super : gt(*values)
      end

      def >=(*values)
        values.length == 1 ? super : gte(*values)
      end

      def ==(*values)
        values.length == 1 ? super : eq?(*values)
      end

      def and(*values)
        last = true
        values.each do |value|
          return nil unless value

          last = value
        end
        last
      end

      def or(*values)
        values.each { |value| return value if value }
        nil
      end

      def eq?(*values)
        i = 1
        while i < values.length
          return false unless values[i] == values[i - 1]

          i += 1
        end
        true
      end

      def eq_any?(o, *list)
        list.any? { |value| o == value }
      end

      def acopy(array)
        array&.dup
      end

      def aget(array, index)
        return nil if array.nil? || index.nil?

        array[index]
      end

      def alength(array)
        array&.length
      end

      def amap(array, &block)
        return nil unless array && block

        array.map(&block)
      end

      def apply(array, &block)
        block.call(*array)
      end

      def areduce(array, initial, &block)
        aggregate = initial
        array&.each { |element| aggregate = block.call(element, aggregate) }
        aggregate
      end

      def array_hash(array)
        result = {}
        i = 0
        while i < array.length
          result[array[i]] = array[i + 1]
          i += 2
        end
        result
      end

      def gsub(string, *from_to_pairs)
        return nil if string.nil?

        pairs = from_to_pairs.flatten
        result = string
        i = 0
        while i + 1 < pairs.length
          result = result.gsub(pairs[i].to_s, pairs[i + 1].to_s)
          i += 2
        end
        result
      end

      def pretty_format(o)
        PrettyFormat.format(o)
      end

      def pretty_print(o)
        puts pretty_format(o)
        nil
      end

      def pretty_format_verbose(o)
        PrettyFormat.outline(o)
      end

      def pretty_print_verbose(o)
        puts pretty_format_verbose(o)
        nil
      end

      private

      # The values to compute with, or nil when one of them is not a finite number.
      def __numbers__(values)
        values = values.flatten if values.any? { |value| value.is_a?(Array) }
        numbers = []
        values.each do |value|
          next unless value
          return nil if value.is_a?(Float) && !value.finite?

          numbers << value
        end
        numbers
      end

      def __divide__(values)
        numbers = __numbers__(values)
        return nil unless numbers
        return 1 if numbers.empty?

        numbers.unshift(1) if numbers.length == 1
        result = numbers[0]
        numbers.drop(1).each do |n|
          return nil if n == 0

          result = yield(result, n)
        end
        result
      end

      # The last value when every value compares true with the one before it.
      def __chain__(values)
        before = nil
        values.each do |value|
          next if value.nil?
          return nil if !before.nil? && !yield(value, before)

          before = value
        end
        before
      end
    end
  end
end
