# nil and false are the values the Object helpers fall back from.
[NilClass, FalseClass].each do |klass|
  klass.class_eval do
    def s_or_default(default = "")
      default
    end

    def or(other)
      other
    end

    def and(_other)
      self
    end

    def fast_rand
      rand
    end
  end
end
