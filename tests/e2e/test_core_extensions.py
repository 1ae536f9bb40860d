"""The helpers the library adds to numbers, objects, hashes, lists, text and symbols,
and the nil-tolerant helpers of args.fn, as a game sees them inside the real VM."""

import re
import unittest

from qzv import run_game
from script_cases import cases_game, check_cases, err, ok, rb


def err_match(cls, pattern):
    """An exception whose message (as its inspect text) matches the regex `pattern`."""
    return re.compile(rf"!! {cls}: {pattern}$")


# Classes the cases use; defined at the top of the game's main file.
FIXTURES = """
class QzvPoint
  attr_reader :x
  def initialize; @x = 1; end
end

class QzvWalker
  def walk_left; end
  def walk_right; end
  def run_fast; end
end

class QzvSuperless
  def walk; super; end
end

class QzvEntityLike
  def as_hash; { b: 2 }; end
end

class QzvAttrs
  attr_accessor :a, :b
  attr :c
end

class QzvBase; end

class QzvChild < QzvBase
  include Comparable
end

class QzvLayout
  def rect(opts)
    { x: opts[:col] * 10, y: opts[:row] * 100, w: opts[:w] * 7, h: opts[:h] * 9 }
  end
  def row_max_index; 11; end
  def col_max_index; 23; end
end
"""

BEFORE = "    $qzv_saved_layout = $layout\n    $layout = QzvLayout.new"
AFTER = "    $layout = $qzv_saved_layout"

BLOCK_REQUIRED = "* ERROR:\nA block is required for Numeric#{}.\n\n"
NOT_AN_ARRAY = ("* ERROR:\nInteger doesn't look like an Array.\n\n5\n\n"
                "Attempted to invoke :+ against something that doesn't look like an Array (it's a(n) Integer). "
                "Did you mean to use << instead of :+? The :<< function adds a single item, while the :+ function "
                "adds multiple items and expects an Array.\n\n")

