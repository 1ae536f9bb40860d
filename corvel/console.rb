module ZIF
  # The developer console's state: whether it is shown, why, and the command waiting
  # on its prompt. The runtime opens it on exceptions with a suggested command.
  class Console
    attr_reader :show_reason, :command, :command_set_at, :toast_ids

    def initialize
      @visible = false
      @command = ""
      @toast_ids = []
    end

    def show(reason = nil)
      @visible = true
      @show_reason = reason
    end

    def hide
      @visible = false
      @show_reason = nil
    end

    def visible?
      @visible
    end

    def set_command(text)
      @command = text.to_s
      @command_set_at = Kernel.global_tick_count
    end

    def tick(args); end
  end
end
