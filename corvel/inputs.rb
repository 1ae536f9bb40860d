module ZIF
  # This frame's input as the game reads it.
  class Inputs
    attr_accessor :text, :http_requests

    def initialize
      @text = []
      @http_requests = []
    end

    # Per-frame input is emptied after every tick.
    def clear
      @text.clear
      @http_requests.clear
    end

    def serialize
      { text: @text.dup }
    end
  end
end
