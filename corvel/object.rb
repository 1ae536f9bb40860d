# Helpers every object answers in game code: defaults, chaining, small reflection
# shortcuts and the help texts for the most common mistakes.
class Object
  alias __standard_to_s__ to_s

  class << self
    def attributes
      @attributes ||= []
    end

    # Both define what they always do (attr: readers only) and remember the names
    # they were given in `attributes`.
    def attr(*names)
      result = super
      __record_attributes__(names)
      result
    end

    def attr_accessor(*names)
      result = super
      __record_attributes__(names)
      result
    end

    def __inspecting__
      @__inspecting__ ||= {}
    end

    def zif_args(*)
      raise "* ERROR: zif_args has been deprecated for the better named class macro: attr_zif.\n" \
            "** BACKTRACE:\n#{caller.join("\n")}\n"
    end

    private

    def __record_attributes__(names)
      names.each do |name|
        name = name.to_sym
        attributes << name unless attributes.include?(name)
      end
    end
  end

  # The engine's iteration helpers (Fn.each, Fn.map, ...); args.fn is ZIF::Fn.
  def fn
    ::Fn
  end

  def numeric_or_default(default = 0)
    default
  end

  def f_or_default(default = 0.0)
    default
  end

  def i_or_default(default = 0)
    default
  end

  def s_or_default(_default = "")
    to_s
  end

  def or(_other)
    self
  end

  def and(other)
    other
  end

  def let
    unless block_given?
      raise "* ERROR: Object#let needs a block. Here's an example of how to use let:\n\n" \
            "#+begin_src ruby\n  args.state.player.let { |player| player.x + player.w }\n#+end_src\n"
    end

    yield self
  end

  def into(other)
    other << self
  end

  def ivar(name)
    instance_variable_get(__ivar_name__(name))
  end

  def ivar!(name, value)
    instance_variable_set(__ivar_name__(name), value)
  end

  def associate(hash = nil)
    to_hash.merge(hash || {})
  end

  def hmap(opts = {})
    opts
  end

  def id
    nil
  end

  def primitive_marker
    nil
  end

  def comment(*)
    nil
  end

  def xrepl(*)
    nil
  end

  def metadata_object_id
    object_id
  end

  def purge_class(name)
    name = name.to_sym if name.is_a?(String)
    raise "* ERROR:\nPurge class requires a symbol.\n\n" unless name.is_a?(Symbol)

    Object.send(:remove_const, name) if Object.const_defined?(name)
    nil
  end

  def fast_rand
    ZIF::FastRand.next!
  end

  def pretty_format(o)
    ZIF::Fn.pretty_format(o)
  end

  def pretty_print(o)
    ZIF::Fn.pretty_print(o)
  end

  def serialize
    __log_serialization_help__ unless __library_object__?
    nil
  end

  def inspect
    __log_serialization_help__ unless __library_object__?
    __inspect_with_ivars__
  end

  def to_s
    text = __standard_to_s__
    log_once(self.class.name.to_s,
             "The .to_s function for type [#{self.class.name}] probably doesn't look too helpful. " \
             "Trying calling the .help function or .docs function. #{text}")
    text
  end

  def help
    return "\nType $zif.help into the console.\n" if instance_of?(Object)

    names = (methods - Object.instance_methods).sort.map { |name| "** :#{name}" }
    "\nCustomized help is not available for type [#{self.class.name}]. But, here are a list of methods that are available to invoke:\n\n" \
      "#{names.join("\n")}\n\nTry calling .docs on the object for documentation.\n"
  end

  def raise_immediately(e, m, args)
    puts e
    raise e.exception("#{e.message}\n** value: #{self}\n** type: #{self.class.name}\n** method: :#{m}\n" \
                      "** args: #{args}\n** docs: $zif.docs.#{m}\n")
  end

  def raise_with_caller(e, inner_exception = nil)
    ZIF::Log.error("#{inner_exception.class.name}: #{inner_exception.message}") if inner_exception
    raise e
  end

  # The standard error, with the same message, name and arguments; it carries the
  # library's help, composed when a report asks for it (NoMethodError#detailed_message).
  def method_missing(name, *args, &block)
    raise ZIF::MissingMethodHelp.error(self, name, args)
  end

  private

  # The standard inspect drops instance variables once to_s is redefined, so the
  # variables are listed here; an object met again while listing prints plainly.
  def __inspect_with_ivars__
    text = __standard_to_s__
    names = instance_variables
    inspecting = Object.__inspecting__
    return text if names.empty? || inspecting[object_id]

    inspecting[object_id] = true
    begin
      fields = names.map { |name| "#{name}=#{instance_variable_get(name).inspect}" }
      "#{text[0..-2]} #{fields.join(', ')}>"
    ensure
      inspecting.delete(object_id)
    end
  end

  def __ivar_name__(name)
    name = name.to_s
    name.start_with?("@") ? name : "@#{name}"
  end

  def __library_object__?
    self.class.name.to_s.start_with?("ZIF::")
  end

  def __log_serialization_help__
    klass = self.class.name
    log_once("serialize_#{klass}",
             "* INFO: Objects of type [#{klass}] can't be serialized.\n" \
             "Define ~serialize~ on #{klass} and return a Hash of the values worth saving:\n\n" \
             "#+begin_src ruby\n  def serialize\n    { x: @x, y: @y }\n  end\n#+end_src\n\n" \
             "Also define ~inspect~ and ~to_s~ as ~serialize.to_s~.\n")
  end
end
