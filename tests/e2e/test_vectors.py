"""Vec2..Mat4 and the MatrixFunctions arithmetic as a game sees them: results, their
classes, the multiplication orders callers rely on, nil for values that do not combine,
and the exact errors of the constructors and of inverse."""

import unittest

from qzv import run_game
from script_cases import case_results, cases_game, err, ok

# Shorthands available to every case (Matrix carries MatrixFunctions).
BEFORE = """
    m = Matrix
    rows = ->(x) { x.keys.sort.map { |r| x[r].values } }
"""

CASES = [
    # Construction keeps the arguments as given; results are Floats of the same class.
    ("classes", "[Vec2, Vec3, Vec4, Mat2, Mat3, Mat4].map(&:superclass).uniq", ok("[Hash]")),
    ("vec2_as_given", "v = m.vec2(1, 2.5); [v.class, v]", ok("[Vec2, {:x=>1, :y=>2.5}]")),
    ("mat2_rows", "x = m.mat2(1, 2, 3, 4); [x.class, x[0].class, x[1]]", ok("[Mat2, Vec2, {:x=>3, :y=>4}]")),
    ("mat4_rows", "rows.(m.mat4(*(1..16).to_a))", ok("[[1, 2, 3, 4], [5, 6, 7, 8], [9, 10, 11, 12], [13, 14, 15, 16]]")),
    ("vec2_arity", "m.vec2(1)", err("ArgumentError", "~vec2~ must be given 2 arguments.")),
    ("vec4_arity", "m.vec4(1, 2, 3)", err("ArgumentError", "~vec4~ must be given 4 arguments.")),
    ("mat3_arity", "m.mat3(1, 2)", err("ArgumentError", "~mat3~ must be given 9 arguments.")),
    ("module_and_instance", "o = Object.new; o.extend(MatrixFunctions); [MatrixFunctions.vec2(1, 2), o.vec2(3, 4)]",
     ok("[{:x=>1, :y=>2}, {:x=>3, :y=>4}]")),
    # Sums.
    ("vec2_plus", "v = m.vec2(1, 2) + m.vec2(3, 4); [v.class, v]", ok("[Vec2, {:x=>4.0, :y=>6.0}]")),
    ("mat2_plus", "s = m.mat2(1, 2, 3, 4) + m.mat2(1, 1, 1, 1); [s.class, s[1].class, rows.(s)]",
     ok("[Mat2, Vec2, [[2.0, 3.0], [4.0, 5.0]]]")),
    ("add_numbers", "m.add(1, 2, nil, 3.5)", ok("6.5")),
    ("add_one_is_the_same_object", "v = m.vec2(1, 2); [m.add(v).equal?(v), m.add(nil, v, nil).equal?(v)]",
     ok("[true, true]")),
    ("add_mixed_is_nil", "[m.add(m.vec2(1, 2), m.vec3(1, 2, 3)), m.add(m.vec2(1, 2), 1), m.add]", ok("[nil, nil, nil]")),
    ("missing_components_count_zero", "m.add(Vec2.new, m.vec2(nil, \"x\"), m.vec2(1, 2))", ok("{:x=>1.0, :y=>2.0}")),
    # Products, in the orders the callers rely on.
    ("vec2_times_vec2", "m.vec2(1, 2) * m.vec2(3, 4)", ok("{:x=>3.0, :y=>8.0}")),
    ("rotation_applied_to_vector", "m.mul(m.vec2(1, 0), m.mat2(0, -1, 1, 0))", ok("{:x=>0.0, :y=>1.0}")),
    ("mat2_product_a_b", "rows.(m.mul(m.mat2(1, 2, 3, 4), m.mat2(5, 6, 7, 8)))", ok("[[19.0, 22.0], [43.0, 50.0]]")),
    ("mat3_product_b_a", "rows.(m.mul(m.mat3(1, 2, 0, 3, 4, 0, 0, 0, 1), m.mat3(5, 6, 0, 7, 8, 0, 0, 0, 1)))",
     ok("[[23.0, 34.0, 0.0], [31.0, 46.0, 0.0], [0.0, 0.0, 1.0]]")),
    ("mat4_product_b_a", "a = m.mat4(1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); "
     "b = m.mat4(5, 6, 0, 0, 7, 8, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1); rows.(a * b)[0, 2]",
     ok("[[23.0, 34.0, 0.0, 0.0], [31.0, 46.0, 0.0, 0.0]]")),
    ("vec3_through_mat3", "m.mul(m.vec3(1, 2, 3), m.mat3(1, 0, 0, 0, 2, 0, 0, 0, 3))", ok("{:x=>1.0, :y=>4.0, :z=>9.0}")),
    ("mul_numbers", "[m.mul(2, 3), m.mul(4)]", ok("[6.0, 4]")),
    ("mul_copies_first", "v = m.vec2(1, 2); c = m.mul(v); [c.equal?(v), c]", ok("[false, {:x=>1.0, :y=>2.0}]")),
    ("mul_refused_is_nil", "[m.mul(m.mat2(1, 0, 0, 1), m.vec2(1, 2)), m.mul(m.vec2(1, 2), 3), "
     "m.mul(m.vec2(1, 2), nil), m.mul(m.vec2(1, 2), m.mat3(1, 0, 0, 0, 1, 0, 0, 0, 1)), m.mul]",
     ok("[nil, nil, nil, nil, nil]")),
    # Dot, cross, length and distance.
    ("dot", "[m.dot(m.vec3(1, 2, 3), m.vec3(4, 5, 6)), m.dot(nil, m.vec2(1, 2), nil, m.vec2(3, 4))]", ok("[32.0, 11.0]")),
    ("dot_degenerate", "v = m.vec2(1, 2); [m.dot, m.dot(nil), m.dot(v).equal?(v), m.dot(v, m.vec3(1, 2, 3))]",
     ok("[nil, nil, true, nil]")),
    ("cross", "m.cross(m.vec3(1, 0, 0), m.vec3(0, 1, 0))", ok("{:x=>0.0, :y=>0.0, :z=>1.0}")),
    ("cross_chain_and_refusal", "[m.cross(m.vec3(1, 0, 0), m.vec3(0, 1, 0), m.vec3(1, 0, 0)), "
     "m.cross(m.vec3(1, 0, 0), m.vec2(0, 1))]", ok("[{:x=>0.0, :y=>1.0, :z=>0.0}, nil]")),
    ("normalize", "n = m.normalize(m.vec2(3, 4)); [n.class, n[:x].round(6), n[:y].round(6)]", ok("[Vec2, 0.6, 0.8]")),
    ("normalize_zero_and_refusal", "[m.normalize(m.vec2(0, 0)), m.normalize(m.mat2(1, 0, 0, 1)), m.normalize(5)]",
     ok("[{:x=>0.0, :y=>0.0}, nil, nil]")),
    ("normalize_in_place", "v = m.vec3(0, 0, 2); [m.normalize!(v).equal?(v), v]", ok("[true, {:x=>0.0, :y=>0.0, :z=>1.0}]")),
    ("distance", "[m.distance(m.vec2(1, 1), m.vec2(4, 5)), m.distance(m.vec2(1, 1), m.vec3(1, 1, 1))]", ok("[5.0, nil]")),
    # Determinants, inverse and transpose.
    ("determinants", "[m.determinant(m.mat2(1, 2, 3, 4)), m.determinant(m.mat3(2, 0, 0, 0, 3, 0, 0, 0, 4)), "
     "m.determinant(m.mat4(1, 2, 3, 4, 5, 6, 7, 8, 2, 6, 4, 8, 3, 1, 1, 2)), m.determinant(m.vec2(1, 2))]",
     ok("[-2.0, 24.0, 72.0, 0.0]")),
    ("inverse_mat2", "rows.(m.inverse(m.mat2(4, 7, 2, 6))).flatten.map { |x| x.round(4) }", ok("[0.6, -0.7, -0.2, 0.4]")),
    ("inverse_singular_or_other", "[m.inverse(m.mat2(1, 2, 2, 4)), m.inverse(m.vec2(1, 2))]", ok("[nil, nil]")),
    ("inverse_mat3", "m.inverse(m.mat3(1, 0, 0, 0, 1, 0, 0, 0, 1))",
     err("ArgumentError", "~inverse~ for ~mat3~ not implemented yet.")),
    ("inverse_mat4", "m.inverse(m.mat4(*([0] * 16)))", err("ArgumentError", "~inverse~ for ~mat4~ not implemented yet.")),
    ("transpose", "t = m.transpose(m.mat3(1, 2, 3, 4, 5, 6, 7, 8, 9)); [t.class, rows.(t)]",
     ok("[Mat3, [[1.0, 4.0, 7.0], [2.0, 5.0, 8.0], [3.0, 6.0, 9.0]]]")),
    ("transpose_other_sizes", "[rows.(m.transpose(m.mat2(1, 2, 3, 4))), m.transpose(m.vec2(1, 2))]",
     ok("[[[1.0, 3.0], [2.0, 4.0]], nil]")),
]


class Vectors(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        game = cases_game([(label, expr) for label, expr, _ in CASES], before=BEFORE)
        cls.result, ws = run_game({"app/main.rb": game}, timeout=60)
        ws.cleanup()
        cls.answers = case_results(cls.result.stdout)

    def test_engine_exits_cleanly(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr[-3000:])

    def test_vector_and_matrix_results(self):
        for label, expr, expected in CASES:
            with self.subTest(case=label, expr=expr):
                self.assertEqual(self.answers.get(label), expected)


if __name__ == "__main__":
    unittest.main()
