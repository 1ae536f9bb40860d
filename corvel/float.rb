class Float
  # Signs answer for Floats as they do for Integers (1.5.pos?), not the rename notice.
  def pos?
    self > 0
  end

  def neg?
    self < 0
  end

  # Keeps an infinite result (a division by zero) from reaching the screen.
  def replace_infinity(scalar = nil)
    return self unless scalar && infinite?

    self < 0 ? -scalar : scalar
  end
end
