"""How the script library turns what a game pushes into the outputs into drawing
calls: array marking and positional fields, the class macros, the drawing routines
with their defaults (recorded by swapping the runtime's native drawing object for a
recorder), the grid's coordinate systems, and the errors a malformed primitive gives."""

import re
import unittest

from qzv import run_game
from script_cases import cases_game, check_cases, err, ok, rb


def err_around(cls, *parts):
    """An exception whose message starts with the first text and holds the others in order."""
    inner = ".*".join(re.escape(rb(part)[1:-1]) for part in parts)
    return re.compile(rf'!! {cls}: "{inner}.*"$')


def ambiguous(array, method, hierarchy_head, extra_kinds=()):
    kinds = ["solid", "label", "sprite", "line", "border", *extra_kinds]
    return err_around("RuntimeError", f"* ERROR:\nThe invocation of :{method} is ambiguous on {array} {hierarchy_head}",
                      "BasicObject].\n\nYou need first tell me what kind of primitive you're trying to create:\n\n"
                      + "".join(f"self.{kind}.{method}\n" for kind in kinds))


def triangle(method):
    return err_around("RuntimeError", f"* ERROR: ~Array#{method}~ is not supported, use a ~Hash~.\n"
                                      "~Arrays~ do not support the ability to be interacted with as if it were "
                                      "a triangle. Use a ~Hash~ instead.\n")


def frozen(array, method, mark):
    return err("RuntimeError",
               f"* ERROR:\nThe primitive function ~{method}~ was invoked on array {array}, which\n"
               f"required the invocation of ~{mark}~ (this function dynamically\n"
               f"adds the ~{method}~ helper function). This invocation failed because\n"
               "the array is frozen (at some point before this exception, ~Array#freeze~\n"
               "was invoked on this ~Array~ instance).\n\nHere's how you can resolve this issue:\n\n"
               f"- Call ~{mark}~ before freezing the array.\n\nOR\n\n"
               "- Convert the array to a ~Hash~ (primitive functions are not dynamically\n"
               "  added to ~Hash~ and can safely be frozen).\n")


def cannot_add(array, advice, shown):
    lines = "".join(f"{shown}.{kind}\n" for kind in ["solid", "label", "sprite", "line", "border"])
    return err("RuntimeError", f"* ERROR:\nCannot add {array} to outputs.(primitives|debug|reserved).\n\n{advice}{lines}")


def unknown(obj, cls):
    return err("RuntimeError", f"* ERROR:\n{obj}\n\nI don't know how to use the above {cls} with SDL's FFI. Please\n"
                               "add a method on the object called ~primitive_marker~ that\nreturns :solid, :sprite, "
                               ":label, :line, or :border. If the object\nis a Hash, please add "
                               "{ primitive_marker: :PRIMITIVE_SYMBOL } to the Hash.\n\n")


ARRAY_HIERARCHY = "[Array, ZIF::Primitive::ConversionCapabilities"
AUTO_GUESS = ("Auto-guessing the primitive has been deprecated. You need to mark {} explicitly as a primitive. "
              "To do so, do one of the following:\n\n")
SYMBOL_MARKER = ("The symbol marker has been deprecated. You need to remove the symbol and instead do the "
                 "following:\n\n")
NOT_SIZEABLE = "* ERROR:\nIt doesn't look like this label is structured in such a way that allows for text_size.\n\n"
LABEL_CONTRACT_HEAD = "* :label (if :primitive_marker returns :label)\n** :x, :y, :text\n** :size_enum\ndefault: 0\n"
SOLID_CONTRACT = ("* :solid, :border (if :primitive_marker returns :solid or :border)\n"
                  "** :x, :y, :w, :h, :r, :g, :b, :a\n* :solid\n** :x2, :y2, :x3, :y3\ndefault: nil\n"
                  "note: these properties are needed for rendering a solid within the bounds of a triangle,\n"
                  "      and are consulted if :w and :h are nil\n")
COLLECT_HEAD = ("* ERROR:\nArray#sprites\nFailed to convert [[0, 0, \"t\"]] to a primitive.\n\n"
                "A primitive must respond to :primitive_marker, and then subsequently\n"
                "respond to  ALL the methods required for that specific marker:\n\n* :sprite")
RENDER_HEAD = ("for rendering ({}).\n\nA primitive must respond to :primitive_marker, and then subsequently\n"
               "respond to ALL the methods required for that specific marker:\n\n")

# Classes the cases use, defined at the top of the game's main file.
FIXTURES = """
# Stands in for the native drawing object: remembers every call with its arguments.
class QzvRecorder
  attr_reader :calls

  def initialize
    @calls = []
  end

  %i[draw_solid_3 draw_border_3 draw_sprite_5 draw_sprite_hash draw_label_5 draw_line_2 draw_triangle
     draw_screenshot set_grid draw_vr_solid draw_vr_sprite draw_vr_label draw_vr_line draw_vr_border
     draw_vr_triangle].each do |name|
    define_method(name) { |*args| @calls << [name, *args]; nil }
  end
end

def qzv_calls
  recorder = QzvRecorder.new
  saved = $zif.ffi_draw
  $zif.instance_variable_set(:@ffi_draw, recorder)
  yield
  recorder.calls
ensure
  $zif.instance_variable_set(:@ffi_draw, saved)
end

class QzvBox
  attr_accessor :x, :y, :w, :h, :r, :g, :b, :a
  def initialize(x, y, w, h, r, g, b, a)
    @x, @y, @w, @h, @r, @g, @b, @a = x, y, w, h, r, g, b, a
  end
end

class QzvRectOnly
  attr_accessor :x, :y, :w, :h
  def initialize(x, y, w, h)
    @x, @y, @w, @h = x, y, w, h
  end
end

class QzvSprite
  attr_sprite
end

class QzvLater; end

class QzvLine
  attr_line
end

class QzvLabel
  attr_label
end

class QzvEdges
  attr_accessor :x, :y, :w, :h
  attr_rect
end

class QzvGame
  attr_zif
end

class QzvSelfDrawn
  def draw_override(ffi)
    ffi.draw_solid_3(7, 7, 1, 1, 255, 0, 0, 255, 1, 0, 0)
  end
  def x; raise "fields are not read"; end
  def primitive_marker; :solid; end
end

class QzvCircle
  def primitive_marker; :circle; end
  def to_s; "circle"; end
end

class QzvBadText
  def to_s; raise "no text here"; end
  def inspect; "bad"; end
end
"""

