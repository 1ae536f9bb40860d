# Metadata that code attaches to any object without changing it, keyed by the
# object's identity.
module ObjectMetadata
  @table = {}

  class << self
    def with_meta(o, meta)
      key = key_for(o)
      if @table.key?(key) && @table[key] != meta
        ZIF::Entity.__log_important__(
          "WARNING:\nObject:\n#{o}\n\nCurrent metadata:\n#{@table[key]}\n\nNew metadata:\n#{meta}\n\n" \
          "The object (details above) already has metadata associated with it and will be over written.\n\n"
        )
      end
      @table[key] = meta
      o
    end

    def meta(o)
      @table[key_for(o)]
    end

    def meta!(o)
      key = key_for(o)
      return @table[key] if @table.key?(key)

      raise "* ERROR:\nNo metadata found for #{o} of type #{o.class}. Did the reference change?\n" \
            "** BACKTRACE:\n#{caller.join("\n")}\n"
    end

    private

    def key_for(o)
      o.respond_to?(:metadata_object_id) ? o.metadata_object_id : o.object_id
    end
  end
end
