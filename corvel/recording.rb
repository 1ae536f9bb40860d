module ZIF
  # Input recording and replay. Until a recording is started nothing is recorded and
  # nothing is replayed.
  class Recording
    def initialize(runtime)
      @runtime = runtime
      @recording = false
      @replaying = false
    end

    def is_recording?
      @recording
    end

    def is_replaying?
      @replaying
    end

    def stage_replay_values; end

    def tick; end
  end
end
