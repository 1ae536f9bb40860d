"""Rect, point and line geometry (native collision queries and the script helpers), the
layout grid and easing, as a game sees them inside the real VM: one table of
expressions, each compared with the exact value it must give."""

import re
import unittest

from qzv import run_game
from script_cases import cases_game, check_cases, err, ok

G = "ZIF::Geometry"
R10 = "{x: 0, y: 0, w: 10, h: 10}"

FIXTURES = """
class QzvBox
  attr_accessor :x, :y, :w, :h
  def initialize(x, y, w, h); @x, @y, @w, @h = x, y, w, h; end
end

def qzv_depth(node)
  children = %i[top_left top_right bottom_left bottom_right].map { |k| node[k] }.compact
  children.empty? ? 0 : 1 + children.map { |c| qzv_depth(c) }.max
end
"""

INVALID = ("* ERROR: ~Geometry::intersect_rect~\nI was given arguments that look invalid.\n** rect_one:\n"
           "{:x=>0, :y=>0, :h=>10}\n** rect_two:\n{:x=>0, :y=>0, :w=>10, :h=>10}\n** NOTE:\n~intersect_rect?~ must be "
           "given two objects that ~respond_to?~ ~:x~, ~:y~, ~:w~, and ~:h~ all of which must return ~Numeric~ values.")

