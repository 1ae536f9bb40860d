module ZIF
  class Runtime
    # Logging shortcuts into the engine log, and the on/off log level of `log`.
    module Logging
      LEVELS = { spam: 0, debug: 1, info: 2, warn: 3, error: 4, unfiltered: 2147483646 }.freeze

      LEVELS.each do |name, level|
        define_method(:"log_#{name}") { |str, subsystem = nil| __log__(subsystem, level, str) }
      end

      def __log__(subsystem, log_enum, str)
        @ffi_misc.log(subsystem, log_enum, str.to_s.delete("\0"))
        nil
      end

      def log(obj, sender = nil, subsystem = nil)
        log_info(obj, subsystem) if sender.nil? || (sender == Log && log_level == :on)
      end

      def log_levels
        %i[on off]
      end

      def log_level
        @log_level || :on
      end

      def log_level=(value)
        old = log_level
        @log_level = log_levels.include?(value) ? value : :on
        log_important("* IMPORTANT: Log level has been changed to: [#{@log_level}] from [#{old}].") if old != @log_level
      end
    end
  end
end
