module ZIF
  # Creates state entities, hands out their ids, remembers the classes generated for
  # strict entity types, and rebuilds entities from loaded data.
  module Entity
    # Raised when saved data cannot be turned back into entities.
    class CorruptData < StandardError; end

    @id = 0
    @strict_entities = {}
    @logged_once = {}

    class << self
      attr_reader :strict_entities

      # Ids are unique for the whole run. Entities outlive a reset (args.state gets its
      # new id during the reset, temp_state and entities a game keeps elsewhere keep
      # theirs), so a reset never starts the count again: a reused id would make two
      # live entities one in saved text.
      def id!
        @id += 1
      end

      def new_entity(entity_type, init_hash = nil, block = nil, &block_literal)
        block ||= block_literal
        entity = OpenEntity.new(entity_type)
        table = entity.__table__
        table[:entity_type] = entity_type
        table[:created_at] = Kernel.tick_count
        table[:global_created_at] = Kernel.global_tick_count
        init_hash&.each { |key, value| entity.set!(key, value) }
        block&.call(entity)
        entity
      end

      # The first use of a type learns its attributes from an open entity built the
      # same way; later uses of the type share the generated class.
      def new_entity_strict(entity_type, init_hash = nil, block = nil, &block_literal)
        block ||= block_literal
        klass = @strict_entities[entity_type] ||= begin
          learned = new_entity(entity_type, init_hash, block)
          names = (init_hash ? init_hash.keys : []) + learned.__table__.keys
          StrictEntity.__define_type__(names)
        end
        klass.new(entity_type, init_hash, block)
      end

      # Turns parsed save data back into entities. `refs` maps the ids written in one
      # text to the entities made for them, so that {:entity_ref=>id} and cycles come
      # back as the same object.
      def parse_serialization_data(value, refs = {})
        case value
        when Hash then parse_hash(value, refs)
        when Array then value.map { |element| parse_serialization_data(element, refs) }
        else value
        end
      end

      # Removes nil punning's counters from every entity reachable from value.
      def __delete_thrash_count_in__(value, seen = {})
        case value
        when OpenEntity, StrictEntity then value.__delete_thrash_count__!(seen)
        when Array, Hash
          return if seen[value.object_id]

          seen[value.object_id] = true
          (value.is_a?(Hash) ? value.values : value).each { |element| __delete_thrash_count_in__(element, seen) }
        end
      end

      def __log_important__(text)
        Log.info(text)
      end

      def __log_once__(key, text)
        return if @logged_once[key]

        @logged_once[key] = true
        Log.warn(text)
      end

      private

      def parse_hash(value, refs)
        return resolve_reference(value[:entity_ref], refs) if value.length == 1 && value.key?(:entity_ref)

        if value.key?(:entity_id)
          entity = value[:entity_strict] ? new_entity_strict(value[:entity_name]) : OpenEntity.new
          refs[value[:entity_id]] = entity
          return entity.load_entity_data!(value, refs)
        end

        result = {}
        value.each { |key, element| result[key] = parse_serialization_data(element, refs) }
        result
      end

      def resolve_reference(id, refs)
        refs.fetch(id) { raise CorruptData, "{:entity_ref=>#{id.inspect}} names no entity written before it" }
      end
    end
  end
end