GEOMETRY = [
    # Intersection with the default tolerance of 0.1: the overlap must exceed 0.2.
    ("touching", f"{G}.intersect_rect?({R10}, {{x: 10, y: 0, w: 10, h: 10}})", ok("false")),
    ("overlap_0_3", f"{G}.intersect_rect?({R10}, {{x: 9.7, y: 0, w: 10, h: 10}})", ok("true")),
    ("overlap_0_15", f"{G}.intersect_rect?({R10}, {{x: 9.85, y: 0, w: 10, h: 10}})", ok("false")),
    ("touching_tolerance_0", f"{G}.intersect_rect?({R10}, {{x: 10, y: 0, w: 10, h: 10}}, 0)", ok("true")),
    ("tolerance_not_a_number", f"{G}.intersect_rect?({R10}, {{x: 9.85, y: 0, w: 10, h: 10}}, :x)", ok("false")),
    ("anchored_spans_0_to_10", f"[{G}.intersect_rect?({{x: 5, y: 0, w: 10, h: 10, anchor_x: 0.5}}, {{x: 9.7, y: 0, w: 10, h: 10}}), "
                               f"{G}.intersect_rect?({{x: 5, y: 0, w: 10, h: 10, anchor_x: 0.5}}, {{x: 10, y: 0, w: 10, h: 10}})]",
     ok("[true, false]")),
    ("anchor_nil_is_0", f"{G}.intersect_rect?({{x: 0, y: 0, w: 10, h: 10, anchor_x: nil}}, {{x: 9.7, y: 0, w: 10, h: 10}})", ok("true")),
    ("missing_w_raises", f"{G}.intersect_rect?({{x: 0, y: 0, h: 10}}, {R10})", err("ArgumentError", INVALID)),
    ("instance_form", f"{R10}.intersect_rect?({{x: 5, y: 5, w: 10, h: 10}})", ok("true")),
    ("objects_and_arrays", f"[{G}.intersect_rect?(QzvBox.new(0, 0, 10, 10), [5, 5, 10, 10]), [[0, 0, 10, 10]].any_intersect_rect?([20, 20, 5, 5])]",
     ok("[true, false]")),
    # Collision search.
    ("find_self", f"r = {R10}; {G}.find_intersect_rect(r, [r]).equal?(r)", ok("true")),
    ("find_first_in_order", f"{G}.find_intersect_rect({R10}, [{{x: 50, y: 0, w: 1, h: 1}}, {{x: 5, y: 5, w: 1, h: 1, id: 2}}, {{x: 6, y: 6, w: 1, h: 1, id: 3}}])",
     ok("{:x=>5, :y=>5, :w=>1, :h=>1, :id=>2}")),
    ("find_all_in_order", f"{G}.find_all_intersect_rect({R10}, [QzvBox.new(5, 5, 1, 1), QzvBox.new(50, 5, 1, 1), QzvBox.new(1, 1, 1, 1)]).map(&:x)",
     ok("[5, 1]")),
    ("find_nil_inputs", f"[{G}.find_intersect_rect(nil, [{R10}]), {G}.find_all_intersect_rect({R10}, nil), {G}.find_all_intersect_rect({R10}, []), {G}.find_intersect_rect({R10}, [])]",
     ok("[nil, nil, [], nil]")),
    ("find_invalid_element", f"{G}.find_intersect_rect({R10}, [{{x: 1}}])", re.compile(r"!! ArgumentError: .*look invalid")),
    ("find_not_an_array", f"{G}.find_intersect_rect({R10}, 5)", err("TypeError", "find_intersect_rect needs an Array of rects, not Integer")),
    ("collisions_same_object", f"r = {R10}; {G}.find_collisions([r, r])", ok("{}")),
    ("collisions_touching", f"a = {R10}; b = {{x: 10, y: 0, w: 10, h: 10}}; c = {{x: 30, y: 0, w: 1, h: 1}}; "
                            f"h = {G}.find_collisions([a, b, c]); [h.length, h[a].equal?(b), h[b].equal?(a)]",
     ok("[2, true, true]")),
    ("collisions_objects_negative_space", f"a = QzvBox.new(-50, -50, 10, 10); b = QzvBox.new(-45, -45, 10, 10); "
                                          f"h = {G}.find_collisions([a, QzvBox.new(100, 100, 1, 1), b]); [h.length, h[a].equal?(b)]",
     ok("[2, true]")),
    ("collisions_nil", f"{G}.find_collisions(nil)", ok("{}")),
    ("collisions_zero_size_same_point", f"{G}.find_collisions([QzvBox.new(5, 5, 0, 0), QzvBox.new(5, 5, 0, 0)]).length", ok("2")),
    # Script quad trees; zero-size rects on a corner stop at the depth bound.
    ("quad_tree_empty", f"{G}.quad_tree_create([])", ok("{:bounding_box=>{:x=>0, :y=>0, :w=>0, :h=>0}, :rects=>[]}")),
    ("quad_tree_zero_size", f"t = {G}.quad_tree_create([{{x: 0, y: 0, w: 0, h: 0}}, {{x: 0, y: 0, w: 0, h: 0}}]); qzv_depth(t)",
     ok("16")),
    ("quad_tree_find", f"rects = (0...20).map {{ |i| {{x: i * 10, y: i * 5, w: 8, h: 8, id: i}} }}; t = {G}.create_quad_tree(rects); "
                       f"[{G}.find_intersect_rect_quad_tree({{x: 121, y: 61, w: 2, h: 2}}, t)[:id], {G}.find_intersect_rect_quad_tree({{x: 500, y: 0, w: 2, h: 2}}, t), "
                       f"{G}.find_intersect_rect_quad_tree(nil, t)]",
     ok("[12, nil, nil]")),
    ("quad_tree_loop_ends", "node = {bounding_box: {x: 0, y: 0, w: 10, h: 10}, rects: []}; node[:top_left] = node; "
                            f"{G}.find_intersect_rect_quad_tree({{x: 20, y: 20, w: 1, h: 1}}, node)", ok("nil")),
    # Points, angles, lines.
    ("angle_from", f"{G}.angle_from({{x: 0, y: 0}}, {{x: 1, y: 0}})", ok("180.0")),
    ("angle_to", f"{G}.angle_to({{x: 0, y: 0}}, {{x: 1, y: 0}})", ok("0.0")),
    ("distance", f"{G}.distance({{x: 0, y: 0}}, {{x: 3, y: 4}})", ok("5.0")),
    ("distance_failure", f"{G}.distance({{x: 0, y: 0}}, 5)", re.compile(r'!! NoMethodError: ":distance failed for point_one: \{:x=>0, :y=>0\} point_two 5\.\\n')),
    ("circle_edge_is_outside", f"[{G}.point_inside_circle?({{x: 3, y: 4}}, {{x: 0, y: 0}}, 5), {G}.point_inside_circle?({{x: 3, y: 3}}, {{x: 0, y: 0}}, 5)]",
     ok("[false, true]")),
    ("ray_test", f"l = {{x: 0, y: 0, x2: 10, y2: 10}}; [{G}.ray_test({{x: 5, y: 5}}, l), {G}.ray_test({{x: 0, y: 10}}, l), {G}.ray_test({{x: 10, y: 0}}, l)]",
     ok("[:on, :left, :right]")),
    ("slope", f"[{G}.line_slope({{x: 0, y: 0, x2: 2, y2: 1}}), {G}.line_slope({{x: 0, y: 5, x2: 3, y2: 5}}), {G}.line_slope({{x: 1, y: 0, x2: 1, y2: 9}}), "
              f"{G}.line_slope({{x: 1, y: 9, x2: 1, y2: 0}}, replace_infinity: 1000), {G}.line_slope({{x: 1, y: 0, x2: 1, y2: 9, replace_infinity: 7}})]",
     ok("[0.5, 0, nil, -1000, 7]")),
    ("slope_zero_length", f"{G}.line_slope({{x: 1, y: 1, x2: 1, y2: 1}})",
     err("RuntimeError", "* ERROR: ~Geometry::line_slope~\n  I was given a line with zero length and can't compute its slope:\n  {:x=>1, :y=>1, :x2=>1, :y2=>1}\n")),
    ("y_intercept", f"{G}.line_y_intercept({{x: 2, y: 3, x2: 4, y2: 7}})", ok("-1.0")),
    ("rect_to_line", f"{G}.rect_to_line({R10})", ok("{:x=>0, :y=>0, :x2=>9, :y2=>10}")),
    ("line_intersect_in_floats", f"{G}.line_intersect({{x: 0, y: 0, x2: 3, y2: 3}}, {{x: 0, y: 1, x2: 1, y2: 0}})", ok("{:x=>0.5, :y=>0.5}")),
    ("line_intersect_parallel", f"{G}.line_intersect({{x: 0, y: 0, x2: 3, y2: 3}}, {{x: 0, y: 1, x2: 3, y2: 4}})", ok("nil")),
    ("line_rise_run", f"[{G}.line_rise_run({{x: 0, y: 0, x2: 3, y2: 4}}), {G}.line_rise_run({{x: 1, y: 1, x2: 1, y2: 1}})]",
     ok("[{:x=>0.6, :y=>0.8}, {:x=>0, :y=>0}]")),
    ("line_rect_min_w", f"{G}.line_rect({{x: 5, y: 10, x2: 5, y2: 0}}, min_w: 2)", ok("{:x=>4, :y=>0, :w=>2, :h=>10}")),
    ("shift_line", f"[{G}.shift_line({{x: 0, y: 0, x2: 1, y2: 1}}, 2, 3), {G}.shift_line([0, 0, 1, 1], 2, 3)]",
     ok("[{:x=>2, :y=>3, :x2=>3, :y2=>4}, [2, 3, 3, 4]]")),
    # Rect helpers.
    ("inside_rect", f"[{G}.inside_rect?({{x: 1, y: 1, w: 2, h: 2}}, {R10}), {G}.inside_rect?({{x: 9, y: 1, w: 2, h: 2}}, {R10}), {G}.inside_rect?(nil, {R10})]",
     ok("[true, false, nil]")),
    ("center_inside_rect", f"{G}.center_inside_rect({R10}, {{x: 100, y: 100, w: 50, h: 30}})", ok("{:x=>120.0, :y=>110.0, :w=>10, :h=>10}")),
    ("center_inside_rect_x_and_y", f"[{R10}.center_inside_rect_x({{x: 100, y: 100, w: 50, h: 30}}), {R10}.center_inside_rect_y({{x: 100, y: 100, w: 50, h: 30}})]",
     ok("[{:x=>120.0, :y=>100, :w=>10, :h=>10}, {:x=>100, :y=>110.0, :w=>10, :h=>10}]")),
    ("scale_rect", f"[{G}.scale_rect({R10}, 2, 0.5), {G}.scale_rect([0, 0, 10, 10, :tag], 2, 0.5)]",
     ok("[{:x=>-5.0, :y=>-5.0, :w=>20, :h=>20}, [-5.0, -5.0, 20, 20, :tag]]")),
    ("scale_rect_object", f"b = {G}.scale_rect_extended(QzvBox.new(0, 0, 10, 10), percentage_x: 0.5); [b.x, b.y, b.w, b.h]",
     ok("[0.0, 0.0, 5.0, 10.0]")),
    ("rect_center_point", f"{R10}.rect_center_point", ok("{:x=>5.0, :y=>5.0}")),
    ("rotate_point", f"{G}.rotate_point({{x: 2, y: 1}}, 90, {{x: 1, y: 1}}).transform_values {{ |v| v.round(6) }}", ok("{:x=>1.0, :y=>2.0}")),
    ("cubic_bezier", f"{G}.cubic_bezier(0.5, 0, 0, 1, 1)", ok("0.5")),
    ("intersects_with_an_s", f"{R10}.intersects_rect?({R10})", re.compile(r"!! RuntimeError: .*deprecated")),
    ("args_members", "[$args.geometry == ZIF::Geometry, $geometry == ZIF::Geometry, $args.easing == ZIF::Easing, $layout.equal?($args.layout)]",
     ok("[true, true, true, true]")),
    # Mended core helpers.
    ("hash_w_missing", "{x: 1}.w", ok("nil")),
    ("float_signs", "[1.5.pos?, -1.5.neg?, 0.0.pos?, 2.5.neg?]", ok("[true, true, false, false]")),
]