CASES = [
    # Clamping: a nil bound is ignored; wrapping swaps reversed bounds.
    ("clamp_nil_min", "5.clamp(nil, 3)", ok("3")),
    ("clamp_nil_max", "5.clamp(7, nil)", ok("7")),
    ("clamp_inside", "2.clamp(1, 3)", ok("2")),
    ("clamp_range", "5.clamp(1..3)", ok("3")),
    ("clamp_reversed_bounds", "5.clamp(3, 1)", err("ArgumentError", "min argument must be smaller than max argument")),
    ("numeric_clamp", "Numeric.clamp(0, 1, 3)", ok("1")),
    ("clamp_wrap_below", "-1.clamp_wrap(0, 9)", ok("9")),
    ("clamp_wrap_above", "10.clamp_wrap(0, 9)", ok("0")),
    ("clamp_wrap_reversed_bounds", "12.clamp_wrap(9, 0)", ok("2")),
    ("cap", "7.cap(5)", ok("5")),
    ("cap_min_max", "3.cap_min_max(4, 9)", ok("4")),
    ("to_byte_high", "300.to_byte", ok("255")),
    ("to_byte_low", "-5.to_byte", ok("0")),
    ("to_byte_float", "12.7.to_byte", ok("12")),
    ("lesser_greater", "[3.lesser(2), 3.greater(2)]", ok("[2, 3]")),
    ("mid_either_order", "[5.mid?(10, 1), 11.mid?(1, 10), 1.mid?(1, 10)]", ok("[true, false, true]")),
    ("comparison_names", "[3.above?(2), 3.left_of?(2), 2.lte(2), 2.gt(2), 2.gte(2), 1.lt(2)]",
     ok("[true, false, true, false, true, true]")),

    # Stepping and interpolation.
    ("towards_step", "10.towards(0, 3)", ok("7")),
    ("towards_arrives", "2.towards(0, 3)", ok("0")),
    ("towards_up", "0.towards(10, 4)", ok("4")),
    ("towards_equal", "5.towards(5, 1)", ok("5")),
    ("lerp", "0.lerp(10, 0.25)", ok("2.5")),
    ("remap", "5.remap(0, 10, 0, 100)", ok("50.0")),

    # Division: fdiv is a float division, idiv truncates toward zero unlike Integer#/.
    ("idiv_negative", "(-7).idiv(2)", ok("-3")),
    ("idiv_positive", "7.idiv(2)", ok("3")),
    ("fdiv", "7.fdiv(2)", ok("3.5")),
    ("float_idiv", "7.5.idiv(2)", ok("3")),
    ("ifloor", "[7.ifloor(2), 7.5.ifloor(2), (-7).ifloor(2)]", ok("[6, 6, -6]")),
    ("arithmetic_names", "[3.mult(4), 3.fmult(2), 3.imult(2.5), 3.add(2), 3.minus(2), 7.mod(3)]",
     ok("[12, 6.0, 7, 5, 1, 1]")),
    ("mod_predicates", "[9.zmod?(3), 10.mod_zero?(3, 5), 7.mod_zero?(3, 5)]", ok("[true, true, false]")),
    ("fractions", "[3.half, 3.third.round(3), 2.quarter]", ok("[1.5, 1.0, 0.5]")),

    # Ticks: the first tick of the game is 0.
    ("seconds", "12.seconds", ok("720")),
    ("elapsed_time", "10.elapsed_time(25)", ok("15")),
    ("elapsed_time_now", "0.elapsed_time", ok("0")),
    ("elapsed_offset", "[10.elapsed?(5, 16), 10.elapsed?(6, 16)]", ok("[true, false]")),
    ("new_on_its_tick", "[0.new?, -1.new?]", ok("[true, false]")),
    ("percentage_of", "[5.percentage_of(10), 15.percentage_of(10), -1.percentage_of(10)]", ok("[0.5, 1, 0]")),
    ("elapsed_time_percent", "-5.elapsed_time_percent(10)", ok("0.5")),

    # Animation frames.
    ("frame_index_repeating", "0.frame_index(4, 10, true, 45)", ok("0")),
    ("frame_index_last_frame", "0.frame_index(4, 10, false, 39)", ok("3")),
    ("frame_index_finished", "0.frame_index(4, 10, false, 40)", ok("nil")),
    ("frame_index_not_started", "50.frame_index(4, 10, true, 45)", ok("nil")),
    ("frame_index_hash", "0.frame_index(count: 4, hold_for: 10, repeat: true, tick_count_override: 25)", ok("2")),
    ("frame_index_failure", "0.frame_index(4, 10, true, :later)", err_match("RuntimeError", r'"\* ERROR:\\n\[4, 10, true, :later\]\\n.+\\n"')),

    # Angles are in degrees unless the name says radians.
    ("to_radians", "(180.to_radians - Math::PI).abs < 1e-12", ok("true")),
    ("to_degrees", "(Math::PI.to_degrees - 180).abs < 1e-9", ok("true")),
    ("trigonometry_degrees", "[90.sin, 0.cos, (45.tan - 1).abs < 1e-9, 90.sin_d, 0.sin_r]", ok("[1.0, 1.0, true, 1.0, 0.0]")),
    ("to_vector", "0.to_vector(3)", ok("{:x=>3.0, :y=>0.0}")),
    ("vector_components", "[(90.vector_y(2) - 2).abs < 1e-9, 90.x_vector.abs < 1e-9]", ok("[true, true]")),
    ("vector_deprecated_still_answers", "[0.vector, 0.vector]", ok("[[1.0, 0.0], [1.0, 0.0]]")),

    # Integer and Float specifics.
    ("sign", "[-3.sign, 0.sign, 2.5.sign]", ok("[-1, 0, 1]")),
    ("parity", "[4.even?, 4.odd?, 3.odd?]", ok("[true, false, true]")),
    ("integer_pos_neg", "[3.pos?, -3.neg?, 0.pos?]", ok("[true, true, false]")),
    ("float_pos_neg", "[1.5.neg?, -1.5.neg?, 1.5.pos?]", ok("[false, true, true]")),
    ("perc_to_one_deprecated", "0.perc_to_one(10)", err_match("RuntimeError", r'"\* ERROR:\\nNumeric#perc_to_one has been deprecated\.\\nYou\'ll want to convert your code:\\n\\nFrom:\\n\\n.+')),
    ("integer_round_whole", "[5.round(2), 15.round(-1)]", ok("[5, 15]")),
    ("integer_nan", "3.nan?", ok("false")),
    ("center", "3.center(9)", ok("3.0")),
    ("to_sf", '[3.14159.to_sf, 2.to_sf]', ok('["3.14", "2.00"]')),
    ("replace_infinity", "[(1 / 0.0).replace_infinity(10), (-1 / 0.0).replace_infinity(10), 2.5.replace_infinity(10)]",
     ok("[10, -10, 2.5]")),
    ("replace_infinity_without_scalar", "(1 / 0.0).replace_infinity", ok("Infinity")),
    ("named_numbers", "[7.zero, 7.one, 7.two, 7.five, 7.ten]", ok("[0, 1, 2, 5, 10]")),
    ("shifts", "[5.shift_right(2), 5.shift_up(2), 5.shift_left(2), 5.shift_down(2)]", ok("[7, 7, 3, 3]")),
    ("randomize_ratio", "v = 5.randomize(:ratio); v >= 0 && v <= 5", ok("true")),
    ("randomize_int", "v = 5.randomize(:int); v.is_a?(Integer) && v >= 0 && v < 5", ok("true")),
    ("randomize_sign", "5.randomize(:sign).abs", ok("5")),
    ("serialize_number", "[1.serialize, 1.5.serialize]", ok("[1, 1.5]")),

    # Iteration over a count.
    ("numbers_inclusive", "3.numbers", ok("[0, 1, 2, 3]")),
    ("combinations", "1.combinations(1)", ok("[[0, 0], [0, 1], [1, 0], [1, 1]]")),
    ("map_count", "3.map { :a }", ok("[:a, :a, :a]")),
    ("map_with_index_count", "3.map_with_index { |i| i * 2 }", ok("[0, 2, 4]")),
    ("each_count", "n = 0; r = 3.each { n += 1 }; [n, r]", ok("[3, 3]")),
    ("each_with_index_count", "s = []; 3.each_with_index { |i| s << i }; s", ok("[0, 1, 2]")),
    ("times_with_index", "s = []; 2.times_with_index { |i| s << i }; s", ok("[0, 1]")),
    ("map_with_ys", "2.map_with_ys(2) { |x, y| [x, y] }", ok("[[0, 0], [0, 1], [1, 0], [1, 1]]")),
    ("map_needs_block", "3.map", err("RuntimeError", BLOCK_REQUIRED.format("map"))),
    ("map_with_index_names_map", "3.map_with_index", err("RuntimeError", BLOCK_REQUIRED.format("map"))),
    ("each_with_index_needs_block", "3.each_with_index", err("RuntimeError", BLOCK_REQUIRED.format("each_with_index"))),

    # Screen-relative positions (the grid's edges, with the origin at the bottom left) and layout cells.
    ("from_edges", "[10.from_top, 10.from_right, 10.from_left, 10.from_bottom, Numeric.from_top(20)]",
     ok("[710, 1270, 10.0, 10.0, 700]")),
    ("layout_row_col", "[2.to_layout_row, 3.to_layout_col]", ok("[200, 30]")),
    ("layout_sizes", "[2.to_layout_w, 2.to_layout_h]", ok("[14, 18]")),
    ("layout_from_far_edges", "[0.to_layout_row_from_bottom, 1.to_layout_col_from_right]", ok("[1100, 220]")),

    # Object: defaults, chaining and reflection.
    ("numeric_or_default", "[5.numeric_or_default, nil.numeric_or_default(3), 'x'.numeric_or_default]", ok("[5, 3, 0]")),
    ("f_i_or_default", "[5.f_or_default, 5.7.i_or_default, nil.i_or_default, :a.f_or_default]", ok("[5.0, 5, 0, 0.0]")),
    ("s_or_default", "[nil.s_or_default('d'), false.s_or_default, 5.s_or_default]", ok('["d", "", "5"]')),
    ("or_and", "[nil.or(2), false.or(2), 1.or(2), 1.and(2), nil.and(2), false.and(2)]", ok("[2, 2, 1, 2, nil, false]")),
    ("let", "5.let { |x| x * 2 }", ok("10")),
    ("let_needs_block", "5.let", err_match("RuntimeError", r'"\* ERROR: Object#let needs a block\. Here\'s an example of how to use let:\\n.+')),
    ("into", "a = []; 5.into(a); a", ok("[5]")),
    ("ivar", 'o = Object.new; o.ivar!(:hp, 3); [o.ivar(:hp), o.ivar("@hp")]', ok("[3, 3]")),
    ("hmap", "1.hmap(a: 1)", ok("{:a=>1}")),
    ("nil_answers", "o = Object.new; [o.id, o.primitive_marker, o.comment('x'), o.xrepl]", ok("[nil, nil, nil, nil]")),
    ("metadata_object_id", "o = Object.new; o.metadata_object_id == o.object_id", ok("true")),
    ("purge_class", 'Object.const_set(:QzvPurgeMe, 1); purge_class("QzvPurgeMe"); Object.const_defined?(:QzvPurgeMe)', ok("false")),
    ("purge_class_needs_symbol", "purge_class(5)", err("RuntimeError", "* ERROR:\nPurge class requires a symbol.\n\n")),
    ("fast_rand_table", "Array.new(101) { 5.fast_rand }.sort == (0..100).map { |i| i / 100.0 }", ok("true")),
    ("fast_rand_nil", "[nil.fast_rand.class, false.fast_rand < 1]", ok("[Float, true]")),
    ("inspect_lists_ivars", "QzvPoint.new.inspect", re.compile(r'=> "#<QzvPoint:0x[0-9a-f]+ @x=1>"$')),
    ("inspect_cycle_ends", "o = Object.new; o.ivar!(:me, o); o.inspect",
     re.compile(r'=> "#<Object:0x([0-9a-f]+) @me=#<Object:0x\1>>"$')),
    ("to_s_standard_text", "QzvPoint.new.to_s", re.compile(r'=> "#<QzvPoint:0x[0-9a-f]+>"$')),
    ("serialize_plain_object", "[QzvPoint.new.serialize, QzvPoint.new.serialize]", ok("[nil, nil]")),
    ("help_plain_object", "Object.new.help", ok(rb("\nType $zif.help into the console.\n"))),
    ("help_other_type", "QzvPoint.new.help",
     re.compile(r'=> "\\nCustomized help is not available for type \[QzvPoint\]\. But, here are a list of methods that are available to invoke:\\n\\n[^"]*:x\\n')),
    ("raise_immediately", "5.raise_immediately(RuntimeError.new('boom'), :foo, [1])",
     err("RuntimeError", "boom\n** value: 5\n** type: Integer\n** method: :foo\n** args: [1]\n** docs: $zif.docs.foo\n")),
    ("raise_with_caller", "raise_with_caller('outer', ArgumentError.new('qzv inner'))", err("RuntimeError", "outer")),
    ("attributes_recorded", "[QzvAttrs.attributes, QzvAttrs.new.respond_to?(:c), QzvAttrs.new.respond_to?(:c=)]",
     ok("[[:a, :b, :c], true, false]")),
    ("zif_args_deprecated", "QzvAttrs.zif_args",
     err_match("RuntimeError", r'"\* ERROR: zif_args has been deprecated for the better named class macro: attr_zif\.\\n\*\* BACKTRACE:\\n.*')),
    ("class_outline", "QzvChild.outline",
     ok(rb("(class QzvChild\n  (superclass QzvBase)\n  (included_modules Comparable Kernel)\n"
           "  (singleton_class.included_modules Kernel))"))),
    ("class_outline_without_object_superclass", "QzvBase.help",
     ok(rb("(class QzvBase\n  (included_modules Kernel)\n  (singleton_class.included_modules Kernel))"))),
    ("class_plain_names", "[Integer.to_s, Symbol.to_s, Numeric.to_s, Class.to_s]", ok('["Integer", "Symbol", "Numeric", "Class"]')),
    ("class_names_itself", '[QzvChild.to_s, QzvChild.inspect, "#{QzvChild}", Struct.new(:a).new(1).inspect]',
     ok('["QzvChild", "QzvChild", "QzvChild", "#<struct a=1>"]')),
    ("class_serialize", "QzvBase.serialize", ok('"QzvBase"')),
    ("kernel_const_defined", "[Kernel.const_defined?(:QzvBase), Kernel.const_defined?(:QzvBase), Kernel.const_defined?(:QzvNone)]",
     ok("[false, false, false]")),

    # The missing-method help.
    ("missing_on_value", "5.blorp_frob",
     err("NoMethodError", "* ERROR - :blorp_frob method missing on ~Integer~.\nThe method named\n  :blorp_frob\nwas invoked on\n  5\n")),
    ("missing_with_args_and_suggestions", "QzvWalker.new.walk_up(1, :a)",
     err_match("NoMethodError", re.escape(rb("* ERROR - :walk_up method missing on ~QzvWalker~.\nThe method named\n  :walk_up\n"
                                              "with args\n  [1, :a]\nwas invoked on\n  QzvWalker\n#+begin_src inspect\n")[:-1])
               + r"#<QzvWalker:0x[0-9a-f]+>" + re.escape(rb("\n#+end_src\n** Did you mean?\nHere's a list of methods that kind of look like :walk_up.\n"
                                                            "*** :walk_left, *** :walk_right\n")[1:]))),
    ("missing_multiplication_of_list", "Object.new * [1]",
     err_match("NoMethodError", r'"\* ERROR:\\nYou attempted to do multiplication on Object\. This construct\\ndoesn\'t support multiplication\. What\'s interesting is the\\narguments sent is Enumerable\.\.\. which implies that you probably\\n.+')),
    ("missing_on_top_level", "$top_level.qzv_undefined", err("NoMethodError", "* ERROR:\nUndefined method qzv_undefined for main.\n\n")),
    ("missing_args_on_top_level", "$top_level.args",
     err("NoMethodError", "* ERROR:\nUndefined method args for main. Did you forget to pass in args as a parameter?\n\n")),
    ("missing_still_rescued_as_no_method", "begin; nil.qzv_nope; rescue NoMethodError => e; e.name; end", ok(":qzv_nope")),
    ("missing_keeps_the_standard_error", "begin; 5.blorp_frob(1); rescue NoMethodError => e; [e.message, e.name, e.args]; end",
     ok("[\"undefined method 'blorp_frob'\", :blorp_frob, [1]]")),
    ("missing_super_keeps_its_meaning", "QzvSuperless.new.walk",
     err_match("NoMethodError", r'"no superclass method \'walk\'\\n\* ERROR - :walk method missing on ~QzvSuperless~\.\\n.*')),

    # Array.
    ("array_map", "[1, 2, 3].map { |x| x * 2 }", ok("[2, 4, 6]")),
    ("array_map_splats_pairs", "[[1, 2], [3, 4]].map { |a, b| a + b }", ok("[3, 7]")),
    ("array_map_enumerator", "[1, 2].map.with_index { |x, i| x * i }", ok("[0, 2]")),
    ("array_reject", "[1, nil, 2].reject(&:nil?)", ok("[1, 2]")),
    ("array_map_with_index", '%w[a b].map_with_index { |e, i| "#{e}#{i}" }', ok('["a0", "b1"]')),
    ("reject_nil_falsey", "[[nil, false, 1].reject_nil, [nil, false, 0].reject_falsey, [false, 1].reject_false]",
     ok("[[false, 1], [0], [1]]")),
    ("array_class_rejects", "[Array.reject_nil([nil, 1]), Array.reject_falsey([nil, false, 0])]", ok("[[1], [0]]")),
    ("product_pairs", "[1, 2].product", ok("[[1, 1], [1, 2], [2, 1], [2, 2]]")),
    ("product_block_flattened", "[1, 2].product([3]) { |x, y| [x, [y]] }", ok("[1, 3, 2, 3]")),
    ("numbers_are_single_values", "[[1, 2].flat_map { |e| e }, (1..2).lazy.flat_map { |e| e }.to_a, 1.respond_to?(:each)]",
     ok("[[1, 2], [1, 2], true]")),
    ("map_2d", '[[:a, :b], [:c]].map_2d { |r, c, e| "#{r}#{c}#{e}" }', ok('["00a", "01b", "10c"]')),
    ("sample", "[[].sample, [7].sample]", ok("[nil, 7]")),
    ("rest_second_third", "[[1, 2, 3].rest, [].rest, [1, 2, 3].second, [1, 2, 3].third]", ok("[[2, 3], [], 2, 3]")),
    ("include_any", "[[1, 2].include_any?(3, 2), [1, 2].include_any?(3)]", ok("[true, false]")),
    ("array_copy_one_level", "a = [[1], {b: 2}, 3]; c = a.copy; c[0] << 9; c[1][:z] = 1; [a, c]",
     ok("[[[1], {:b=>2}, 3], [[1, 9], {:b=>2, :z=>1}, 3]]")),
    ("pairs", "[[1, 2, 3, 4].to_a_pairs, [[:a, 1], [:b, 2]].pairs_to_hash]", ok("[[[1, 2], [3, 4]], {:a=>1, :b=>2}]")),
    ("array_plus", "[[1] + [2], [1] + (2..3)]", ok("[[1, 2], [1, 2, 3]]")),
    ("array_plus_single_item", "[1] + 5", err("TypeError", NOT_AN_ARRAY)),
    ("sum", "[[1, 2, 3].sum, [1, 2].sum { |x| x * 10 }, (1..4).sum, [].sum]", ok("[6, 30, 10, 0]")),
    ("array_serialize", "a = [1]; a.serialize.equal?(a)", ok("true")),

    # Hash: field readers with fallbacks.
    ("hash_w_missing", "{x: 1}.w", ok("nil")),
    ("hash_w_from_rect", "{rect: {x: 1, y: 2, w: 3, h: 4}}.w", ok("3")),
    ("hash_xy_fallbacks", "[{x1: 5}.x, {rect: {x: 1, y: 2}}.y, {point: {x: 7, y: 8}}.y, {x: 2, x1: 5}.x1, {x: 2}.x1]",
     ok("[5, 2, 8, 5, 2]")),
    ("hash_colors", "[{rgb: [1, 2, 3]}.g, {rgba: [1, 2, 3, 4]}.a, {r: 9, rgb: [1, 2, 3]}.r, {rgb: {r: 5, g: 6, b: 7}}.b]",
     ok("[2, 4, 9, 7]")),
    ("hash_rect_self", "h = {x: 1}; h.rect.equal?(h)", ok("true")),
    ("hash_edges", "[{x: 1, w: 4}.right, {x: 1, right: 9}.right, {y: 2, h: 3}.top, {x: 3}.left, {y: 4}.bottom]",
     ok("[5, 9, 5, 3, 4]")),
    ("hash_plain_readers", '[{path: "p.png"}.path, {dx: 1}.dx, {size_enum: 2}.size_enum, {id: 4}.id]', ok('["p.png", 1, 2, 4]')),
    ("hash_writers", 'h = {}; h.path = "a"; h.angle = 3; h.x = 1; h.w = 2; h.r = 9; h', ok('{:path=>"a", :angle=>3, :x=>1, :w=>2, :r=>9}')),
    ("hash_no_writer_for_readonly_fields", "[{}.respond_to?(:dx=), {}.respond_to?(:x3=), {}.respond_to?(:x3)]",
     ok("[false, true, false]")),

    # Hash: any other name is the key of that name.
    ("hash_dot_read_missing", "{}.anything", ok("nil")),
    ("hash_dot_write", "h = {}; h.speed = 5; [h, h.speed, h.respond_to?(:speed)]", ok("[{:speed=>5}, 5, true]")),
    ("hash_dot_accessor_stays_on_that_hash", "h = {}; h.speed = 5; {}.respond_to?(:speed)", ok("false")),
    ("hash_dot_trailing_underscore", "{class: 3}.class_", ok("3")),
    ("hash_dot_frozen", "{a: 1}.freeze.a", ok("1")),
    ("hash_dot_predicate", "{}.qzv_flag?", err_match("NoMethodError", r'"\* ERROR - :qzv_flag\? method missing on ~Hash~\.\\n.*')),
    ("hash_dot_two_args", "{}.qzv_key(1, 2)", err_match("NoMethodError", r'"\* ERROR - :qzv_key method missing on ~Hash~\.\\n.*')),
    ("hash_arithmetic", "{a: 1} + {b: 2}", err("NoMethodError", "undefined method '+' for {:a=>1}:Hash")),
    ("hash_division", "{a: 1} / 2", err("NoMethodError", "undefined method '/' for {:a=>1}:Hash")),

    # Hash: primitive marking.
    ("to_solid_copies", "h = {x: 1}; [h.to_solid, h]", ok("[{:x=>1, :primitive_marker=>:solid}, {:x=>1}]")),
    ("to_sprite_opts", '{x: 1}.to_sprite(path: "p")', ok('{:x=>1, :primitive_marker=>:sprite, :path=>"p"}')),
    ("label_bang_marks_itself", 'h = {x: 1}; r = h.label!(text: "t"); [r.equal?(h), h]',
     ok('[true, {:x=>1, :primitive_marker=>:label, :text=>"t"}]')),
    ("primitive_marker_guess", "[{text: 1}, {path: 1}, {x3: 1}, {x2: 1}, {x: 1}, {primitive_marker: :border, text: 1}].map(&:primitive_marker)",
     ok("[:label, :sprite, :solid, :line, nil, :border]")),
    ("deprecated_kind_reader_present", "{solid: 5}.solid", ok("5")),
    ("deprecated_kind_reader_marks", "h = {x: 1}; h.solid; h.line; h.line; h", ok("{:x=>1, :primitive_marker=>:line}")),
    ("deprecated_sprite_reader_present", "{sprite: 3}.sprite", ok("3")),

    # Hash: merging, copying and rect moves.
    ("merge_entity", "[{a: 1}.merge(QzvEntityLike.new), {a: 1}.merge!(QzvEntityLike.new)]", ok("[{:a=>1, :b=>2}, {:a=>1, :b=>2}]")),
    ("merge_block", "{a: 1}.merge({a: 2}) { |k, o, n| o + n }", ok("{:a=>3}")),
    ("hash_copy_deep", "a = {l: [[1]], h: {i: {j: 1}}}; c = a.copy; c[:l][0] << 2; c[:h][:i][:k] = 2; [a, c[:l]]",
     ok("[{:l=>[[1]], :h=>{:i=>{:j=>1}}}, [[1, 2]]]")),
    ("hash_into", "list = []; {a: 1}.into(list); [{a: 1}.into({b: 2}), list]", ok("[{:b=>2, :a=>1}, [{:a=>1}]]")),
    ("hash_shovel", "h = {a: 1}; h << {b: 2}; h", ok("{:a=>1, :b=>2}")),
    ("hash_merge_into_other", "t = {z: 0}; [({a: 1} >> t).equal?(t), t]", ok("[true, {:z=>0, :a=>1}]")),
    ("hash_associate", "[{a: 1}.associate(b: 2) { |h| h.keys }, {a: 1}.associate]", ok("[[:a, :b], {:a=>1}]")),
    ("shift_rect", "[{x: 1, y: 2, w: 3}.shift_rect(10, 20), {}.shift_rect(1, 2)]", ok("[{:x=>11, :y=>22, :w=>3}, {:x=>1, :y=>2}]")),
    ("rect_shift_axes", "[{x: 1, y: 1}.rect_shift_right(5), {x: 1, y: 1}.rect_shift_up(5)]", ok("[{:x=>6, :y=>1}, {:x=>1, :y=>6}]")),
    ("anchor_rect", "{x: 10, y: 10, w: 4, h: 8}.anchor_rect(0.5, 0.5)", ok("{:x=>8.0, :y=>6.0, :w=>4, :h=>8}")),
    ("hash_identity_forms", "h = {}; [h.as_hash, h.to_hash, h.serialize].all? { |v| v.equal?(h) }", ok("true")),
    ("hash_pretty_format", '{a: 1, b: {c: "x"}, d: :e, f: nil}.pretty_format',
     ok(rb('{\n  :a => 1,\n  :b => {\n    :c => "x"\n  },\n  :d => :e,\n  :f => nil\n}'))),
    ("hash_pretty_format_char", '{a: {b: 1}}.pretty_format("-")', ok(rb("{\n--:a => {\n----:b => 1\n--}\n}"))),

    # String and Symbol.
    ("wrapped_lines", '"the quick brown fox".wrapped_lines(10)', ok('["the quick", "brown fox"]')),
    ("wrapped_lines_short_line_kept", '"short  ".wrapped_lines(10)', ok('["short  "]')),
    ("wrapped_lines_long_word", '"a verylongword b".wrapped_lines(5)', ok('["a", "verylongword", "b"]')),
    ("wrapped_lines_each_line", '"ab cd\\nef".wrapped_lines(3)', ok('["ab", "cd", "ef"]')),
    ("wrap", '"the quick brown fox".wrap(10)', ok(rb("the quick\nbrown fox"))),
    ("multiline", '["a\\nb".multiline?, "ab".multiline?]', ok("[true, false]")),
    ("indent_lines", '["a\\nb\\nc".indent_lines(2), "a\\nb".indent_lines(1, "-")]', ok("[" + rb("a\n  b\n  c") + ", " + rb("a\n-b") + "]")),
    ("quote", '"x".quote', ok(rb('"x"'))),
    ("trims", '[" x ".trim, " x ".ltrim, " x ".rtrim]', ok('["x", "x ", " x"]')),
    ("trim_bang", 's = " x "; s.trim!; s', ok('"x"')),
    ("char_byte", '["abc".char_byte, "".char_byte]', ok("[97, nil]")),
    ("insert_character_at", 's = "ac"; [s.insert_character_at(1, "b"), s]', ok('["abc", "ac"]')),
    ("excluding_characters", '["abc".excluding_character_at(1), "abc".excluding_last_character, "a".excluding_last_character]',
     ok('["ac", "ab", ""]')),
    ("string_bang", '["go!".end_with_bang?, "go!".without_ending_bang, "go".without_ending_bang, "s".serialize]',
     ok('[true, "go", "go", "s"]')),
    ("symbol_text_questions", '[:hello.include?("ell"), :hello.start_with?("he"), :hello.end_with?(:lo), :hello.end_with?("x")]',
     ok("[true, true, true, false]")),
    ("symbol_gsub", ':a_b.gsub("_", "-")', ok('"a-b"')),
    ("symbol_bang", "[:save!.end_with_bang?, :save!.without_ending_bang, :save.without_ending_bang]", ok("[true, :save, :save]")),

    # args.fn: nil-tolerant arithmetic.
    ("fn_add", "[ZIF::Fn.add(1, nil, [2, 3]), ZIF::Fn.add, ZIF::Fn.add(1, false, 2), ZIF::Fn.+(1, 2)]", ok("[6, 0, 3, 3]")),
    ("fn_add_infinite", "[ZIF::Fn.add(1, 1 / 0.0), ZIF::Fn.add(0.0 / 0.0)]", ok("[nil, nil]")),
    ("fn_sub", "[ZIF::Fn.sub(5), ZIF::Fn.sub(10, 3, nil, 2), ZIF::Fn.sub, ZIF::Fn.sub(nil)]", ok("[-5, 5, nil, nil]")),
    ("fn_mul", "[ZIF::Fn.mul, ZIF::Fn.mul(2, 0), ZIF::Fn.mul(3), ZIF::Fn.mul(2, 3, [4]), ZIF::Fn.*(2, 5)]", ok("[1, 0, 3, 24, 10]")),
    ("fn_div", "[ZIF::Fn.div(4, 0), ZIF::Fn.div(8, 2, 2), ZIF::Fn.div, ZIF::Fn.div(0), ZIF::Fn.div(2.0), ZIF::Fn./(9, 3)]",
     ok("[nil, 2, 1, nil, 0.5, 3]")),
    ("fn_idiv", "[ZIF::Fn.idiv(-7, 2), ZIF::Fn.idiv(7, 0)]", ok("[-3, nil]")),
    ("fn_chains", "[ZIF::Fn.gt(1, 2, 3), ZIF::Fn.gt(3, 2), ZIF::Fn.gt(1, nil, 2), ZIF::Fn.gt, ZIF::Fn.lt(3, 2, 1), "
                  "ZIF::Fn.lt(1, 2), ZIF::Fn.lte(2, 2, 1), ZIF::Fn.gte(1, 1), ZIF::Fn.>(1, 2, 3)]",
     ok("[3, nil, 2, nil, 1, nil, 1, 1, 3]")),
    ("fn_operators_keep_class_meaning", "[ZIF::Fn == ZIF::Fn, ZIF::Fn == 5, ZIF::Fn < Object, ZIF::Fn.==(1, 1, 1), ZIF::Fn.eq?(1, 1, 2)]",
     ok("[true, false, true, true, false]")),
    ("fn_and_or", "[ZIF::Fn.and(1, 2), ZIF::Fn.and(1, nil, 2), ZIF::Fn.and, ZIF::Fn.or(nil, false, 3), ZIF::Fn.or(nil)]",
     ok("[2, nil, true, 3, nil]")),
    ("fn_eq_any", "[ZIF::Fn.eq_any?(2, 1, 2), ZIF::Fn.eq_any?(5, 1, 2)]", ok("[true, false]")),
    ("fn_list_helpers", "a = [1, 2]; [ZIF::Fn.acopy(a), ZIF::Fn.acopy(a).equal?(a), ZIF::Fn.acopy(nil), ZIF::Fn.aget(a, 1), "
                        "ZIF::Fn.aget(nil, 1), ZIF::Fn.aget(a, nil), ZIF::Fn.alength(a), ZIF::Fn.alength(nil)]",
     ok("[[1, 2], false, nil, 2, nil, nil, 2, nil]")),
    ("fn_amap", "[ZIF::Fn.amap([1, 2]) { |x| x + 1 }, ZIF::Fn.amap(nil) { |x| x }, ZIF::Fn.amap([1])]", ok("[[2, 3], nil, nil]")),
    ("fn_apply_areduce", "[ZIF::Fn.apply([1, 2]) { |a, b| a + b }, ZIF::Fn.areduce([1, 2, 3], 0) { |e, agg| agg * 10 + e }]",
     ok("[3, 123]")),
    ("fn_array_hash", "ZIF::Fn.array_hash([:a, 1, :b, 2])", ok("{:a=>1, :b=>2}")),
    ("fn_gsub", '[ZIF::Fn.gsub("a-b_c", "-", "+", "_", " "), ZIF::Fn.gsub("a-b", [["-", "+"]])]', ok('["a+b c", "a+b"]')),

    # Pretty format: nested entries line up under their opening bracket.
    ("pretty_format_nested", 'ZIF::Fn.pretty_format({a: 1, b: {c: 2, d: [3, "x", :y]}})',
     ok(rb('\n{:a 1\n :b {:c 2\n     :d [3\n         "x"\n         :y]}}'))),
    ("pretty_format_list", "5.pretty_format([1, [2, 3]])", ok(rb("\n[1\n [2\n  3]]"))),
    ("pretty_format_text", 'ZIF::Fn.pretty_format("  hi ")', ok(rb("\nhi"))),
    ("pretty_format_verbose", "ZIF::Fn.pretty_format_verbose({a: 1, b: [2]})",
     ok(rb("\n* Hash (self)\n:PROPERTIES:\n:path: self\n:length: 2\n:END:\n"
           "** a\n:PROPERTIES:\n:path: self[:a]\n:key: a\n:value: 1\n:END:\n"
           "** b\n:PROPERTIES:\n:path: self[:b]\n:key: b\n:END:\n"
           "*** Array (self[:b])\n:PROPERTIES:\n:path: self[:b]\n:length: 1\n:END:\n"
           "**** [0]\n:PROPERTIES:\n:path: self[:b][0]\n:value: 2\n:END:\n"))),
]

