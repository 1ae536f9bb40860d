# Errors carry the library's help beside their standard message: `message` stays
# what Ruby code compares and matches, and `detailed_message` (what the engine's
# reports show) adds the help when there is some.
class Exception
  def detailed_message(**)
    message
  end
end

class NoMethodError
  # Set by the library's method_missing: the object whose method was missing.
  def __help_for__(receiver)
    @__help_for__ = [receiver]
  end

  # The missing-method help (see ZIF::MissingMethodHelp), composed on first use; a
  # missed `super` keeps its standard first line above the help.
  def detailed_message(**)
    return message unless @__help_for__

    @__detailed_message__ ||= begin
      help = ZIF::MissingMethodHelp.message(@__help_for__[0], name, args || [], backtrace)
      message.start_with?("no superclass method") ? "#{message}\n#{help}" : help
    end
  end
end
