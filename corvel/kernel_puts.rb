# Printing from game code goes to the engine log (and so to the console) and to
# logs/puts.txt; the standard printing stays available as original_puts.
module Kernel
  PUTS_FILE = "logs/puts.txt".freeze

  alias original_puts puts

  def puts(*args)
    return original_puts(*args) unless $zif

    texts = args.empty? ? [""] : args.flatten.map(&:to_s)
    $zif.append_file_root(PUTS_FILE, "#{texts.join("\n")}\n") unless $zif.production
    where = " (#{caller[0, 3].join(', ')})" if $puts_with_caller
    texts.each { |text| $zif.log_info("#{text}#{where}") }
    __trace_puts__(texts) if $trace_enabled
    nil
  end
  alias putz puts

  [6, 60, 600].each do |every|
    define_method(:"puts#{every}") { |*args| puts(*args) if Kernel.tick_count % every == 0 }
    define_method(:"putz#{every}") { |*args| send(:"puts#{every}", *args) }
  end

  def add_caller_to_puts!
    $puts_with_caller = true
  end

  def remove_caller_from_puts!
    $puts_with_caller = false
  end

  private

  # While tracing, printed text lands in the trace at the depth of the call that printed it.
  def __trace_puts__(texts)
    indentation = " " * (($trace_call_depth || 0) * 8)
    ($trace_puts ||= []) << "\n#{texts.map { |text| "#{indentation}#{text}" }.join("\n")}"
  end
end
