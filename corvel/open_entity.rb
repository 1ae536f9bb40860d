module ZIF
  # An entity that grows an attribute the first time it is assigned. Reading an
  # attribute that was never set answers nil.
  class OpenEntity
    attr_reader :entity_id

    def initialize(attributes = {})
      @entity_id = Entity.id!
      @hash = {}
      attributes.each { |name, value| @hash[name.to_sym] = value }
    end

    def [](name)
      @hash[name.to_sym]
    end

    def []=(name, value)
      @hash[name.to_sym] = value
    end

    def as_hash
      @hash
    end

    def clear!
      @hash.clear
      @entity_id = Entity.id!
    end

    def respond_to_missing?(name, include_private = false)
      true
    end

    def method_missing(name, *args)
      text = name.to_s
      if text.end_with?("=") && args.length == 1
        @hash[text[0..-2].to_sym] = args[0]
      elsif args.empty?
        @hash[name]
      else
        super
      end
    end
  end
end
