module ZIF
  # The game state as a recording and its replay compare it: args.state's serialized
  # text with what differs between two runs of the same play taken out (entity ids,
  # which count on over the whole program run, and the global tick an entity was
  # created on), its digest, and a short account of how two such texts differ
  # ("state.player.x: recorded 10, replayed 12").
  module StateDigest
    MAX_LINES = 8
    MAX_VALUE_CHARS = 60
    CONTEXT_CHARS = 40
    RUN_KEYS = %i[global_created_at].freeze

    extend self

    def text(state)
      ids = {}
      StateTextWriter.write(comparable(StateTextParser.parse(state.to_s), ids))
    rescue StateTextParser::Error
      state.to_s
    end

    def digest(text)
      $zif.ffi_misc.text_digest(text)
    end

    # Entity ids renumbered in the order they appear.
    def comparable(value, ids)
      case value
      when Hash
        value.each_with_object({}) do |(key, item), out|
          next if RUN_KEYS.include?(key)

          out[key] = %i[entity_id entity_ref].include?(key) ? (ids[item] ||= ids.length + 1) : comparable(item, ids)
        end
      when Array then value.map { |item| comparable(item, ids) }
      else value
      end
    end

    def differences(recorded, replayed)
      paths(StateTextParser.parse(recorded), StateTextParser.parse(replayed), "state", [])
    rescue StateTextParser::Error
      text_difference(recorded, replayed)
    end

    def paths(recorded, replayed, path, out)
      return out if out.length >= MAX_LINES || recorded == replayed

      if recorded.is_a?(Hash) && replayed.is_a?(Hash)
        (recorded.keys | replayed.keys).each do |key|
          paths(recorded.fetch(key, :__missing__), replayed.fetch(key, :__missing__), "#{path}.#{key}", out)
        end
      elsif recorded.is_a?(Array) && replayed.is_a?(Array)
        [recorded.length, replayed.length].max.times do |index|
          paths(recorded.fetch(index, :__missing__), replayed.fetch(index, :__missing__), "#{path}[#{index}]", out)
        end
      else
        out << "#{path}: recorded #{shown(recorded)}, replayed #{shown(replayed)}"
      end
      out
    end

    def shown(value)
      return "(nothing)" if value == :__missing__

      text = StateTextWriter.write(value)
      text.length > MAX_VALUE_CHARS ? "#{text[0, MAX_VALUE_CHARS]}..." : text
    end

    def text_difference(recorded, replayed)
      at = 0
      at += 1 while at < recorded.length && recorded[at] == replayed[at]
      from = [at - CONTEXT_CHARS / 2, 0].max
      ["recorded: ...#{recorded[from, CONTEXT_CHARS]}...", "replayed: ...#{replayed[from, CONTEXT_CHARS]}..."]
    end
  end
end
