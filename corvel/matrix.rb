# Small linear-algebra values for games. Vectors and matrices are Hashes of their own
# classes (a matrix holds its rows under 0, 1, ...), so they print, compare and
# serialise like any Hash. The engine gives MatrixFunctions its functions at start-up
# (vec2 .. mat4, add, mul, dot, cross, normalize, normalize!, distance, determinant,
# inverse, transpose), as module functions and as instance methods; they compute in
# single precision and answer nil for values that do not combine.
module MatrixFunctions
end

# The functions under a shorter name: Matrix.vec2(1, 2), Matrix.mul(m, v).
class Matrix
  extend MatrixFunctions
end

# `a + b` and `a * b` on any vector or matrix are Matrix.add and Matrix.mul.
module MatrixOperators
  def +(other)
    Matrix.add(self, other)
  end

  def *(other)
    Matrix.mul(self, other)
  end
end

class Vec2 < Hash
  include MatrixOperators
end

class Vec3 < Hash
  include MatrixOperators
end

class Vec4 < Hash
  include MatrixOperators
end

class Mat2 < Hash
  include MatrixOperators
end

class Mat3 < Hash
  include MatrixOperators
end

class Mat4 < Hash
  include MatrixOperators
end
