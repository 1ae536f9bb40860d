# Class macros that turn a game's class into a primitive (or give it args). Each
# can also be called on an object, which applies it to the object's class.
class Object
  {
    attr_sprite: ZIF::AttrSprite, attr_rect: ZIF::AttrRect, attr_line: ZIF::AttrLine,
    attr_label: ZIF::AttrLabel, attr_zif: ZIF::AttrZIF
  }.each do |macro, mod|
    define_singleton_method(macro) do
      include mod unless include?(mod)
      self
    end

    define_method(macro) { self.class.__send__(macro) }
  end
end
