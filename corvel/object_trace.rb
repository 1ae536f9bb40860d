class Object
  # Traces the given object, or this one: every method its class defines is logged to
  # logs/trace.txt.
  def trace!(instance = nil)
    instance ||= self unless equal?(Object)
    ZIF::Trace.trace!(instance)
  end
end
