module ZIF
  # The assertions a game test receives; each one counts as performed, pass or fail.
  class Assert
    attr_reader :assertion_performed

    def ok!
      @assertion_performed = true
    end

    def true!(value, message = nil)
      @assertion_performed = true
      raise "#{value} was not truthy.\n#{message}" unless value
    end

    def false!(value, message = nil)
      @assertion_performed = true
      raise "#{value} was not falsey.\n#{message}" if value
    end

    def equal!(actual, expected, message = nil)
      @assertion_performed = true
      raise "actual:\n#{describe(actual)}\n\ndid not equal\n\nexpected:\n#{expected}\n#{message}" if actual != expected
    end

    def not_equal!(actual, expected, message = nil)
      @assertion_performed = true
      raise "actual:\n#{describe(actual)}\n\nequaled\n\nexpected:\n#{expected}\n#{message}" if actual == expected
    end

    def nil!(value, message = nil)
      @assertion_performed = true
      raise "#{value} was supposed to be nil, but wasn't.\n#{message}" unless value.nil?
    end

    private

    def describe(value)
      value.nil? ? "(nil)" : value.to_s
    end
  end
end