SPRITE_ACCESSORS = ("x y w h path angle a r g b tile_x tile_y tile_w tile_h flip_horizontally flip_vertically "
                    "angle_anchor_x angle_anchor_y id angle_x angle_y z source_x source_y source_w source_h "
                    "blendmode_enum source_x2 source_y2 source_x3 source_y3 x2 y2 x3 y3 anchor_x anchor_y")
LABEL_ACCESSORS = ("x y z text size_enum alignment_enum vertical_alignment_enum r g b a font blendmode_enum "
                   "anchor_x anchor_y size_px")

MARKING = [
    # Marking gives one array its kind; the kinds the marks name.
    ("markers_by_mark", "%i[mark_as_common! mark_as_point! mark_as_rect! mark_as_solid! mark_as_border! "
                        "mark_as_line! mark_as_label! mark_as_sprite! mark_as_triangle!]"
                        ".map { |m| [1, 2, 3, 4].send(m).primitive_marker }",
     ok("[:pending, :pending, :pending, :solid, :border, :line, :label, :sprite, :triangle]")),
    ("mark_returns_self", "a = [1, 2]; [a.mark_as_point!.equal?(a), a.solid.equal?(a)]", ok("[true, true]")),
    ("only_that_array", "[1, 2].solid; [[1, 2].primitive_marker, [1, 2].respond_to?(:blendmode_enum)]",
     ok("[nil, false]")),
    ("modules_in_lookup_order", "(([1, 2].mark_as_line!).singleton_class.ancestors - Array.ancestors)[1..-1]",
     ok("[ZIF::Primitive::Color, ZIF::Primitive::Line, ZIF::Primitive::Point, ZIF::Primitive::Common]")),
    ("solid_of_two_pairs_is_flat", "a = [[10, 20], [30, 40]]; a.mark_as_solid!; [a, a.w, a.h]",
     ok("[[10, 20, 30, 40], 30, 40]")),
    ("present_module_not_added_again", 'a = [0, 0, "t"]; a.sprite; a.label; a.sprite; a.primitive_marker',
     ok(":label")),
    ("assert_marked", "a = [1, 2, 3, 4].border; a.mark_assert!.equal?(a)", ok("true")),
    ("assert_unmarked", "[1, 2, 3].mark_assert!",
     cannot_add("[1, 2, 3]", AUTO_GUESS.format("[1, 2, 3]"), "[1, 2, 3]")),
    ("assert_pending", "[1, 2].mark_as_point!.mark_assert!", cannot_add("[1, 2]", AUTO_GUESS.format("[1, 2]"), "[1, 2]")),
    ("assert_symbol_marker", "[:solid, 1, 2].mark_assert!", cannot_add("[:solid, 1, 2]", SYMBOL_MARKER, "[1, 2]")),
    ("assert_symbol_marker_search", "[:label, 1].mark_assert! rescue nil; $zif.console.command_history.last",
     ok(rb('$zif.grep_source(":label")'))),
    ("generic_collection_asserts", "args.outputs.primitives << [5, 6, 7]",
     cannot_add("[5, 6, 7]", AUTO_GUESS.format("[5, 6, 7]"), "[5, 6, 7]")),
    ("generic_collection_takes_marked", "o = args.outputs.primitives; o << [5, 6, 7, 8].border; n = o.length; o.clear; n",
     ok("1")),
    ("frozen_convenience", "[1, 2].freeze.x", frozen("[1, 2]", "x", "mark_as_point!")),
    ("frozen_sprite_field", '[0, 0, 1, 1, "p"].freeze.path', frozen('[0, 0, 1, 1, "p"]', "path", "mark_as_sprite!")),
    ("frozen_mark", "[1, 2, 3, 4].freeze.mark_as_solid!", frozen("[1, 2, 3, 4]", "mark_as_solid!", "mark_as_solid!")),
    ("frozen_after_marking_reads", "a = [1, 2, 3, 4].solid.freeze; [a.x, a.w, a.right]", ok("[1, 3, 4]")),

    # The conveniences mark what their name implies, then answer.
    ("convenience_marks", "%i[x y x1 y1 point w h width height rect left right top bottom w_half h_half path angle text]"
                          '.map { |m| a = [1, 2, 3, 4, "p"]; a.send(m); [a.primitive_marker, a.is_a?(ZIF::Primitive::Rect)] }'
                          ".uniq",
     ok("[[:pending, false], [:pending, true], [:sprite, true], [:label, false]]")),
    ("point_answers_itself", "a = [3, 4]; [a.point.equal?(a), a.x1, a.y1]", ok("[true, 3, 4]")),
    ("point_writers", "a = [3, 4]; a.x = 5; a.y1 = 6; a", ok("[5, 6]")),
    ("z_and_angles_are_zero", "a = [1, 2]; a.z = 9; a.angle_x = 9; [a, a.z, a.angle_x, a.angle_y, a.primitive_marker]",
     ok("[[1, 2], 0, 0, 0, nil]")),
    ("triangle_x2", "[1, 2].x2", triangle("x2")),
    ("triangle_y3_writer", "[1, 2].y3 = 4", triangle("y3=")),
    ("triangle_source_x3", "[1, 2].source_x3", triangle("source_x3")),
    ("ambiguous_a", "[1, 2].a", ambiguous("[1, 2]", "a", ARRAY_HIERARCHY)),
    ("ambiguous_frozen", "[1, 2].freeze.a", ambiguous("[1, 2]", "a", ARRAY_HIERARCHY)),
    ("ambiguous_a_writer", "[1, 2].a = 5", ambiguous("[1, 2]", "a=", ARRAY_HIERARCHY)),
    ("ambiguous_to_hash", "[1, 2].to_hash", ambiguous("[1, 2]", "to_hash", ARRAY_HIERARCHY, ("rect", "point"))),
    ("ambiguous_associate", "[1, 2].associate", ambiguous("[1, 2]", "associate", ARRAY_HIERARCHY)),
    ("ambiguous_on_pending", "[1, 2].mark_as_common!.a",
     ambiguous("[1, 2]", "a", "[ZIF::Primitive::Common, Array, ZIF::Primitive::ConversionCapabilities")),
    ("associate_marked", "[1, 2, 3, 4].border.associate(a: 7)",
     ok("{:x=>1, :y=>2, :w=>3, :h=>4, :r=>nil, :g=>nil, :b=>nil, :a=>7, :blendmode_enum=>nil, :anchor_x=>nil, "
        ":anchor_y=>nil, :z=>0, :primitive_marker=>:border}")),
]

