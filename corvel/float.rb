# Keeps an infinite result (a division by zero) from reaching the screen.
class Float
  def replace_infinity(scalar = nil)
    return self unless scalar && infinite?

    self < 0 ? -scalar : scalar
  end
end
