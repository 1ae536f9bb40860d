# A class names itself as usual (`to_s`, `inspect`, `name`); asked for help, it
# gives an outline of where it sits: its superclass and its mixed-in modules.
class Class
  def outline
    groups = ["(class #{self}"]
    parent = superclass
    groups << "  (superclass #{parent})" unless parent.nil? || parent == Object || parent == Kernel
    modules = included_modules
    groups << "  (included_modules #{modules.join(' ')})" unless modules.empty?
    singleton_modules = singleton_class.included_modules
    groups << "  (singleton_class.included_modules #{singleton_modules.join(' ')})" unless singleton_modules.empty?
    "#{groups.join("\n")})"
  end
  alias help outline

  def serialize
    name.to_s
  end
end
