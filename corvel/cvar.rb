# One console variable as scripts see it; the engine keeps the value.
class ZIFCvar
  attr_reader :name, :description, :type

  def initialize(name, description, type)
    @name = name
    @description = description
    @type = type
  end

  def value
    $zif.ffi_misc.cvar_get(@name)
  end

  def value=(new_value)
    $zif.ffi_misc.cvar_set(@name, new_value.to_s)
  end

  def locked
    $zif.ffi_misc.cvar_islocked(@name)
  end
end
