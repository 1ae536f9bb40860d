module ZIF
  # A collection of primitives in the outputs. Pushing classifies what was given: one
  # primitive, a list of primitives or nothing at all; array primitives are marked
  # with the collection's kind so the engine knows how to draw them. The engine
  # defines `<<` and the classifying methods `resolved?(o)` and `add_dwim(o)` natively;
  # they call back `push_other`, `array_primitive?` and `mark_and_id!` below.
  class OutputsArray < Array
    def mark_method
      raise "OutputsArray is an abstract class and must be derived. mark_method must be overridden too."
    end

    # `<<` is the engine's: it counts the push, skips nil and false, stores a Hash as it
    # is and gives anything else to push_other. The tests ask the classes
    # (Array === other), never other itself: a marked array has a class of its own, so
    # any method called on it misses the VM's method cache and walks every ancestor.
    def push_other(other)
      if Array === other || !(Enumerable === other)
        add_dwim(other)
      else
        add_dwim(other.to_a)
      end
    end

    def +(_other)
      raise "* ERROR:\nThe + has been deprecated on the output collection\nnamed args.outputs.#{collection_name}.\n\n"
    end

    def mark_and_id!(o)
      $perf_counter_primitive_is_array += 1 if o.is_a?(Array)
      return nil if resolved?(o)

      o.send(mark_method)
    end

    # Does this array read as one primitive (rather than a list of them)?
    def array_primitive?(os)
      return true if value_like?(os.last)
      return true if os.any? { |o| value_like?(o) }
      return true if numeric_array?(os[1], 3)

      numeric_array?(os[0], 2)
    end

    # Arrays carry no instance variables in our VM, so each named collection gets its
    # own small subclass that knows its name (cached: one per kind and name).
    def self.named(name)
      (@named ||= {})[name] ||= Class.new(self) { define_method(:collection_name) { name } }
    end

    def collection_name
      "(unnamed)"
    end

    private

    def value_like?(o)
      o.is_a?(Numeric) || o.is_a?(String) || o.is_a?(Symbol) || o == true || o == false
    end

    def numeric_array?(o, length)
      o.is_a?(Array) && o.length == length && o.all? { |v| v.is_a?(Numeric) }
    end
  end

  class SolidsOutputsArray < OutputsArray
    def mark_method
      :mark_as_solid!
    end
  end

  class SpritesOutputsArray < OutputsArray
    def mark_method
      :mark_as_sprite!
    end
  end

  class LabelsOutputsArray < OutputsArray
    def mark_method
      :mark_as_label!
    end
  end

  class LinesOutputsArray < OutputsArray
    def mark_method
      :mark_as_line!
    end
  end

  class BordersOutputsArray < OutputsArray
    def mark_method
      :mark_as_border!
    end
  end

  # Holds primitives of any kind, so each one must say what it is.
  class GenericOutputsArray < OutputsArray
    def mark_method
      :mark_assert!
    end

    def resolved?(o)
      if !o.nil? && !o.is_a?(Array) && !o.respond_to?(:primitive_marker)
        raise Primitive.unknown_primitive_message(o)
      end

      super
    end
  end
end