FIELDS = [
    # Solids and borders: rect, then colour, blend mode and anchors.
    ("solid_fields", "a = [1, 2, 3, 4, 5, 6, 7, 8, 9, 0.5, 1].solid; "
                     "[a.x, a.y, a.w, a.h, a.r, a.g, a.b, a.a, a.blendmode_enum, a.anchor_x, a.anchor_y]",
     ok("[1, 2, 3, 4, 5, 6, 7, 8, 9, 0.5, 1]")),
    ("solid_missing_size", "a = [1, 2].solid; [a.w, a.h, a.r, a.a]", ok("[0, 0, nil, nil]")),
    ("colour_of_sprite_like_array", 'a = [0, 0, 10, 10, "p.png", 1, 2, 3].border; [a.r, a.g, a.b, a.a]',
     ok("[0, 0, 0, 255]")),
    ("colour_writers", "a = [0, 0, 1, 1].solid; a.r = 1; a.a = 4; a", ok("[0, 0, 1, 1, 1, nil, nil, 4]")),
    # Sprites: alpha before red, green and blue.
    ("sprite_five", 'a = [0, 0, 10, 10, "p.png"].sprite; [a.path, a.angle, a.a, a.r, a.flip_horizontally]',
     ok('["p.png", nil, nil, nil, nil]')),
    ("sprite_alpha_before_red", 'a = [0, 0, 10, 10, "p.png", 45, 128, 1, 2, 3].sprite; [a.angle, a.a, a.r, a.g, a.b]',
     ok("[45, 128, 1, 2, 3]")),
    ("sprite_order", 'a = (0..24).to_a; a[4] = "p"; a.sprite; '
                     "h = a.to_hash; [h.keys.length, h.values.first(25) == a, h[:tile_w], h[:flip_vertically], "
                     "h[:source_h], h[:blendmode_enum], h[:anchor_y]]",
     ok("[27, true, 12, 15, 21, 22, 24]")),
    ("sprite_angles_zero", 'a = [0, 0, 1, 1, "p"].sprite; [a.angle_x, a.angle_y, a.z]', ok("[0, 0, 0]")),
    ("sprite_writers", 'a = [0, 0, 1, 1, "p"].sprite; a.a = 9; a.path = "q"; a', ok('[0, 0, 1, 1, "q", nil, 9]')),
    ("sprite_rect_edges", 'a = [1, 2, 3, 4, "p"].sprite; [a.right, a.x2, a.top, a.y2]', ok("[4, 4, 6, 6]")),
    # Labels: the short form (3, 6, 7 elements) has no size or alignment.
    ("label_three", 'l = [1, 2, "t"].label; [l.text, l.size_enum, l.alignment_enum, l.r, l.a, l.font]',
     ok('["t", 0, 0, nil, nil, nil]')),
    ("label_six", 'l = [1, 2, "t", 3, 4, 5].label; [l.r, l.g, l.b, l.a, l.size_enum]', ok("[3, 4, 5, nil, 0]")),
    ("label_seven", 'l = [1, 2, "t", 3, 4, 5, 6].label; [l.r, l.a, l.alignment_enum]', ok("[3, 6, 0]")),
    ("label_four", 'l = [1, 2, "t", 5].label; [l.size_enum, l.alignment_enum, l.r]', ok("[5, nil, nil]")),
    ("label_five", 'l = [1, 2, "t", 5, 1].label; [l.size_enum, l.alignment_enum]', ok("[5, 1]")),
    ("label_eight", 'l = [1, 2, "t", 1, 2, 5, 6, 7].label; [l.size_enum, l.alignment_enum, l.r, l.g, l.b, l.a]',
     ok("[1, 2, 5, 6, 7, nil]")),
    ("label_long", 'l = [1, 2, "t", 1, 1, 10, 20, 30, 40, "f.ttf", 0, 2, 0.5, 1].label; '
                   "[l.a, l.font, l.vertical_alignment_enum, l.blendmode_enum, l.anchor_x, l.anchor_y]",
     ok('[40, "f.ttf", 0, 2, 0.5, 1]')),
    ("label_no_w", '[1, 2, "t"].label.w', err("RuntimeError", "Labels do not support :w.")),
    ("label_no_h", '[1, 2, "t", 0, 0].label.h', err("RuntimeError", "Labels do not support :h.")),
    ("label_short_size", '[1, 2, "t"].label.size_enum = 3', err("RuntimeError", NOT_SIZEABLE)),
    ("label_short_alignment", '[1, 2, "t", 1, 2, 3].label.alignment_enum = 1', err("RuntimeError", NOT_SIZEABLE)),
    ("label_short_font", '[1, 2, "t"].label.font = "f.ttf"',
     err("RuntimeError", "* ERROR:\nIt doesn't look like this label is structured in such a way that allows for font.\n\n")),
    ("label_three_colour_writer", 'l = [1, 2, "t"].label; l.r = 9; [l, l.r, l.size_enum]',
     ok('[[1, 2, "t", 9, nil, nil, nil], 9, 0]')),
    ("label_four_colour_writer", 'l = [1, 2, "t", 3].label; l.r = 9; [l, l.r, l.size_enum]',
     ok('[[1, 2, "t", 3, nil, 9, nil, nil], 9, 3]')),
    ("label_long_writers", 'l = [1, 2, "t", 0, 0].label; l.size_enum = 3; l.text = "u"; l', ok('[1, 2, "u", 3, 0]')),
    ("label_short_colour_writer", 'l = [1, 2, "t", 1, 2, 3].label; l.g = 9; l', ok('[1, 2, "t", 1, 9, 3]')),
    # Lines: the end point is given; no extent.
    ("line_fields", "l = [1, 2, 3, 4, 5, 6, 7, 8, 9].line; [l.x2, l.y2, l.r, l.a, l.blendmode_enum, l.w, l.h]",
     ok("[3, 4, 5, 8, 9, nil, nil]")),
    # Rects.
    ("rect_edges", "r = [10, 20, 30].mark_as_rect!; [r.w, r.h, r.left, r.right, r.bottom, r.top, r.x2, r.y2, "
                   "r.w_half, r.h_half, r.width, r.height_half]",
     ok("[30, 0, 10, 40, 20, 20, 40, 20, 15.0, 0.0, 30, 0.0]")),
    ("rect_is_new", "a = [1, 2, 3, 4, :z]; r = a.rect; [r, r.equal?(a), r.primitive_marker, a.primitive_marker]",
     ok("[[1, 2, 3, 4], false, :pending, :pending]")),
    ("rect_size_writers", "a = [1, 2]; a.w = 5; [a, a.h]", ok("[[1, 2, 5], 0]")),
    ("shift_keeps_kind", "a = [1, 2, 3, 4, 5, 6, 7, 8].solid; b = a.shift_rect(10, 20); [b, a, b.primitive_marker, b.r]",
     ok("[[11, 22, 3, 4, 5, 6, 7, 8], [1, 2, 3, 4, 5, 6, 7, 8], :solid, 5]")),
    ("shift_directions", "a = [0, 0, 10, 10]; [a.rect_shift_right(1), a.rect_shift_left(1), a.rect_shift_up(1), "
                         "a.rect_shift_down(1), a.rect_shift(2, 3)]",
     ok("[[1, 0, 10, 10], [-1, 0, 10, 10], [0, 1, 10, 10], [0, -1, 10, 10], [2, 3, 10, 10]]")),
    ("center_inside_rect", "[0, 0, 10, 20].center_inside_rect([100, 100, 50, 50])", ok("[120.0, 115.0, 10, 20]")),
    ("anchor_rect", "[10, 10, 20, 40].anchor_rect(0.5, 0.5)", ok("[0.0, -10.0, 20, 40]")),
    # Hash forms of each kind: table order, then z and the marker.
    ("to_hash_solid", "[1, 2, 3, 4, 5, 6, 7, 8].solid.to_hash",
     ok("{:x=>1, :y=>2, :w=>3, :h=>4, :r=>5, :g=>6, :b=>7, :a=>8, :blendmode_enum=>nil, :anchor_x=>nil, "
        ":anchor_y=>nil, :z=>0, :primitive_marker=>:solid}")),
    ("to_hash_label", '[1, 2, "t", 3, 4, 5].label.to_hash',
     ok('{:x=>1, :y=>2, :text=>"t", :size_enum=>0, :alignment_enum=>0, :r=>3, :g=>4, :b=>5, :a=>nil, :font=>nil, '
        ":vertical_alignment_enum=>nil, :blendmode_enum=>nil, :anchor_x=>nil, :anchor_y=>nil, :z=>0, "
        ":primitive_marker=>:label}")),
    ("to_hash_line", "[1, 2, 3, 4, 255].line.to_hash",
     ok("{:x=>1, :y=>2, :x2=>3, :y2=>4, :r=>255, :g=>nil, :b=>nil, :a=>nil, :blendmode_enum=>nil, :z=>0, "
        ":primitive_marker=>:line}")),
    ("to_hash_point_rect", "[[1, 2].point.to_hash, [1, 2, 3].mark_as_rect!.to_hash]",
     ok("[{:x=>1, :y=>2, :z=>0}, {:x=>1, :y=>2, :w=>3, :h=>0, :z=>0}]")),
    ("merge_stays_kind", "[1, 2, 3, 4].solid.merge(r: 255, primitive_marker: :border).values_at(:r, :primitive_marker)",
     ok("[255, :solid]")),
]

