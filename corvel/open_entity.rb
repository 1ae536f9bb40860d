module ZIF
  # An entity whose attributes need no declaration: `args.state` and the entities a
  # game makes with `new_entity`. Attributes live in one table (@hash, which the
  # engine also reads directly when it draws an entity). The first read or write of a
  # name defines a real reader or writer on the class, so the hot path of a game is
  # an ordinary method call. A name Object already answers (puts, log, format, ...)
  # is an attribute too (see AttributeNames); the entity's own methods stay methods.
  class OpenEntity
    include Geometry

    RESERVED_KEYS = %i[entity_id entity_type __thrash_count__ entity_name created_at global_created_at].freeze
    # Bookkeeping that is never an attribute path or a shared reference.
    INTERNAL_KEYS = %i[entity_keys_by_ref __thrash_count__].freeze
    NOT_ATTRIBUTE_CALLS = %i[+ - / *].freeze

    attr_accessor :__touched__, :__contains_array_indexers__

    def self.parse_serialization_data(value)
      Entity.parse_serialization_data(value)
    end

    def self.__define_reader__(name)
      __generated__[name] = true
      define_method(name) do
        @__touched__ = true
        value = @hash[name]
        NilPun.arm!(self, name, value) unless value || $nil_punning_disabled
        value
      end
    end

    def self.__define_writer__(name)
      define_method(:"#{name}=") do |value|
        @__touched__ = true
        NilPun.disarm! if value.nil? && !$nil_punning_disabled
        @hash[name] = value
      end
    end

    def self.__attribute_name?(text)
      return false if text.empty?

      text.bytes.each_with_index do |byte, index|
        letter = (byte >= 97 && byte <= 122) || (byte >= 65 && byte <= 90) || byte == 95 || byte >= 128
        return false unless letter || (index > 0 && byte >= 48 && byte <= 57)
      end
      true
    end

    # The readers this class generated for attributes, as opposed to its own methods.
    def self.__generated__
      @generated ||= {}
    end

    # Puts an attribute reader in front of each of Object's methods an attribute may
    # take over; run again once the game's code has loaded, which adds methods to Object.
    def self.__shadow_inherited_names__
      Object.instance_methods.each { |name| __shadow__(name) }
    end

    def self.__shadow__(name)
      return if __generated__[name] || !__attribute_name?(name.to_s) || !AttributeNames.inherited?(name) ||
                __own_method__?(name)

      __generated__[name] = true
      AttributeNames.shadow(self, name)
    end

    # A method of the entity itself (its own or Geometry's), which no attribute hides.
    def self.__own_method__?(name)
      !__generated__[name] && (instance_methods(false).include?(name) || Geometry.method_defined?(name))
    end

    def initialize(name = nil)
      @hash = { entity_id: Entity.id! }
      @hash[:entity_name] = name if name
      @hash[:entity_keys_by_ref] = {}
      @__touched__ = false
      @__contains_array_indexers__ = false
    end

    def method_missing(name, *args, &block)
      return super if block || args.length > 1 || NOT_ATTRIBUTE_CALLS.include?(name)

      text = name.to_s
      if args.empty? && OpenEntity.__attribute_name?(text)
        OpenEntity.__define_reader__(name)
        __read__(name)
      elsif args.length == 1 && text.end_with?("=") && OpenEntity.__attribute_name?(text.chop)
        __write__(text.chop.to_sym, args[0])
      else
        super
      end
    end

    def respond_to_missing?(name, include_private = false)
      text = name.to_s
      return OpenEntity.__attribute_name?(text.chop) if text.end_with?("=")

      @hash.key?(name)
    end

    def [](key)
      @__touched__ = true
      value = @hash[key]
      NilPun.arm!(self, key, value) unless value || $nil_punning_disabled
      value
    end

    def []=(key, value)
      @__touched__ = true
      @__contains_array_indexers__ = true if key.is_a?(Integer) && !@hash.key?(key)
      @hash[key] = value
    end

    def entity_id
      @hash[:entity_id]
    end

    def entity_id=(value)
      @hash[:entity_id] = value
    end

    def as_hash
      if @__contains_array_indexers__ && !@array_indexer_notice_given
        @array_indexer_notice_given = true
        Entity.__log_important__(
          "* IMPORTANT:\nThis dynamic entity contains array indexers. You may want to use attributes instead " \
          "of the hash function to exclude reserved keys which are not numeric.\n\n"
        )
      end
      @hash
    end

    # The table without the bookkeeping the library keeps in it.
    def attributes
      @hash.reject { |key, _| RESERVED_KEYS.include?(key) }
    end

    def merge(opts)
      @hash.merge(opts)
    end

    def set!(key, value)
      keys = key.is_a?(Array) ? key : [key]
      keys.each { |k| @hash[k.to_sym] = value }
      value
    end

    def clear!
      @hash.clear
      @__contains_array_indexers__ = false
      @array_indexer_notice_given = false
      self
    end

    def ==(other)
      equal?(other) || (other.is_a?(Numeric) && other == entity_id)
    end

    def hash
      Entity.__log_once__(
        :hash_renamed_to_as_hash,
        "* WARNING:\nEntity#hash has been renamed to Entity#as_hash so as not to clober Object#hash. If you get a " \
        "weird exception later on, this may end up being why (since now this function returns a fixnum and not a dictionary).\n"
      )
      super
    end

    def new_entity(entity_type, init_hash = nil, block = nil, &block_literal)
      Entity.new_entity(entity_type, init_hash, block || block_literal)
    end

    def new_entity_strict(entity_type, init_hash = nil, block = nil, &block_literal)
      Entity.new_entity_strict(entity_type, init_hash, block || block_literal)
    end

    def created_at_elapsed
      created_at = @hash[:created_at]
      created_at.is_a?(Numeric) ? Kernel.tick_count - created_at : nil
    end

    def global_created_at_elapsed
      created_at = @hash[:global_created_at]
      created_at.is_a?(Numeric) ? Kernel.global_tick_count - created_at : nil
    end

    def new?(tick_count_override = nil)
      @hash[:created_at] == (tick_count_override || Kernel.tick_count)
    end

    def old?
      lifetime = @hash[:lifetime]
      elapsed = created_at_elapsed
      lifetime.is_a?(Numeric) && !elapsed.nil? && elapsed > lifetime
    end

    def with_meta(o, meta)
      ObjectMetadata.with_meta(o, meta)
    end

    def meta(o)
      ObjectMetadata.meta(o)
    end

    def meta!(o)
      ObjectMetadata.meta!(o)
    end

    def serialize
      @hash
    end

    def to_s
      StateTextWriter.write(self)
    end

    def inspect
      StateTextWriter.write(self, refresh_refs: false)
    end

    # Every attribute path reachable through nested entities ("player", "player.x").
    def autocomplete_methods(prefix = nil, seen = {})
      return [] if seen[object_id]

      seen[object_id] = true
      names = []
      @hash.each do |key, value|
        next unless key.is_a?(Symbol) && !RESERVED_KEYS.include?(key) && !INTERNAL_KEYS.include?(key)

        path = prefix ? "#{prefix}.#{key}" : key.to_s
        names << path.to_sym
        names.concat(value.autocomplete_methods(path, seen)) if value.is_a?(OpenEntity)
      end
      names
    end

    # Attributes (other than the first) that hold the same object as an earlier one are
    # recorded as {other: first}; loading points them at one object again.
    def update_entity_keys_by_ref
      first_key_by_identity = {}
      refs = {}
      @hash.each do |key, value|
        next if value.nil? || value.is_a?(ValueType) || INTERNAL_KEYS.include?(key)

        first = first_key_by_identity[value.object_id]
        if first
          refs[key] = first
        else
          first_key_by_identity[value.object_id] = key
        end
      end
      @hash[:entity_keys_by_ref] = refs
    end

    # Gives this entity a fresh id and the attributes of saved data.
    def load_entity_data!(data, refs = {})
      @hash[:entity_id] = Entity.id!
      data.each do |key, value|
        next if key == :entity_id || key == :entity_strict

        @hash[key] = Entity.parse_serialization_data(value, refs)
      end
      restore_shared_references(data[:entity_keys_by_ref])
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
      @hash.delete(:__thrash_count__)
      @hash.each_value { |value| Entity.__delete_thrash_count_in__(value, seen) }
      self
    end

    # A named read, for the first use of a name (the defined reader does the same).
    def __read__(name)
      @__touched__ = true
      value = @hash[name]
      NilPun.arm!(self, name, value) unless value || $nil_punning_disabled
      value
    end

    # A named write that also defines the writer for later calls. Callers use this
    # rather than `send`, because this interpreter passes wrong arguments to
    # method_missing when a missing method is called through `send`. A name whose
    # reader would not answer the value is refused rather than kept unreadable.
    def __write__(name, value)
      unless OpenEntity.method_defined?(:"#{name}=")
        raise AttributeNames.not_a_name_error(name) if AttributeNames.protocol?(name) || OpenEntity.__own_method__?(name)

        OpenEntity.__shadow__(name)
        OpenEntity.__define_writer__(name)
      end
      @__touched__ = true
      NilPun.disarm! if value.nil? && !$nil_punning_disabled
      @hash[name] = value
    end

    # The table, for the library's own use: no logging, no punning.
    def __table__
      @hash
    end

    # What the state text holds for this entity besides its id.
    def __state_pairs__
      @hash.reject { |key, _| key == :entity_id || key == :__thrash_count__ }
    end

    private

    def restore_shared_references(keys_by_ref)
      return if keys_by_ref.nil?
      raise "entity_keys_by_ref must be a hash, not #{keys_by_ref.class}" unless keys_by_ref.is_a?(Hash)

      keys_by_ref.each do |other, main|
        @hash[other] = @hash[main] if @hash.key?(main)
      end
    end
  end

  OpenEntity.__shadow_inherited_names__
end
