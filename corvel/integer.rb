# Whole-number helpers; the rest are shared with Float through Numeric.
class Integer
  def even?
    self % 2 == 0
  end

  def odd?
    self % 2 != 0
  end

  def pos?
    self > 0
  end

  def neg?
    self < 0
  end

  # Always a whole number, whatever precision is asked for.
  def round(*)
    self
  end

  def nan?
    false
  end

  def center(other)
    (self - other).abs / 2.0
  end
end
