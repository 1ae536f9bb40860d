"""The native outputs and array helpers as a game sees them: how add_dwim and resolved?
classify what is pushed into an output collection, the iteration helpers of Fn, and
Array#a_map / #a_each."""

import re
import unittest

from qzv import run_game
from script_cases import case_results, cases_game, err, ok

BEFORE = """
    h1 = {x: 1}; h2 = {x: 2}; h3 = {x: 3}
    fresh = -> { ZIF::SpritesOutputsArray.new }
"""

# Defined at the top of the game: objects with markers, and a collection with its own test.
PREAMBLE = """
class QzvMarked
  def initialize(marker); @marker = marker; end
  def primitive_marker; @marker; end
end

class QzvSelfDrawn
  def draw_override(ffi); end
end

QzvPoint = Struct.new(:x, :y)

class QzvPicky < ZIF::SpritesOutputsArray
  def resolved?(o)
    o.is_a?(Integer) || super
  end
end
"""

CASES = [
    # What add_dwim stores.
    ("nothing_added", "c = fresh.(); c.add_dwim([]); c.add_dwim(nil); c.add_dwim(5); c.add_dwim(:s); c.add_dwim(\"t\"); c",
     ok("[]")),
    ("answers_self", "c = fresh.(); c.add_dwim(h1).equal?(c)", ok("true")),
    ("hash_appended_as_is", "c = fresh.(); c.add_dwim(h1); [c.length, c[0].equal?(h1)]", ok("[1, true]")),
    ("list_of_hashes", "c = fresh.(); c.add_dwim([h1, h2]); c", ok("[{:x=>1}, {:x=>2}]")),
    ("nested_lists", "c = fresh.(); c.add_dwim([[h1], [h2, h3]]); c", ok("[{:x=>1}, {:x=>2}, {:x=>3}]")),
    ("array_primitive_marked", "c = fresh.(); a = [10, 10, 50, 50]; c.add_dwim(a); [c.length, c[0].equal?(a), a.primitive_marker]",
     ok("[1, true, :sprite]")),
    ("list_of_array_primitives", 'c = fresh.(); c.add_dwim([[0, 0, 1, 1, "a"], [0, 0, 2, 2, "b"]]); c.map(&:primitive_marker)',
     ok("[:sprite, :sprite]")),
    ("marked_array_pushed_again", "c = fresh.(); a = [1, 2, 3, 4].sprite; c.add_dwim(a); c.add_dwim(a); c.length", ok("2")),
    ("struct_and_entity", "c = fresh.(); c.add_dwim(QzvPoint.new(1, 2)); c.add_dwim([QzvPoint.new(3, 4)]); "
     "c.add_dwim(args.state.new_entity(:e, x: 1)); c.map(&:class)", ok("[QzvPoint, QzvPoint, ZIF::OpenEntity]")),
    ("enumerable_taken_apart", "c = fresh.(); c.add_dwim({a: h1}.each_value); c", ok("[{:x=>1}]")),
    ("through_outputs", 'args.outputs.sprites << [[0, 0, 1, 1, "a"], [0, 0, 2, 2, "b"]]; args.outputs.sprites << nil; '
     "args.outputs.sprites << h1; n = args.outputs.sprites.length; args.outputs.sprites.clear; n", ok("3")),
    ("own_resolved_is_asked", "c = QzvPicky.new; c.add_dwim([1, 2]); c", ok("[1, 2]")),
    ("generic_collection", "c = ZIF::GenericOutputsArray.new; c.add_dwim([[1, 2, 3, 4].solid, h1]); c.length", ok("2")),
    # resolved?
    ("resolved_kinds", "c = fresh.(); [h1, QzvMarked.new(:sprite), QzvMarked.new(:pending), QzvMarked.new(nil), "
     "QzvSelfDrawn.new, QzvPoint.new(1, 2), [1, 2], 5].map { |o| c.resolved?(o) }",
     ok("[true, true, false, false, true, true, false, false]")),
    ("resolved_arity", "fresh.().resolved?(1, 2)", err("ArgumentError", "wrong number of arguments (given 2, expected 1)")),
    # An array that contains itself cannot be taken apart for ever.
    ("self_containing", "a = []; b = [a]; a << b; fresh.().add_dwim(a)",
     re.compile(r'^!! ArgumentError: ".*nested more than 64 deep.*contain itself')),
    ("still_running_after", "fresh.().add_dwim([h1]).length", ok("1")),
    # Fn: the top-level class every object reaches through fn.
    ("fn_is_top_level", "[5.fn, fn.equal?(Fn), args.fn]", ok("[Fn, true, ZIF::Fn]")),
    ("fn_each_with_index", "r = []; [Fn.each_with_index([:a, :b]) { |e, i| r << [e, i] }, r]", ok("[nil, [[:a, 0], [:b, 1]]]")),
    ("fn_each", "r = []; Fn.each([1, 2]) { |e| r << e * 10 }; r", ok("[10, 20]")),
    ("fn_map", "Fn.map([1, 2, 3]) { |x| x * x }", ok("[1, 4, 9]")),
    ("fn_each_send", "r = []; [Fn.each_send([1, 2], r, :push), r]", ok("[nil, [1, 2]]")),
    ("fn_each_with_index_send", "h = {}; Fn.each_with_index_send([:a, :b], h, :store); h", ok("{:a=>0, :b=>1}")),
    ("fn_nil_array", "[Fn.each_send(nil, [], :push), Fn.each(nil) { }, Fn.map(nil) { }]", ok("[nil, nil, nil]")),
    ("fn_not_an_array", "Fn.each(5) { }", err("TypeError", "wrong argument type Integer (expected Array)")),
    ("fn_without_block", "Fn.each([1])", re.compile(r"^!! NoMethodError: .*call")),
    # Array#a_map and #a_each.
    ("a_map", "[1, 2, 3].a_map { |x| x * 2 }", ok("[2, 4, 6]")),
    ("a_each_answers_nil", "r = []; [[1, 2, 3].a_each { |x| r << x }, r]", ok("[nil, [1, 2, 3]]")),
    ("a_each_array_shrinks", "a = [1, 2, 3, 4]; seen = []; a.a_each { |x| seen << x; a.pop }; seen", ok("[1, 2]")),
    ("a_map_array_grows", "a = [1, 2]; a.a_map { |x| a << x; x }", ok("[1, 2]")),
]


class OutputNatives(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        game = PREAMBLE + cases_game([(label, expr) for label, expr, _ in CASES], before=BEFORE)
        cls.result, ws = run_game({"app/main.rb": game}, timeout=60)
        ws.cleanup()
        cls.answers = case_results(cls.result.stdout)

    def test_engine_exits_cleanly(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr[-3000:])

    def test_natives_answer_as_expected(self):
        for label, expr, expected in CASES:
            with self.subTest(case=label, expr=expr):
                actual = self.answers.get(label)
                if isinstance(expected, re.Pattern):
                    self.assertRegex(actual or "", expected)
                else:
                    self.assertEqual(actual, expected)


if __name__ == "__main__":
    unittest.main()
