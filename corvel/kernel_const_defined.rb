# Kernel.const_defined? looks only at Kernel; a game that meant the top-level lookup
# is told so once.
module Kernel
  def self.const_defined?(value, *rest)
    found = super
    if !found && Module.const_defined?(value)
      log_once(:did_you_mean_module_const_defined?,
               "* INFO: Did you mean to call ~Module::const_defined?~\n" \
               "~Kernel::const_defined?~ was invoked with value ~#{value}~ and\n" \
               "returned ~false~, but ~Module::const_defined?~ returned ~true~.\n\n" \
               "Did you mean to call ~Module::const_defined?~ instead of instead of\n" \
               "~Kernel::const_defined?~.\n")
    end
    found
  end
end