# Each text is logged once however often its cause repeats.
ONCE_MESSAGES = [
    "* WARNGING: ~Numeric#vector~ is deprecated. Use ~Numeric#to_vector~.",
    "The .to_s function for type [QzvPoint] probably doesn't look too helpful. Trying calling the .help function or .docs function. #<QzvPoint:0x",
    "Objects of type [QzvPoint] can't be serialized.",
    "* INFO: Did you mean to call ~Module::const_defined?~\n~Kernel::const_defined?~ was invoked with value ~QzvBase~ and",
    "* WARNING: ~Hash#solid~ is deprecated becuase it's poorly named. Use ~Hash#solid!~ instead.",
    "* WARNING: ~Hash#line~ is deprecated becuase it's poorly named. Use ~Hash#line!~ instead.",
    "* WARNING: ~Hash#sprite~ is deprecated becuase it's poorly named. Use ~Hash#sprite!~ instead.",
]


class CoreExtensions(unittest.TestCase):
    def test_core_class_extensions_behave_as_games_expect(self):
        game = FIXTURES + cases_game([(label, expr) for label, expr, _ in CASES], BEFORE, AFTER)
        result, ws = run_game({"app/main.rb": game})
        try:
            check_cases(self, result.stdout, CASES, ONCE_MESSAGES)
            with self.subTest(inner_exception_logged="raise_with_caller"):
                self.assertIn("ArgumentError: qzv inner", result.stdout + result.stderr)
            self.assertEqual(result.returncode, 0, result.stderr)
        finally:
            ws.cleanup()


if __name__ == "__main__":
    unittest.main()