COLLECTING = [
    ("sprites_marks_each", '[[0, 0, 1, 1, "a"], [2, 2, 1, 1, "b"]].sprites.map(&:primitive_marker)',
     ok("[:sprite, :sprite]")),
    ("pairs_are_separate_primitives", "s = [[[1, 2], [3, 4]]].solids; [s, s.map(&:primitive_marker)]",
     ok("[[[1, 2], [3, 4]], [:solid, :solid]]")),
    ("skips_nothing_values_and_empty", "[nil, 5, [], [[1, 2, 3, 4]]].solids", ok("[[1, 2, 3, 4]]")),
    ("colour_second_is_one_primitive", "s = [[[10, 20, 30, 40], [255, 0, 0]]].solids; [s, s[0].r]",
     ok("[[[10, 20, 30, 40, 255, 0, 0]], 255]")),
    ("marked_list_added_whole", "a = [1, 2, 3, 4].solid; b = [5, 6, 7, 8].solid; [[a, b]].solids.length", ok("2")),
    ("resolved_kept", "[{x: 1, y: 2, w: 3, h: 4}].solids", ok("[{:x=>1, :y=>2, :w=>3, :h=>4}]")),
    ("other_kind_fails", 'l = [0, 0, "t"]; l.sprite; l.label; [[l]].sprites',
     err_around("RuntimeError", COLLECT_HEAD, "\n\nPrimitive conversion failed.\n\n")),
]

