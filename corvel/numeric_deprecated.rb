# Numeric helpers that were renamed: calling one says what to write instead.
module NumericDeprecated
  REPLACEMENTS = {
    perc_to_zero: ["start_tick.perc_to_zero(duration)", "start_tick.ease(duration, :identity, :flip)"],
    perc_to_one: ["start_tick.perc_to_one(duration)", "start_tick.ease(duration, :identity)"],
    pos?: ["1.pos?", "1.positive?"],
    neg?: ["1.neg?", "1.negative?"]
  }.freeze

  REPLACEMENTS.each do |name, (from, to)|
    define_method(name) do |*|
      raise "* ERROR:\nNumeric##{name} has been deprecated.\nYou'll want to convert your code:\n\n" \
            "From:\n\n  #{from}\n\nTo:\n\n  #{to}\n\n"
    end
  end
end