L = "$args.layout"
LAYOUT = [
    ("cell_0_0", f"{L}.rect(row: 0, col: 0)", ok("{:x=>20, :y=>617, :w=>48, :h=>48, :center_x=>44, :center_y=>641, :center=>{:x=>44, :y=>641}}")),
    ("two_wide", f"{L}.rect(row: 0, col: 0, w: 2)[:w]", ok("100")),
    ("row_gutter", f"{L}.rect(row: 0, col: 0, include_row_gutter: true).values_at(:x, :w)", ok("[16, 56]")),
    ("max_width", f"{L}.rect(row: 0, col: 0, w: 3, max_width: 2)[:w]", ok("100")),
    ("merged_options", f"{L}.rect({{row: 1}}, {{col: 1, dx: 5, merge: {{tag: 1}}}}).values_at(:x, :y, :tag)", ok("[77, 565, 1]")),
    ("from_bottom_and_right", f"[{L}.rect(row_from_bottom: 0)[:y], {L}.rect(row: 11)[:y], {L}.rect(col_from_right: 0)[:x]]", ok("[45, 45, 1216]")),
    ("col_row", f"[{L}.col(1), {L}.row(1), {L}.row_from_bottom(1), {L}.row(11), {L}.col_from_right(0)]", ok("[72, 617, 97, 97, 1216]")),
    ("row_from_bottom_0_inside", f"{L}.row_from_bottom(0)", ok("97")),
    ("cell_sizes", f"[{L}.w(2), {L}.h(3), {L}.row_count, {L}.col_count, {L}.row_max_index, {L}.col_max_index]",
     ok("[100, 152, 12, 24, 11, 23]")),
    ("control_rect", f"{L}.control_rect", ok("{:x=>20, :y=>52, :w=>1240, :h=>616}")),
    ("logical_rect", f"{L}.logical_rect", ok("{:x=>0, :y=>0, :w=>1280, :h=>720}")),
    ("fonts", f"[{L}.font_px_to_pt(24), ({L}.font_size_cell - 36.00009).abs < 0.0001, ({L}.font_size_med - {L}.font_size_cell * 0.7).abs < 1e-9]",
     ok("[18, true, true]")),
    ("point", f"{L}.point(row: 0, col: 0, col_anchor: 0.5, row_anchor: 0.5).values_at(:x, :y)", ok("[44.0, 641.0]")),
    ("rect_group", f"{L}.rect_group(row: 1, col: 2, dcol: 1, group: [{{text: 'a'}}, {{text: 'b'}}]).map {{ |r| [r[:x], r[:y], r[:text]] }}",
     ok('[[124, 617, "a"], [176, 617, "b"]]')),
    ("rect_group_label_alignment", f"{L}.rect_group(row: 0, col: 0, w: 2, h: 1, group: [{{text: 'a', alignment_enum: 1}}, {{text: 'b', alignment_enum: 2}}]).map {{ |r| r[:x] }}",
     ok("[70.0, 120]")),
    ("row_offset", f"{L}.calc_row_offset(count: 4, h: 2)", ok("2.0")),
    ("rect_center", f"{L}.rect_center({{w: 100, h: 50}}, {{x: 10, y: 10, w: 20, h: 10}})", ok("{:x=>-30.0, :y=>-10.0, :w=>100, :h=>50}")),
    ("portrait", "p = ZIF::Layout.new(720, 1280, 9, 16, :portrait); [p.rect(row: 0, col: 0).values_at(:x, :y), p.row_count, p.col_count, p.control_rect]",
     ok("[[52, 1209], 24, 12, {:x=>52, :y=>20, :w=>616, :h=>1240}]")),
    ("serialize", f"{L}.serialize", ok("{:w=>1280, :h=>720, :ratio_w=>16, :ratio_h=>9, :orientation=>:landscape, :gutter_left=>20, "
                                       ":gutter_right=>20, :gutter_top=>52, :gutter_bottom=>52, :cell_size=>48, :gutter=>4}")),
    ("debug_cells", f"d = {L}.debug_primitives; [d.length, d[0].length, d[1][2][1][:text], d[1][2][0][:primitive_marker]]",
     ok('[24, 12, "2,1", :border]')),
]