DRAWING = [
    ("solid_hash", "qzv_calls { $zif.draw_solid({x: 1, y: 2, w: 3, h: 4, r: 5, g: 6, b: 7, a: 8}) }",
     ok("[[:draw_solid_3, 1, 2, 3, 4, 5, 6, 7, 8, 1, nil, nil]]")),
    ("solid_triangle", "qzv_calls { $zif.draw_solid({x: 0, y: 0, x2: 10, y2: 0, x3: 5, y3: 10, r: 255, blendmode_enum: 2}) }",
     ok("[[:draw_triangle, 0, 0, 10, 0, 5, 10, 255, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, 2]]")),
    ("solid_array", "qzv_calls { $zif.draw_solid([1, 2, 3, 4, 5, 6, 7, 8, 0, 0.5, 0.5].solid) }",
     ok("[[:draw_solid_3, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0.5, 0.5]]")),
    ("solid_array_sprite_like", 'qzv_calls { $zif.draw_solid([0, 0, 10, 10, "p.png"].solid) }',
     ok("[[:draw_solid_3, 0, 0, 10, 10, 0, 0, 0, 255, 1, nil, nil]]")),
    ("solid_object_anchors_default", "qzv_calls { $zif.draw_solid(QzvBox.new(1, 2, 3, 4, 5, 6, 7, 8)) }",
     ok("[[:draw_solid_3, 1, 2, 3, 4, 5, 6, 7, 8, 1, 0, 0]]")),
    ("solid_open_entity", "e = args.state.new_entity(:box, x: 1, y: 2, w: 3, h: 4, r: 9); qzv_calls { $zif.draw_solid(e) }",
     ok("[[:draw_solid_3, 1, 2, 3, 4, 9, nil, nil, nil, 1, nil, nil]]")),
    ("solid_without_colour_fails", "$zif.draw_solid(QzvRectOnly.new(1, 2, 3, 4))",
     err_around("RuntimeError", "* ERROR:\nFailed to convert #<QzvRectOnly", RENDER_HEAD.format("solid"),
                SOLID_CONTRACT + "\n")),
    ("border_object", "qzv_calls { $zif.draw_border(QzvBox.new(1, 2, 3, 4, 5, 6, 7, 8)) }",
     ok("[[:draw_border_3, 1, 2, 3, 4, 5, 6, 7, 8, 1, 0, 0]]")),
    ("border_array", "qzv_calls { $zif.draw_border([1, 2, 3, 4, 5, 6, 7, 8, 3].border) }",
     ok("[[:draw_border_3, 1, 2, 3, 4, 5, 6, 7, 8, 3, nil, nil]]")),
    ("sprite_array", 'qzv_calls { $zif.draw_sprite([0, 0, 10, 10, "p.png"].sprite) }',
     ok('[[:draw_sprite_5, 0, 0, 10, 10, "p.png", nil, nil, nil, nil, nil, nil, nil, nil, nil, false, false, '
        "nil, nil, nil, nil, nil, nil, 1, nil, nil]]")),
    ("sprite_array_alpha", 'qzv_calls { $zif.draw_sprite([0, 0, 10, 10, :pixel, 90, 128, 1, 2, 3].sprite) }',
     ok('[[:draw_sprite_5, 0, 0, 10, 10, "pixel", 90, 128, 1, 2, 3, nil, nil, nil, nil, false, false, '
        "nil, nil, nil, nil, nil, nil, 1, nil, nil]]")),
    ("sprite_hash", 'h = {x: 1, y: 2, w: 3, h: 4, path: "p.png"}; c = qzv_calls { $zif.draw_sprite(h) }; '
                    "[c.length, c[0][0], c[0][1].equal?(h)]",
     ok("[1, :draw_sprite_hash, true]")),
    ("sprite_triangle", "qzv_calls { $zif.draw_sprite({x: 0, y: 0, x2: 10, y2: 0, x3: 5, y3: 10, source_x3: 4}) }",
     ok('[[:draw_triangle, 0, 0, 10, 0, 5, 10, 255, 255, 255, 255, "pixel", nil, nil, nil, nil, 4, nil, 1]]')),
    ("sprite_object", 's = QzvSprite.new; s.x = 1; s.y = 2; s.w = 3; s.h = 4; s.flip_horizontally = 1; '
                      "s.anchor_x = 0.5; s.blendmode_enum = 0; qzv_calls { $zif.draw_sprite(s) }",
     ok('[[:draw_sprite_5, 1, 2, 3, 4, "pixel", nil, nil, nil, nil, nil, nil, nil, nil, nil, true, false, '
        "nil, nil, nil, nil, nil, nil, 0, 0.5, nil]]")),
    ("label_short", 'qzv_calls { $zif.draw_label([1, 2, "t"].label) }',
     ok('[[:draw_label_5, 1, 2, "t", 0, 0, nil, nil, nil, nil, nil, 2, 1, nil, nil, nil]]')),
    ("draw_label_eight", 'qzv_calls { $zif.draw_label([1, 2, "t", 1, 2, 5, 6, 7].label) }',
     ok('[[:draw_label_5, 1, 2, "t", 1, 2, 5, 6, 7, nil, nil, 2, 1, nil, nil, nil]]')),
    ("draw_label_long", 'qzv_calls { $zif.draw_label([1, 2, "t", 1, 1, 10, 20, 30, 40, "f.ttf", 0, 2, 0.5, 1].label) }',
     ok('[[:draw_label_5, 1, 2, "t", 1, 1, 10, 20, 30, 40, "f.ttf", 0, 2, nil, 0.5, 1]]')),
    ("label_text_as_text", "qzv_calls { $zif.draw_label([1, 2, 42].label) }",
     ok('[[:draw_label_5, 1, 2, "42", 0, 0, nil, nil, nil, nil, nil, 2, 1, nil, nil, nil]]')),
    ("label_hash", 'qzv_calls { $zif.draw_label({x: 1, y: 2, text: "t", size_px: 20, anchor_x: 0.5}) }',
     ok('[[:draw_label_5, 1, 2, "t", nil, nil, nil, nil, nil, nil, nil, 2, 1, 20, 0.5, nil]]')),
    ("label_object", 'l = QzvLabel.new; l.x = 1; l.y = 2; l.text = "t"; l.vertical_alignment_enum = 0; '
                     "qzv_calls { $zif.draw_label(l) }",
     ok('[[:draw_label_5, 1, 2, "t", nil, nil, nil, nil, nil, nil, nil, 0, 1, nil, nil, nil]]')),
    ("label_failure_names_contract", "$zif.draw_label([1, 2, QzvBadText.new].label)",
     err_around("RuntimeError", "* ERROR:\nFailed to convert [1, 2, bad] " + RENDER_HEAD.format("label")
                + LABEL_CONTRACT_HEAD, "\nno text here\n")),
    ("line_array", "qzv_calls { $zif.draw_line([1, 2, 3, 4].line) }",
     ok("[[:draw_line_2, 1, 2, 3, 4, nil, nil, nil, nil, 1]]")),
    ("line_extent_zero_counts_one", "qzv_calls { $zif.draw_line({x: 5, y: 5, w: 0, h: 10, a: 0}) }",
     ok("[[:draw_line_2, 5, 5, 5, 14, nil, nil, nil, 0, 1]]")),
    ("line_point", "qzv_calls { $zif.draw_line([5, 6].line) }", ok("[[:draw_line_2, 5, 6, 5, 6, nil, nil, nil, nil, 1]]")),
    ("line_object", "l = QzvLine.new; l.x = 1; l.y = 1; l.w = 4; l.h = 2; l.r = 9; qzv_calls { $zif.draw_line(l) }",
     ok("[[:draw_line_2, 1, 1, 4, 2, 9, nil, nil, nil, 1]]")),
    ("override_wins", "qzv_calls { $zif.draw_solid(QzvSelfDrawn.new); $zif.draw_sprite(QzvSelfDrawn.new) }",
     ok("[[:draw_solid_3, 7, 7, 1, 1, 255, 0, 0, 255, 1, 0, 0], [:draw_solid_3, 7, 7, 1, 1, 255, 0, 0, 255, 1, 0, 0]]")),
    ("nil_draws_nothing", "qzv_calls { $zif.draw_solid(nil); $zif.draw_label(nil); $zif.draw_primitive(nil) }", ok("[]")),
    ("primitive_dispatch", 'qzv_calls { $zif.draw_primitive({primitive_marker: :border, x: 1, y: 2, w: 3, h: 4}); '
                           '$zif.draw_primitive({x: 1, y: 2, text: "t"}); $zif.draw_primitive([1, 2, 3, 4].line) }'
                           ".map(&:first)",
     ok("[:draw_border_3, :draw_label_5, :draw_line_2]")),
    ("primitive_open_entity", "e = args.state.new_entity(:thing, primitive_marker: :solid, x: 1, y: 1, w: 1, h: 1); "
                              "qzv_calls { $zif.draw_primitive(e) }.map(&:first)",
     ok("[:draw_solid_3]")),
    ("screenshot", 'qzv_calls { $zif.draw_screenshot([0, 0, 100, 50, "shot.png"].sprite) }',
     ok('[[:draw_screenshot, "shot.png", 0, 0, 100, 50, nil, nil, nil, nil, nil, nil, nil, nil, nil, false, false, '
        "nil, nil, nil, nil, nil, nil]]")),
    ("screenshots_of_outputs", 'args.outputs.screenshots << {x: 0, y: 0, w: 10, h: 10, path: "s.png"}; '
                               "c = qzv_calls { $zif.draw_screenshots }; args.outputs.screenshots.clear; c",
     ok('[[:draw_screenshot, "s.png", 0, 0, 10, 10, nil, nil, nil, nil, nil, nil, nil, nil, nil, false, false, '
        "nil, nil, nil, nil, nil, nil]]")),
    ("vr_solid", "qzv_calls { $zif.draw_vr_solid({x: 1, y: 2, w: 3, h: 4, z: 5}) }",
     ok("[[:draw_vr_solid, 1, 2, 3, 4, nil, nil, nil, nil, 1, 5]]")),
    ("vr_triangle_depths", "qzv_calls { $zif.draw_vr_solid({x: 0, y: 0, z: 1, x2: 1, y2: 0, z2: 2, x3: 0, y3: 1, z3: 3}) }",
     ok("[[:draw_vr_triangle, 0, 0, 1, 1, 0, 2, 0, 1, 3, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, 1]]")),
    ("vr_sprite", 'qzv_calls { $zif.draw_vr_sprite([0, 0, 1, 1].sprite) }',
     ok('[[:draw_vr_sprite, 0, 0, 1, 1, "", nil, nil, nil, nil, nil, nil, nil, nil, nil, false, false, '
        "nil, nil, nil, nil, nil, nil, 1, 0, 0, 0]]")),
    ("vr_label_line_border", 'qzv_calls { $zif.draw_vr_label([1, 2, "t"].label); $zif.draw_vr_line([1, 2, 3, 4].line); '
                             "$zif.draw_vr_border([1, 2, 3, 4].border) }",
     ok('[[:draw_vr_label, 1, 2, "t", 0, 0, nil, nil, nil, nil, nil, 2, 1, 0], '
        "[:draw_vr_line, 1, 2, 3, 4, nil, nil, nil, nil, 1, 0], [:draw_vr_border, 1, 2, 3, 4, nil, nil, nil, nil, 1, 0]]")),
    ("vr_unknown_raises_without_pause", "begin; $zif.draw_vr_primitive(QzvCircle.new); ensure; $qzv_paused = $zif.paused?; end",
     unknown("circle", "QzvCircle")),
    ("vr_unknown_left_game_running", "$qzv_paused", ok("false")),
    ("unknown_pauses", "$zif.draw_primitive(QzvCircle.new); p = $zif.paused?; $zif.unpause!; p", ok("true")),
]

