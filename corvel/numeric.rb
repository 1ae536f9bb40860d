# Numbers as game code uses them: start ticks and durations, clamping and stepping,
# angles in degrees and positions measured from the canvas edges.
class Numeric
  include NumericDeprecated

  # The canvas size before the runtime (and its grid) exists.
  DEFAULT_CANVAS_W = 1280
  DEFAULT_CANVAS_H = 720

  class << self
    def clamp(n, min, max)
      n.clamp(min, max)
    end

    %i[from_top from_right from_left from_bottom].each do |name|
      define_method(name) { |n| n.send(name) }
    end

    def __grid__
      args = $zif && $zif.args
      args.grid if args.respond_to?(:grid)
    end
  end

  def gt(other)
    self > other
  end
  alias above? gt
  alias right_of? gt

  def gte(other)
    self >= other
  end

  def lt(other)
    self < other
  end
  alias below? lt
  alias left_of? lt

  def lte(other)
    self <= other
  end

  def seconds
    self * 60
  end

  def half
    self / 2.0
  end

  def third
    self / 3.0
  end

  def quarter
    self / 4.0
  end

  def to_byte
    cap_min_max(0, 255).to_i
  end

  # A nil bound is ignored; a Range works as in the standard library, and so do
  # bounds in the wrong order (an ArgumentError).
  def clamp(min, max = nil)
    min, max = min.begin, min.end if max.nil? && min.is_a?(Range)
    raise ArgumentError, "min argument must be smaller than max argument" if min && max && min > max
    return min if min && self < min
    return max if max && self > max

    self
  end

  def clamp_wrap(min, max)
    min, max = max, min if min > max
    min + (self - min) % (max - min + 1)
  end

  def cap(i)
    self > i ? i : self
  end

  def cap_min_max(min, max)
    return min if self < min
    return max if self > max

    self
  end

  def lesser(other)
    self < other ? self : other
  end

  def greater(other)
    self > other ? self : other
  end

  def elapsed_time(tick = Kernel.tick_count)
    tick - self
  end

  def elapsed_time_percent(duration)
    elapsed_time.percentage_of(duration)
  end

  def percentage_of(n)
    (self / n.to_f).cap_min_max(0, 1)
  end

  def new?
    elapsed_time == 0
  end

  def elapsed?(offset = 0, tick = Kernel.tick_count)
    self + offset < tick
  end

  # The frame of an animation started at tick self: count frames, each held for
  # hold_for ticks. Also takes one Hash with the same names.
  def frame_index(*opts)
    count, hold_for, repeat, tick = opts
    if count.is_a?(Hash)
      settings = count
      count = settings[:count]
      hold_for = settings[:hold_for]
      repeat = settings[:repeat]
      tick = settings[:tick_count_override]
    end
    tick ||= Kernel.tick_count
    return nil if tick < self
    return nil if !repeat && self + count * hold_for <= tick

    (tick - self).idiv(hold_for) % count
  rescue StandardError => e
    raise "* ERROR:\n#{opts}\n#{e}\n"
  end

  def zero
    0
  end

  def one
    1
  end

  def two
    2
  end

  def five
    5
  end

  def ten
    10
  end

  def shift_right(i)
    self + i
  end

  def shift_up(i)
    self + i
  end

  def shift_left(i)
    self - i
  end

  def shift_down(i)
    self - i
  end

  def randomize(*definitions)
    result = self
    result = result.rand_sign if definitions.include?(:sign)
    if definitions.include?(:ratio)
      result * rand
    elsif definitions.include?(:int)
      rand(result)
    else
      result
    end
  end

  def rand_sign
    rand > 0.5 ? -self : self
  end

  def rand_ratio
    self * rand
  end

  def mod(n)
    self % n
  end
  alias remainder_of_divide mod

  def zmod?(n)
    self % n == 0
  end

  def mod_zero?(*ns)
    ns.any? { |n| self % n == 0 }
  end

  def multiply(n)
    self * n
  end
  alias mult multiply

  def fmult(n)
    self * n.to_f
  end

  def imult(n)
    (self * n).to_i
  end

  def fdiv(n)
    self / n.to_f
  end

  # Truncates toward zero, unlike Integer#/ which floors.
  def idiv(n)
    (self / n.to_f).to_i
  end

  def add(i)
    self + i
  end
  alias plus add

  def subtract(i)
    self - i
  end
  alias minus subtract

  def towards(target, magnitude)
    return self if self == target
    return target if (target - self).abs < magnitude

    self < target ? self + magnitude : self - magnitude
  end

  def lerp(to, step)
    self + (to - self) * step
  end

  def remap(r1_begin, r1_end, r2_begin, r2_end)
    r2_begin + (r2_end - r2_begin) * ((self - r1_begin) / (r1_end - r1_begin).to_f)
  end

  def to_radians
    self * Math::PI / 180
  end

  def to_degrees
    self / (Math::PI / 180)
  end

  def vector_x(max = 1)
    max * Math.cos(to_radians)
  end
  alias x_vector vector_x

  def vector_y(max = 1)
    max * Math.sin(to_radians)
  end
  alias y_vector vector_y

  def to_vector(max = 1)
    { x: vector_x(max), y: vector_y(max) }
  end

  def vector(max = 1)
    log_once(:consider_to_vector!,
             "* WARNGING: ~Numeric#vector~ is deprecated. Use ~Numeric#to_vector~.\n" \
             "~Numeric#vector~ returns an ~Array~ of x and y, ~Numeric#to_vector~ a ~Hash~ with ~x:~ and ~y:~,\n" \
             "which reads better and works wherever a point is expected.\n")
    [vector_x(max), vector_y(max)]
  end

  def numbers
    (0..self).to_a
  end

  def combinations(other)
    numbers.product(other.numbers)
  end

  def map
    raise __block_required__(:map) unless block_given?

    n = to_i
    result = []
    i = 0
    while i < n
      result << yield
      i += 1
    end
    result
  end

  def map_with_index
    raise __block_required__(:map) unless block_given?

    n = to_i
    result = []
    i = 0
    while i < n
      result << yield(i)
      i += 1
    end
    result
  end

  def each
    raise __block_required__(:each) unless block_given?

    n = to_i
    i = 0
    while i < n
      yield
      i += 1
    end
    self
  end

  def each_with_index
    raise __block_required__(:each_with_index) unless block_given?

    n = to_i
    i = 0
    while i < n
      yield i
      i += 1
    end
    self
  end

  def times_with_index
    raise __block_required__(:times_with_index) unless block_given?

    n = to_i
    i = 0
    while i < n
      yield i
      i += 1
    end
    self
  end

  def map_with_ys(ys)
    result = []
    x = 0
    while x < self
      y = 0
      while y < ys
        result << yield(x, y)
        y += 1
      end
      x += 1
    end
    result
  end

  def to_square(x, y, anchor_x = 0.5, anchor_y = nil)
    ZIF::Geometry.to_square(self, x, y, anchor_x, anchor_y)
  end

  # Easing from the start tick self (ZIF::Easing).
  def ease(duration, *definitions)
    ease_extended(Kernel.tick_count, duration, ZIF::Easing.initial_value(*definitions),
                  ZIF::Easing.final_value(*definitions), *definitions)
  end

  def global_ease(duration, *definitions)
    ease_extended(Kernel.global_tick_count, duration, ZIF::Easing.initial_value(*definitions),
                  ZIF::Easing.final_value(*definitions), *definitions)
  end

  def ease_extended(tick_count_override, duration, default_before, default_after, *definitions)
    ZIF::Easing.ease_extended(self, tick_count_override, self + duration, default_before, default_after,
                              *definitions)
  end

  def ease_spline_extended(tick_count_override, duration, spline)
    ZIF::Easing.ease_spline_extended(self, tick_count_override, self + duration, spline)
  end

  def global_ease_spline(duration, spline)
    ease_spline_extended(Kernel.global_tick_count, duration, spline)
  end

  def ease_spline(duration, spline)
    ease_spline_extended(Kernel.tick_count, duration, spline)
  end

  def to_layout_row(opts = {})
    $layout.rect({ col: 0, w: 0, h: 0 }.merge(opts).merge(row: self)).y
  end

  def to_layout_col(opts = {})
    $layout.rect({ row: 0, w: 0, h: 0 }.merge(opts).merge(col: self)).x
  end

  def to_layout_w
    $layout.rect(row: 0, col: 0, w: self, h: 1).w
  end

  def to_layout_h
    $layout.rect(row: 0, col: 0, w: 1, h: self).h
  end

  def to_layout_row_from_bottom(opts = {})
    ($layout.row_max_index - self).to_layout_row(opts)
  end

  def to_layout_col_from_right(opts = {})
    ($layout.col_max_index - self).to_layout_col(opts)
  end

  def from_top
    grid = Numeric.__grid__
    grid ? grid.top - self : DEFAULT_CANVAS_H - self
  end

  def from_right
    grid = Numeric.__grid__
    grid ? grid.right - self : DEFAULT_CANVAS_W - self
  end

  def from_left
    grid = Numeric.__grid__
    grid ? grid.left + self : self
  end

  def from_bottom
    grid = Numeric.__grid__
    grid ? grid.bottom + self : self
  end

  def mid?(l, r)
    l <= r ? l <= self && self <= r : r <= self && self <= l
  end

  def serialize
    self
  end

  def numeric_or_default(_default = 0)
    self
  end

  def f_or_default(_default = 0.0)
    to_f
  end

  def i_or_default(_default = 0)
    to_i
  end

  def sign
    if self > 0
      1
    elsif self < 0
      -1
    else
      0
    end
  end

  def sin
    Math.sin(to_radians)
  end
  alias sin_d sin

  def cos
    Math.cos(to_radians)
  end
  alias cos_d cos

  def tan
    Math.tan(to_radians)
  end
  alias tan_d tan

  def sin_r
    Math.sin(self)
  end

  def cos_r
    Math.cos(self)
  end

  def tan_r
    Math.tan(self)
  end

  def to_sf
    format("%.2f", self)
  end

  def ifloor(int)
    idiv(int) * int
  end

  private

  def __block_required__(name)
    "* ERROR:\nA block is required for Numeric##{name}.\n\n"
  end
end
