module ZIF
  # The engine's native service objects add nothing to printed or exported state.
  module ServiceObject
    def to_s
      ""
    end

    def inspect
      ""
    end

    def serialize
      ""
    end
  end
end
