# Terminal colours for the coloured log helpers.
XTERM_COLOR = begin
  names = %i[black red green yellow blue magenta cyan white]
  colors = {}
  names.each_with_index { |name, i| colors[name] = "\e[3#{i}m" }
  names.each_with_index { |name, i| colors[:"bright_#{name}"] = "\e[3#{i};1m" }
  colors[:reset] = "\e[0m"
  colors.freeze
end

# Logging helpers on every object; the runtime's own methods of the same names win on
# the runtime object itself.
class Object
  def log(*args)
    ZIF::Log.puts(*args)
  end

  def log_print(*args)
    ZIF::Log.print(*args)
  end

  def log_important(*args)
    ZIF::Log.puts_important(*args)
  end

  { log_spam: 0, log_debug: 1, log_warn: 3, log_unfiltered: 2147483646 }.each do |name, level|
    define_method(name) do |str, subsystem = nil|
      $zif.__log__(subsystem, level, str) if $zif
      nil
    end
  end

  def log_info(*args)
    ZIF::Log.puts_info(*args)
  end

  def log_error(*args)
    ZIF::Log.puts_error(*args)
  end

  def log_once(id, message)
    ZIF::Log.puts_once(id, message)
  end

  def log_once_info(id, message)
    ZIF::Log.puts_once_info(id, message)
  end

  def log_with_color(code, *args)
    log_print(code)
    log(*args)
  ensure
    log_reset_color
  end

  def log_reset_color
    log_print(XTERM_COLOR[:reset])
  end

  XTERM_COLOR.each_key do |name|
    next if name == :reset

    define_method(:"log_#{name}") { |*args| log_with_color(XTERM_COLOR[name], *args) }
  end
end
