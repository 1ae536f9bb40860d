module ZIF
  # An entity whose attributes are fixed when it is created; unknown ones raise.
  class StrictEntity
    attr_reader :entity_id

    def initialize(attributes = {})
      @entity_id = Entity.id!
      attributes.each do |name, value|
        instance_variable_set("@#{name}", value)
        singleton_class.send(:attr_accessor, name)
      end
    end
  end
end
