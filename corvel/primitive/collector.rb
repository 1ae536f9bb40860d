module ZIF
  module Primitive
    # Adds whatever a game hands to `Array#solids` (and the other kinds) to a list,
    # one primitive at a time, marking each nested array as that kind.
    module Collector
      FAILED = "Primitive conversion failed.\n"

      class << self
        def add(os, o, mark, kind)
          __add__(os, o, mark, kind)
        rescue Exception => e
          raise "* ERROR:\nArray##{kind}s\nFailed to convert #{o} to a primitive.\n\n" \
                "A primitive must respond to :primitive_marker, and then subsequently\n" \
                "respond to  ALL the methods required for that specific marker:\n\n" \
                "#{Contracts.for(kind)}\n\n#{e.message}\n"
        end

        private

        def __add__(os, o, mark, kind)
          return os if o.nil? || o.is_a?(ValueType)
          return os.push(o) if Primitive.resolved?(o)
          return os.push(o) unless o.is_a?(Enumerable)

          entries = o.to_a
          return os if entries.empty?

          if entries.all? { |entry| __answers_marker__(entry) }
            entries.each { |entry| __mark_as_kind__(entry, mark, kind) }
            os.concat(entries)
          elsif __one_primitive__?(entries)
            os.push(__mark_as_kind__(entries, mark, kind))
          else
            entries.each { |entry| __add__(os, entry, mark, kind) }
            os
          end
        end

        def __answers_marker__(o)
          !o.nil? && !o.primitive_marker.nil?
        end

        # Holds a value, or a colour as element 1: the fields of one primitive.
        def __one_primitive__?(entries)
          return true if entries.any? { |entry| entry.is_a?(ValueType) }

          colour = entries[1]
          colour.is_a?(Array) && colour.length == 3 && colour.all? { |v| v.is_a?(Numeric) }
        end

        def __mark_as_kind__(o, mark, kind)
          o.__send__(mark) if o.is_a?(Array)
          raise FAILED unless o.primitive_marker == kind

          o
        end
      end
    end
  end
end
