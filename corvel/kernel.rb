# The game's tick counters live on Kernel so every part of the library shares them.
module Kernel
  @tick_count = -1
  @global_tick_count = -1

  class << self
    attr_accessor :tick_count, :global_tick_count
  end
end
