module ZIF
  # A sound named in the outputs' legacy `sounds` list.
  class Sound
    attr_accessor :path

    def self.parse(value)
      return nil if value.nil?
      return new(path: value) if value.is_a?(String)
      return value if value.is_a?(Sound)

      raise "* ERROR: I don't know how to parse #{value == false ? '(nil)' : value} into a ZIF::Sound."
    end

    def initialize(path: nil)
      @path = path
    end

    def serialize
      { path: @path }
    end
  end
end