MACROS = [
    ("attr_sprite_accessors", f'%i[{SPRITE_ACCESSORS}].reject {{ |m| QzvSprite.new.respond_to?(m) && QzvSprite.new.respond_to?(:"#{{m}}=") }}',
     ok("[]")),
    ("attr_sprite_marker", "s = QzvSprite.new; s.x1 = 4; s.y1 = 5; s.w = 2; s.h = 3; "
                           "[s.primitive_marker, s.sprite.equal?(s), s.x, s.y, s.left, s.right, s.bottom, s.top, s.x1]",
     ok("[:sprite, true, 4, 5, 4, 6, 5, 8, 4]")),
    ("attr_on_instance", "QzvLater.new.attr_sprite; [QzvLater.include?(ZIF::AttrSprite), QzvLater.new.primitive_marker]",
     ok("[true, :sprite]")),
    ("attr_rect_edges", "e = QzvEdges.new; e.x = 1; e.y = 2; e.w = 3; e.h = 4; [e.left, e.right, e.bottom, e.top, e.x1, e.y1]",
     ok("[1, 4, 2, 6, 1, 2]")),
    ("attr_line", "l = QzvLine.new; l.x1 = 3; l.y1 = 4; [l.primitive_marker, l.line.equal?(l), l.x, l.y, l.x1, l.y1]",
     ok("[:line, true, 3, 4, 3, 4]")),
    ("attr_label_accessors", f'%i[{LABEL_ACCESSORS}].reject {{ |m| QzvLabel.new.respond_to?(m) && QzvLabel.new.respond_to?(:"#{{m}}=") }}',
     ok("[]")),
    ("attr_zif", "g = QzvGame.new; g.args = args; [g.grid.equal?(args.grid), g.state.equal?(args.state), "
                 "g.inputs.equal?(args.inputs), g.outputs.equal?(args.outputs), "
                 "g.zif.equal?($zif), g.passes.equal?(args.passes), g.audio.equal?(args.audio), "
                 "g.new_entity(:thing, hp: 3).hp]",
     ok("[true, true, true, true, true, true, true, 3]")),
]

