# The old kind readers of Hash: they marked the hash as a side effect, which their
# names did not say. They keep working and say what to use instead.
module HashDeprecated
  %i[solid sprite label line border].each do |kind|
    define_method(kind) do
      present = key?(kind)
      return self[kind] if present && kind != :sprite

      log_once(:"consider_#{kind}!",
               "* WARNING: ~Hash##{kind}~ is deprecated becuase it's poorly named. Use ~Hash##{kind}!~ instead.\n" \
               "~Hash##{kind}!~ marks this hash as a #{kind}; ~Hash#to_#{kind}~ returns a marked copy and leaves\n" \
               "this hash as it is.\n** Caller:\n#{caller.join("\n")}\n")
      present ? self[kind] : send(:"#{kind}!")
    end
  end
end
