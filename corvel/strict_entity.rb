module ZIF
  # An entity whose attributes are fixed by its type: `new_entity_strict` generates one
  # subclass per type with an accessor for every attribute the type was created with.
  # Attributes are instance variables, which the engine reads directly when it draws.
  class StrictEntity
    include Geometry

    BOOKKEEPING = %i[entity_id entity_name entity_strict created_at global_created_at entity_type
                     entity_keys_by_ref].freeze

    attr_accessor(*BOOKKEEPING)

    class << self
      def __define_type__(names)
        type = Class.new(self)
        names.each { |name| type.__declare__(name) }
        type
      end

      # A declared attribute wins over a same-named method inherited from Object the
      # way an open entity's does (see AttributeNames); the entity's own methods and
      # Ruby's object protocol are never declared.
      def __declare__(name)
        return unless OpenEntity.__attribute_name?(name.to_s)

        attribute = name.to_sym
        unless instance_methods(false).include?(attribute) || StrictEntity.instance_methods(false).include?(attribute) ||
               AttributeNames.protocol?(attribute)
          attr_writer attribute
          AttributeNames.inherited?(attribute) ? AttributeNames.shadow(self, attribute) : attr_reader(attribute)
        end
        __attribute_names__ << attribute unless __attribute_names__.include?(attribute)
      end

      def __attribute_names__
        @attribute_names ||= []
      end
    end

    def initialize(name, init_hash = nil, block = nil, &block_literal)
      block ||= block_literal
      @entity_id = Entity.id!
      @entity_name = name
      @entity_type = name
      @created_at = Kernel.tick_count
      @global_created_at = Kernel.global_tick_count
      @entity_strict = true
      @entity_keys_by_ref = {}
      init_hash&.each { |key, value| self[key] = value }
      block&.call(self)
    end

    def method_missing(name, *args, &block)
      text = name.to_s
      writer = text.end_with?("=")
      raise undeclared_error(writer ? text.chop : text) if (args.empty? && !writer) || (args.length == 1 && writer)

      super
    end

    # Checked here rather than left to method_missing: a missing method called
    # through `send` does not receive its arguments in this interpreter.
    def [](key)
      raise undeclared_error(key) unless respond_to?(key)

      __send__(key)
    end

    def []=(key, value)
      raise undeclared_error(key) unless respond_to?(:"#{key}=")

      __send__(:"#{key}=", value)
    end

    def set!(key, value)
      self[key] = value
    end

    def is_a?(klass)
      return klass.to_sym == @entity_type.to_sym if (klass.is_a?(Symbol) || klass.is_a?(String)) && Entity.strict_entities.key?(klass.to_sym)

      super
    end

    def created_at_elapsed
      Kernel.tick_count - @created_at
    end

    def global_created_at_elapsed
      Kernel.global_tick_count - @global_created_at
    end

    def as_hash
      self
    end

    def to_hash
      update_entity_keys_by_ref
      result = {}
      instance_variables.each { |ivar| result[ivar.to_s[1..-1].to_sym] = instance_variable_get(ivar) }
      result
    end

    def serialize
      to_hash
    end

    def to_s
      StateTextWriter.write(self)
    end

    def inspect
      StateTextWriter.write(self)
    end

    # Clears the type's attributes; the entity keeps its id and type.
    def clear!
      self.class.__attribute_names__.each do |name|
        instance_variable_set(:"@#{name}", nil) unless BOOKKEEPING.include?(name)
      end
      self
    end

    def hash
      Entity.__log_once__(
        :hash_renamed_to_as_hash,
        "* WARNING:\nEntity#hash has been renamed to Entity#as_hash so as not to clober Object#hash. If you get a " \
        "weird exception later on, this may end up being why (since now this function returns a fixnum and not a dictionary).\n"
      )
      super
    end

    def attributes=(_opts)
      raise "* ERROR: You cannot use the property ~attributes~ for an object under ~args.state~ because it would " \
            "overwrite ~Object::attributes~. Please pick a different property name."
    end

    def update_entity_keys_by_ref
      first_name_by_identity = {}
      refs = {}
      __attributes__.each do |name, value|
        next if value.nil? || value.is_a?(ValueType)

        first = first_name_by_identity[value.object_id]
        if first
          refs[name] = first
        else
          first_name_by_identity[value.object_id] = name
        end
      end
      @entity_keys_by_ref = refs
    end

    # Like the open entity's, but an attribute the type does not know yet is declared
    # first, so data saved by a newer version of the game still loads.
    def load_entity_data!(data, refs = {})
      @entity_id = Entity.id!
      data.each do |key, value|
        next if key == :entity_id

        self.class.__declare__(key)
        __send__(:"#{key}=", Entity.parse_serialization_data(value, refs))
      end
      (data[:entity_keys_by_ref] || {}).each { |other, main| __send__(:"#{other}=", __send__(main)) }
      self
    rescue Entity::CorruptData => e
      raise e
    rescue StandardError => e
      raise Entity::CorruptData,
            "* ERROR:\nFailed to load entity data from:\n\n#+begin_src\n#{data}\n#+end_src\n\n" \
            "The save data looks to be corrupt.\n\n** INNER EXCEPTION:\n#{e}\n"
    end

    def __delete_thrash_count__!(seen = {})
      return self if seen[object_id]

      seen[object_id] = true
      __attributes__.each { |_, value| Entity.__delete_thrash_count_in__(value, seen) }
      self
    end

    # What the state text holds for this entity besides its id.
    def __state_pairs__
      pairs = [[:entity_strict, true], [:entity_name, @entity_name]]
      instance_variables.each do |ivar|
        name = ivar.to_s[1..-1].to_sym
        pairs << [name, instance_variable_get(ivar)] unless name == :entity_id || name == :entity_strict || name == :entity_name
      end
      pairs
    end

    # The attribute behind a reader that stands in front of an inherited method.
    def __read__(name)
      instance_variable_get(:"@#{name}")
    end

    private

    def __attributes__
      pairs = instance_variables.map { |ivar| [ivar.to_s[1..-1].to_sym, instance_variable_get(ivar)] }
      pairs.reject { |name, _| name == :entity_keys_by_ref }
    end

    def undeclared_error(name)
      "* ERROR:\nThe *strict* entity with name :#{@entity_name} doesn't have the property #{name}. When converting\n" \
        "an entity to a strict entity (going from \"args.state.new_entity\" to \"args.state.new_entity_strict\"),\n" \
        "all possible properties must be defined when the entity was originially created. Make sure\n" \
        "#{name} is defined within args.state.new_entity_strict(:#{@entity_name}) do ... end.\n\n"
    end
  end
end