GRID = [
    ("bottom_left", "qzv_calls { $qzv_grid = ZIF::Grid.new($zif) }; g = $qzv_grid; "
                    "[g.name, g.left, g.right, g.top, g.bottom, g.center_x, g.center_y, g.rect, g.center, "
                    "g.origin_x, g.origin_y, g.x, g.y, g.w, g.h, g.w_half, g.h_half]",
     ok("[:bottom_left, 0.0, 1280, 720, 0.0, 640.0, 360.0, [0.0, 0.0, 1280, 720], [640.0, 360.0], "
        "0.0, 720, 0, 0, 1280, 720, 640.0, 360.0]")),
    ("bottom_left_transforms", "g = $qzv_grid; [g.transform_y(0), g.transform_y(720), g.transform_x(5), "
                               "g.untransform_x(5), g.untransform_y(700), g.bottom_right, g.bottom_right.x]",
     ok("[720.0, 0.0, 5.0, 5.0, 20.0, [1280, 0.0], 1280]")),
    ("center", "g = $qzv_grid; g.ffi_draw = QzvRecorder.new; g.origin_center!; "
               "[g.name, g.left, g.right, g.top, g.bottom, g.center_x, g.center_y, g.rect, g.center, g.origin_x, g.origin_y]",
     ok("[:center, -640.0, 640.0, 360.0, -360.0, 0.0, 0.0, [-640.0, -360.0, 1280, 720], [0.0, 0.0], 640.0, 360.0]")),
    ("center_transforms", "g = $qzv_grid; [g.transform_x(0), g.transform_y(0), g.transform_y(100), g.untransform_x(700), "
                          "g.untransform_y(0), g.bottom_right]",
     ok("[640.0, 360.0, 260.0, 60.0, 360.0, [640.0, -360.0]]")),
    ("set_grid_once_per_switch", "g = ZIF::Grid.new($zif); r = QzvRecorder.new; g.ffi_draw = r; "
                                 "[g.origin_center!.nil?, g.origin_center!, g.origin_bottom_left!.nil?, g.origin_bottom_left!, r.calls]",
     ok("[false, nil, false, nil, [[:set_grid, 640.0, 360.0, -1.0], [:set_grid, 0.0, 720, -1.0]]]")),
    ("new_grid_publishes_origin", "qzv_calls { ZIF::Grid.new($zif) }", ok("[[:set_grid, 0.0, 720, -1.0]]")),
    ("device_defaults", "g = ZIF::Grid.new($zif); [g.allscreen_left, g.allscreen_right, g.allscreen_top, "
                        "g.allscreen_bottom, g.allscreen_width, g.allscreen_height, g.native_width, g.native_height, "
                        "g.native_scale, g.native_scale_enum, g.window_width]",
     ok("[0.0, 1280, 720, 0.0, 1280, 720, 1280, 720, 1.0, 1.0, nil]")),
    ("device_values_kept", "g = ZIF::Grid.new($zif); g.ffi_draw = QzvRecorder.new; "
                           "g.__device_and_render_sizes__(-10, 1290, 730, -10, 1300, 740, 10, 10, 2560, 1440, 2.0, 200, 2560, 1440); "
                           "g.origin_center!; [g.allscreen_left, g.allscreen_offset_y, g.native_width, g.native_scale, "
                           "g.native_scale_enum, g.window_height]",
     ok("[-10, 10, 2560, 2.0, 200, 1440]")),
    ("bridge_fills_args_grid", "$zif.device_and_render_sizes(0, 1280, 720, 0, 1280, 720, 0, 0, 1920, 1080, 1.5, 150, 1920, 1080); "
                               "[args.grid.native_width, args.grid.window_height, args.grid.native_scale]",
     ok("[1920, 1080, 1.5]")),
    ("deprecated_names", "g = ZIF::Grid.new($zif); a = [g.render_width, g.render_width, g.render_scale]; "
                         "g.render_height = 99; a + [g.native_height]",
     ok("[1280, 1280, 1.0, 99]")),
    ("constant", "ZIF::Grid::SCREEN_Y_DIRECTION", ok("-1.0")),
]