E = "ZIF::Easing"
EASING = [
    ("identity_half", f"{E}.ease(0, 30, 60, :identity)", ok("0.5")),
    ("identity_after", f"{E}.ease(0, 90, 60, :identity)", ok("1.0")),
    ("identity_before", f"{E}.ease(0, -10, 60, :identity)", ok("0.0")),
    ("no_definition", f"{E}.ease(0, 15, 60)", ok("0.25")),
    ("quad", f"{E}.ease(0, 30, 60, :quad)", ok("0.25")),
    ("smooth_stop_quad", f"{E}.ease(0, 30, 60, :smooth_stop_quad)", ok("0.75")),
    ("quart_is_five_factors", f"{E}.ease(0, 30, 60, :quart)", ok("0.03125")),
    ("quint_is_six_factors", f"{E}.ease(0, 30, 60, :quint)", ok("0.015625")),
    ("chain", f"{E}.ease(0, 30, 60, :flip, :quad)", ok("0.25")),
    ("nested_chain", f"{E}.ease(0, 15, 60, [[:flip], :smooth_start_cube])", ok("0.421875")),
    ("proc_clamped", f"{E}.ease(0, 30, 60, ->(x, start, duration) {{ 2 }})", ok("1")),
    ("proc_arguments", f"{E}.ease(5, 35, 60, ->(x, start, duration) {{ start + duration == 65 ? x : 0 }})", ok("0.5")),
    ("unknown_name", f"{E}.ease(0, 30, 60, :bogus)", re.compile(r"!! NoMethodError: ")),
    ("not_a_definition", f"{E}.ease(0, 30, 60, 5)",
     err("RuntimeError", "* ERROR:\nI don't know how to execute easing function with definition 5.\n\n")),
    ("duration_0", f"[{E}.ease(10, 10, 0), {E}.ease(10, 11, 0), {E}.ease(10, 9, 0), {E}.ease(10, 10, 0, :flip)]",
     ok("[1.0, 1.0, 0.0, 0.0]")),
    ("spline_half", f"{E}.ease_spline(0, 30, 60, [[0, 0, 1, 1]])", ok("0.5")),
    ("spline_end", f"[{E}.ease_spline(0, 60, 60, [[0, 0, 1, 1]]), {E}.ease_spline(0, 90, 60, [[0, 0, 1, 1]])]", ok("[1, 1]")),
    ("spline_segments", f"s = [[0, 0, 0, 0], [1, 1, 1, 1]]; [{E}.ease_spline(0, 15, 60, s), {E}.ease_spline(0, 45, 60, s)]", ok("[0.0, 1.0]")),
    ("spline_before_start", f"[{E}.ease_spline(0, -90, 60, [[0, 0, 1, 1], [1, 1, 2, 2]]), {E}.ease_spline(0, -1, 60, [[0.25, 0, 1, 1]])]",
     ok("[0, 0.25]")),
    ("spline_duration_0", f"[{E}.ease_spline(10, 10, 0, [[0, 0, 1, 1]]), {E}.ease_spline(10, 5, 0, [[0, 0, 1, 1]])]", ok("[1, 0]")),
    ("initial_final", f"[{E}.initial_value(:flip), {E}.final_value(:flip), {E}.initial_value, {E}.final_value(:quad)]", ok("[1, 0.0, 0, 1.0]")),
    ("numeric_helpers", "[0.ease_extended(30, 60, 0, 1, :identity), 0.ease_spline_extended(30, 60, [[0, 0, 1, 1]]), "
                        "(Kernel.tick_count - 30).ease(60), (Kernel.tick_count + 10).ease_spline(60, [[0, 0, 1, 1]])]",
     ok("[0.5, 0.5, 0.5, 0]")),
]


class GeometryLayoutEasing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cases = [(label, expr) for label, expr, _ in GEOMETRY + LAYOUT + EASING]
        cls.result, cls.ws = run_game({"app/main.rb": FIXTURES + cases_game(cases)})

    @classmethod
    def tearDownClass(cls):
        cls.ws.cleanup()

    def test_geometry(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr[-2000:])
        check_cases(self, self.result.stdout, GEOMETRY)

    def test_layout_grid(self):
        check_cases(self, self.result.stdout, LAYOUT)

    def test_easing(self):
        check_cases(self, self.result.stdout, EASING)


if __name__ == "__main__":
    unittest.main()
