module ZIF
  # For a game's own classes: the parts of `args` by name, once `args` is set.
  module AttrZIF
    # Read through args once and kept: these objects live for the whole run.
    REMEMBERED = {
      keyboard: ->(args) { args.inputs.keyboard }, zif: ->(args) { args.runtime }
    }.merge(%i[grid state temp_state inputs outputs passes geometry layout easing events].map do |name|
      [name, ->(args) { args.__send__(name) }]
    end.to_h).freeze

    attr_reader :args

    def args=(value)
      @args = value
      @__attr_zif_cache__ = nil
    end

    REMEMBERED.each do |name, read|
      define_method(name) do
        cache = (@__attr_zif_cache__ ||= {})
        cache.key?(name) ? cache[name] : (cache[name] = read.call(args))
      end
    end

    # The runtime replaces these tables every frame, so they are never kept.
    def pixel_arrays
      args.pixel_arrays
    end

    def audio
      args.audio
    end

    def new_entity(entity_type, init_hash = nil, &block)
      state.new_entity(entity_type, init_hash, &block)
    end

    def new_entity_strict(entity_type, init_hash = nil, &block)
      state.new_entity_strict(entity_type, init_hash, &block)
    end
  end
end
