module ZIF
  # Writes values in the saved-state text format: literals that StateTextParser reads
  # back. An entity becomes a hash literal that starts with its entity id; an entity
  # met again later in the same text (shared by two owners, or part of a cycle) is
  # written as {:entity_ref=>id}, which loading turns back into the same object.
  #
  # Strict writing (for saves) raises Unwritable for a value that has no literal
  # form; lenient writing (for to_s, inspect and exported state) writes that value's
  # inspect text as a string instead, so that lenient text parses back too.
  class StateTextWriter
    class Unwritable < StandardError; end

    MAX_DEPTH = StateTextParser::MAX_DEPTH

    def self.write(value, strict: false, refresh_refs: true)
      new(strict, refresh_refs).write(value)
    end

    def initialize(strict, refresh_refs)
      @strict = strict
      @refresh_refs = refresh_refs
      @entity_ids = {}
      @ids_taken = {}
      @substitute_id = 0
      @open_containers = {}
      @depth = 0
    end

    def write(value)
      out = String.new
      write_value(value, out)
      out
    rescue SystemStackError
      raise Unwritable, "the state is nested too deeply" if @strict

      "#<#{value.class} nested too deeply to show>".inspect
    end

    private

    def write_value(value, out)
      case value
      when nil then out << "nil"
      when true then out << "true"
      when false then out << "false"
      when Integer then out << value.to_s
      when Float then write_float(value, out)
      when String then out << value.inspect
      when Symbol then out << symbol_text(value)
      when OpenEntity, StrictEntity then write_entity(value, out)
      when Array then write_array(value, out)
      when Hash then write_hash(value, out)
      else unwritable(value, out, "#{article(value.class.to_s)} #{value.class} has no literal form")
      end
    end

    # The interpreter prints floats with about 15 digits, which does not always read
    # back to the same float; take the shortest text that does.
    def write_float(value, out)
      return unwritable(value, out, "#{value} has no literal form") unless value.finite?

      text = nil
      [15, 16, 17].each do |precision|
        text = float_literal(format("%.#{precision}g", value))
        break if text.to_f == value
      end
      out << text
    end

    def float_literal(text)
      text.include?(".") || text.include?("e") ? text : "#{text}.0"
    end

    def symbol_text(symbol)
      name = symbol.to_s
      plain_symbol_name?(name) ? ":#{name}" : ":#{name.inspect}"
    end

    # A name ending in "=" is quoted too, so that ":a=" never runs into a following "=>".
    def plain_symbol_name?(name)
      return false if name.empty?

      last = name.bytesize - 1
      name.bytes.each_with_index do |byte, index|
        next if letter_or_underscore?(byte) || byte >= 128
        next if index > 0 && byte >= 48 && byte <= 57
        next if index == last && index > 0 && (byte == 63 || byte == 33) # ? or !

        return false
      end
      true
    end

    def letter_or_underscore?(byte)
      (byte >= 97 && byte <= 122) || (byte >= 65 && byte <= 90) || byte == 95
    end

    def write_entity(entity, out)
      written_id = @entity_ids[entity.object_id]
      return out << "{:entity_ref=>#{written_id}}" if written_id

      id = claim_id(entity.entity_id)
      @entity_ids[entity.object_id] = id
      entity.update_entity_keys_by_ref if @refresh_refs
      nested(entity, out, "{") do
        out << ":entity_id=>#{id}"
        entity.__state_pairs__.each do |key, value|
          out << ", "
          write_pair(key, value, out)
        end
        out << "}"
      end
    end

    # Ids are unique within one text; an entity without an id, or one whose id was
    # already written for another entity, gets a negative stand-in.
    def claim_id(id)
      id = nil unless id.is_a?(Integer)
      id = (@substitute_id -= 1) while id.nil? || @ids_taken[id]
      @ids_taken[id] = true
      id
    end

    def write_array(array, out)
      nested(array, out, "[") do
        array.each_with_index do |element, index|
          out << ", " if index > 0
          write_value(element, out)
        end
        out << "]"
      end
    end

    def write_hash(hash, out)
      nested(hash, out, "{") do
        first = true
        hash.each do |key, value|
          out << ", " unless first
          first = false
          write_pair(key, value, out)
        end
        out << "}"
      end
    end

    def write_pair(key, value, out)
      write_value(key, out)
      out << "=>"
      write_value(value, out)
    end

    def nested(container, out, opening)
      key = container.object_id
      if @open_containers[key]
        return unwritable(container, out, "#{article(container.class.to_s)} #{container.class} contains itself", opening == "[" ? "[...]" : "{...}")
      end
      return unwritable(container, out, "the state is nested deeper than #{MAX_DEPTH} levels", "...") if @depth >= MAX_DEPTH

      @open_containers[key] = true
      @depth += 1
      out << opening
      yield
      @depth -= 1
      @open_containers.delete(key)
    end

    def unwritable(value, out, reason, display = nil)
      raise Unwritable, reason if @strict

      out << (display || safe_inspect(value)).inspect
    end

    def article(word)
      "AEIOU".include?(word[0].to_s) ? "an" : "a"
    end

    def safe_inspect(value)
      value.inspect
    rescue StandardError
      "#<#{value.class}>"
    end
  end
end
