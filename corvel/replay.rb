module ZIF
  # $replay: starting and stopping a replay from the console or a game.
  module Replay
    def self.start(file_name = nil, speed: 1)
      $recording.start_replay(file_name, speed: speed)
    end

    def self.stop
      $recording.stop_replay
    end
  end
end
