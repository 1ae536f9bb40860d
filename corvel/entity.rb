module ZIF
  # Shared identity of state entities: every entity gets a process-unique id.
  class Entity
    @next_id = 0

    class << self
      def id!
        @next_id += 1
      end

      def __reset_id__!
        @next_id = 0
      end
    end
  end
end