CASES = MARKING + FIELDS + COLLECTING + DRAWING + MACROS + GRID

ONCE_MESSAGES = [
    "* WARNING: ~Grid#render_width is deprecated. Use Grid#native_width instead.\n",
    "* WARNING: ~Grid#render_height= is deprecated. Use Grid#native_height= instead.\n",
]

# A game that keeps pushing primitives that cannot be drawn, next to good ones.
BROKEN_PRIMITIVES_GAME = FIXTURES + """
def tick(args)
  args.outputs.labels << [10, 10, QzvBadText.new]
  args.outputs.labels << [10, 40, "fine"]
  args.outputs.solids << QzvRectOnly.new(0, 0, 10, 10)
  args.outputs.solids << [0, 0, 10, 10, 255, 0, 0]
  ZIF::Log.info("QZV TICK #{args.tick_count}")
  $zif.request_quit if args.tick_count == 3
end
"""

# Switches to the centre origin, then resets: the grid is back at the bottom left.
RESET_GAME = """
def tick(args)
  $qzv_step = ($qzv_step || 0) + 1
  if $qzv_step == 1
    args.grid.origin_center!
    ZIF::Log.info("QZV GRID before #{args.grid.name}")
  elsif $qzv_step == 3
    $zif.reset
    ZIF::Log.info("QZV GRID after #{args.grid.name} #{args.grid.transform_y(0)}")
    $zif.request_quit
  end
end
"""

ARRAY_WARNING_GAME = """def qzv_mark; [1, 2].solid; end

def tick(args)
  $warn_array_primitives = true
  qzv_mark
  qzv_mark
  [3, 4].solid
  $warn_array_primitives = false
  $zif.request_quit
end
"""


class Conversion(unittest.TestCase):
    def test_primitive_conversion_as_a_game_sees_it(self):
        game = FIXTURES + cases_game([(label, expr) for label, expr, _ in CASES])
        result, ws = run_game({"app/main.rb": game})
        try:
            check_cases(self, result.stdout, CASES, ONCE_MESSAGES)
            with self.subTest(unknown_primitive_exported="pause"):
                self.assertIn("I don't know how to use the above QzvCircle with SDL's FFI.", result.stdout)
            self.assertEqual(result.returncode, 0, result.stderr)
        finally:
            ws.cleanup()

    def test_a_primitive_that_cannot_be_drawn_is_reported_and_the_game_goes_on(self):
        result, ws = run_game({"app/main.rb": BROKEN_PRIMITIVES_GAME})
        try:
            output = result.stdout + result.stderr
            ticks = [int(n) for n in re.findall(r"QZV TICK (\d+)", result.stdout)]
            self.assertEqual(ticks, [0, 1, 2, 3], result.stdout[-3000:])
            self.assertIn("Failed to convert [10, 10, bad] for rendering (label).", output)
            self.assertIn("for rendering (solid).", output)
            self.assertEqual(result.returncode, 0, result.stderr)
        finally:
            ws.cleanup()

    def test_reset_puts_the_grid_back_at_the_bottom_left(self):
        result, ws = run_game({"app/main.rb": RESET_GAME})
        try:
            self.assertIn("QZV GRID before center", result.stdout)
            self.assertIn("QZV GRID after bottom_left 720.0", result.stdout)
        finally:
            ws.cleanup()

    def test_array_primitive_warning_once_per_call_site(self):
        result, ws = run_game({"app/main.rb": ARRAY_WARNING_GAME})
        try:
            warnings = result.stdout.split("* ARRAY PRIMITIVE DETECTED AT:")[1:]
            self.assertEqual(len(warnings), 2, result.stdout[-3000:])
            # Each names the game's line that marked the array first.
            self.assertTrue(warnings[0].startswith("\napp/main.rb:1:in qzv_mark\n"), warnings[0][:200])
            self.assertTrue(warnings[1].startswith("\napp/main.rb:7:in tick\n"), warnings[1][:200])
        finally:
            ws.cleanup()


if __name__ == "__main__":
    unittest.main()
