# Classes print as an outline of where they sit: superclass and mixed-in modules.
class Class
  # Integer stands in for the Fixnum of older VMs.
  PLAIN_NAMED = [Integer, Symbol, Object, Kernel, Class, Numeric].freeze

  def to_s
    return super if name.nil? || PLAIN_NAMED.include?(self)

    groups = ["(class #{name}"]
    parent = superclass
    groups << "  (superclass #{parent.name})" unless parent.nil? || parent == Object || parent == Kernel
    modules = included_modules
    groups << "  (included_modules #{modules.map(&:name).join(' ')})" unless modules.empty?
    singleton_modules = singleton_class.included_modules
    unless singleton_modules.empty?
      groups << "  (singleton_class.included_modules #{singleton_modules.map(&:name).join(' ')})"
    end
    "#{groups.join("\n")})"
  end

  def serialize
    name.to_s
  end
end
