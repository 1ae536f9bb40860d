# What nil and false gain while nil punning is on: right after an entity attribute
# read answered this very value, the next missing method goes to ZIF::NilPun.
module NilClassFalseClass
  def method_missing(name, *args, &block)
    if ZIF::NilPun.armed_for?(self)
      result = ZIF::NilPun.call(name, args, block)
      return result unless ZIF::NilPun::UNHANDLED.equal?(result)
    end
    super
  end

  def unassign_method_missing
    ZIF::NilPun.disarm!
  end
end

NilClass.include(NilClassFalseClass)
FalseClass.include(NilClassFalseClass)
