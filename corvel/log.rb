module ZIF
  # Writes into the engine log; each line comes back to the runtime once per tick.
  module Log
    LEVELS = { spam: 0, debug: 1, info: 2, warn: 3, error: 4, unfiltered: 2147483646 }.freeze

    LEVELS.each do |name, level|
      define_singleton_method(name) do |message, subsystem = "Game"|
        write(level, message, subsystem)
      end
    end

    def self.write(level, message, subsystem = "Game")
      ffi = $zif && $zif.ffi_misc
      return unless ffi

      ffi.log(subsystem, level, message.to_s)
      nil
    end
  end
end
