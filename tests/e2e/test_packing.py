"""What reaches the renderer when a game pushes primitives: the scene the engine dumps
(renderer.scene_dump) after the game's first tick, decoded and compared record by record.

Every row of FORMS runs once in that tick. A "pass" row draws into a render target of its
own (args.outputs[:row]), so its records are that pass's records. A "commands" row calls
FFI::Draw at top level; its commands are the ones between its marker and the next. The
"screen" rows draw outside any pass; their records must open the screen pass, in order.
A "deferred" row issues commands from inside a pass; they must follow the passes command.
Headless under Xvfb (DISPLAY), OpenGL through llvmpipe."""

import os
import re
import struct
import unittest

from qzv import run_game
from scene_reader import passes_by_target, read_scene_file

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FLOAT_LIMIT = 16777216.0  # float fields are held within 2**24
INT32_MAX, INT32_MIN = 2**31 - 1, -2**31


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def record(kind, defaults, fields):
    result = {"kind": kind, **defaults, **fields}
    return {k: f32(v) if isinstance(v, float) else v for k, v in result.items()}


def sprite(**f):
    return record("sprite", dict(
        path="pixel", x=0.0, y=0.0, z=0.0, w=0.0, h=0.0, angle_x=0.0, angle_y=0.0, angle=0.0, r=255, g=255, b=255,
        a=255, tile_x=0.0, tile_y=0.0, tile_w=-1.0, tile_h=-1.0, source_x=0.0, source_y=0.0, source_w=-1.0,
        source_h=-1.0, flip_horizontally=0, flip_vertically=0, angle_anchor_x=0.5, angle_anchor_y=0.5,
        blendmode_enum=1, texture_scale=100, anchor_x=0.0, anchor_y=0.0), f)


def label(**f):
    return record("label", dict(
        x=0.0, y=0.0, z=0.0, text="", font=None, size_enum=0.0, alignment_enum=0, r=0, g=0, b=0, a=255,
        vertical_alignment_enum=2, blendmode_enum=1, size_px=-1.0, anchor_x_present=0, anchor_x=0.0,
        anchor_y_present=0, anchor_y=0.0), f)


def line(**f):
    return record("line", dict(x=0.0, y=0.0, z=0.0, x2=0.0, y2=0.0, r=0, g=0, b=0, a=255, blendmode_enum=1), f)


def solid(**f):
    return record("solid", dict(x=0.0, y=0.0, z=0.0, w=0.0, h=0.0, r=0, g=0, b=0, a=255, blendmode_enum=1,
                                anchor_x=0.0, anchor_y=0.0), f)


def border(**f):
    return {**solid(**f), "kind": "border"}


RECT = dict(x=1.0, y=2.0, w=3.0, h=4.0)

# (row, place, Ruby run in the game's first tick, expected records or commands).
# In "pass" rows `o` is the row's own render target; everywhere `ffi` is $zif.ffi_draw.
FORMS = [
    # Hashes, read natively; defaults fill every missing field.
    ("sprite_hash_defaults", "pass", 'o.sprites << {x: 1, y: 2, w: 3, h: 4, path: "a.png"}',
     [sprite(path="a.png", **RECT)]),
    ("sprite_hash_every_field", "pass",
     'o.sprites << {x: 1, y: 2, w: 3, h: 4, path: "b.png", angle: 45, a: 128, r: 300, g: 2, b: 3, tile_x: 4, '
     'tile_y: 5, tile_w: 6, tile_h: 7, flip_horizontally: true, flip_vertically: 0, angle_anchor_x: 0.25, '
     'angle_anchor_y: 1, source_x: 8, source_y: 9, source_w: 10, source_h: 11, blendmode_enum: 2, '
     'anchor_x: 0.5, anchor_y: -1}',
     [sprite(path="b.png", angle=45.0, a=128, r=300, g=2, b=3, tile_x=4.0, tile_y=5.0, tile_w=6.0, tile_h=7.0,
             flip_horizontally=1, flip_vertically=1, angle_anchor_x=0.25, angle_anchor_y=1.0, source_x=8.0,
             source_y=9.0, source_w=10.0, source_h=11.0, blendmode_enum=2, anchor_x=0.5, anchor_y=-1.0, **RECT)]),
    ("sprite_paths", "pass",
     'o.sprites << {x: 1, path: :sym_path}; o.sprites << {x: 2, path: 5}; o.sprites << {x: 3}; '
     'o.sprites << {x: 4, path: "t.png", source_x3: 1}',
     [sprite(x=1.0, path="sym_path"), sprite(x=2.0), sprite(x=3.0)]),
    ("sprite_alpha_culling", "pass",
     'o.sprites << {x: 1, a: 0}; o.sprites << {x: 2, a: false}; o.sprites << {x: 3, a: "half"}; '
     'o.sprites << {x: 4, a: 0.4}; o.sprites << {x: 5, a: nil}; o.sprites << {x: 6, a: 1.9}; '
     'o.sprites << {x: 7, a: true}; o.sprites << {x: 8, a: :opaque}; o.sprites << {x: 9, a: -0.9}',
     [sprite(x=5.0, a=255), sprite(x=6.0, a=1)]),
    ("unusable_numbers", "pass",
     'o.sprites << {x: Float::NAN, y: Float::INFINITY, w: 1e300, h: -1e300, angle: 2**40, r: 2**32 + 7, '
     'g: 1e20, b: -1e20, a: 2**32 + 200, tile_x: "3", tile_y: [1], tile_w: {}, source_w: nil}; '
     'o.sprites << {x: 1, a: Float::NAN}',
     [sprite(y=FLOAT_LIMIT, w=FLOAT_LIMIT, h=-FLOAT_LIMIT, angle=FLOAT_LIMIT, r=7, g=INT32_MAX, b=INT32_MIN, a=200)]),
    ("label_hash", "pass",
     'o.labels << {x: 5, y: 6, text: 42}; o.labels << {x: 1, text: "f", font: "f.ttf", size_enum: 2, '
     'alignment_enum: 1, r: 1, g: 2, b: 3, a: 4, vertical_alignment_enum: 0, blendmode_enum: 0, size_px: 30}; '
     'o.labels << {text: nil, font: 5}; o.labels << {text: "gone", a: 0}',
     [label(x=5.0, y=6.0, text="42"),
      label(x=1.0, text="f", font="f.ttf", size_enum=2.0, alignment_enum=1, r=1, g=2, b=3, a=4,
            vertical_alignment_enum=0, blendmode_enum=0, size_px=30.0),
      label()]),
    ("label_anchors", "pass",
     'o.labels << {text: "a", anchor_x: nil, anchor_y: true}; o.labels << {text: "b", anchor_x: 0.5, anchor_y: 1}; '
     'o.labels << {text: "c", anchor_x: false, anchor_y: :sym}',
     [label(text="a", anchor_y_present=1),
      label(text="b", anchor_x_present=1, anchor_x=0.5, anchor_y_present=1, anchor_y=1.0),
      label(text="c", anchor_x_present=1, anchor_y_present=1)]),
    ("line_hash", "pass",
     'o.lines << {x: 10, y: 20, w: 5, h: 0}; o.lines << {x: 10, y: 20, w: 5, h: 0, x2: 100}; '
     'o.lines << {x: 1, y: 2, x2: 3, y2: 4, r: 5, blendmode_enum: 3}; o.lines << {x: 1, y: 2, a: 0}; '
     'o.lines << {x: 7, y: 8, y2: 9}',
     [line(x=10.0, y=20.0, x2=15.0, y2=20.0), line(x=10.0, y=20.0, x2=15.0, y2=20.0),
      line(x=1.0, y=2.0, x2=3.0, y2=4.0, r=5, blendmode_enum=3), line(x=1.0, y=2.0, x2=1.0, y2=2.0, a=0),
      line(x=7.0, y=8.0, x2=0.0, y2=9.0)]),

    # Entities: open entities through their attribute table, strict ones through their instance variables.
    ("sprite_open_entity", "pass",
     'o.sprites << args.state.new_entity(:thing, x: 1, y: 2, w: 3, h: 4, path: "e.png", r: 9)',
     [sprite(path="e.png", r=9, **RECT)]),
    ("label_and_line_open_entity", "pass",
     'o.labels << args.state.new_entity(:caption, x: 3, text: "entity"); '
     'o.lines << args.state.new_entity(:rule, x: 1, y: 2, x2: 5, y2: 6)',
     [label(x=3.0, text="entity"), line(x=1.0, y=2.0, x2=5.0, y2=6.0)]),
    ("sprite_strict_entity", "pass",
     'o.sprites << args.state.new_entity_strict(:hero, x: 1, y: 2, h: 4, path: "s.png", flip_vertically: true); '
     'o.sprites << args.state.new_entity_strict(:tri, x: 1, source_x3: 5)',
     [sprite(path="s.png", x=1.0, y=2.0, h=4.0, flip_vertically=1)]),

    # Plain objects answer attribute methods; draw_override takes over their drawing.
    ("sprite_object", "pass", 'o.sprites << SpriteObject.new(x: 1, y: 2, w: 3, h: 4, path: "o.png", b: 7)',
     [sprite(path="o.png", b=7, **RECT)]),
    ("sprite_object_triangle", "pass", 'o.sprites << SpriteObject.new(x: 1, y: 2, path: "tri.png")', []),
    ("object_attribute_raises", "pass",
     'o.sprites << BrokenSprite.new(x: 1, w: 1, h: 1); o.sprites << SpriteObject.new(x: 2, w: 1, h: 1)',
     [sprite(x=2.0, w=1.0, h=1.0)]),
    ("label_objects", "pass",
     'o.labels << LabelObject.new(x: 1, text: "no z"); o.labels << LabelObjectZ.new(x: 2, z: 3, text: "z")',
     [label(x=1.0, text="no z"), label(x=2.0, z=3.0, text="z")]),
    ("line_object", "pass", 'o.lines << LineObject.new(x: 1, y: 2, w: 3, h: 4, g: 5)',
     [line(x=1.0, y=2.0, x2=4.0, y2=6.0, g=5)]),
    ("draw_override", "pass",
     'o.sprites << SelfDrawn.new; o.labels << SelfDrawn.new; o.lines << SelfDrawn.new',
     [sprite(path="self.png", x=5.0, y=6.0, w=7.0, h=8.0)] * 3),

    # Every collection of a pass, walked in the engine's order whatever the push order.
    ("collection_order", "pass",
     'o.static_borders << {x: 12, y: 0, w: 1, h: 1}; o.borders << {x: 11, y: 0, w: 1, h: 1}; '
     'o.static_lines << {x: 10, y: 0, x2: 1, y2: 1}; o.lines << {x: 9, y: 0, x2: 1, y2: 1}; '
     'o.static_labels << {x: 8, text: "s"}; o.labels << {x: 7, text: "l"}; '
     'o.static_primitives << {x: 6, w: 1, h: 1, path: "p.png"}; o.primitives << {x: 5, text: "p"}; '
     'o.static_sprites << {x: 4, path: "s.png"}; o.sprites << {x: 3, path: "s.png"}; '
     'o.static_solids << {x: 2, y: 0, w: 1, h: 1}; o.solids << {x: 1, y: 0, w: 1, h: 1}; '
     'o.debug << {x: 13, x2: 1, y: 0, y2: 1, primitive_marker: :line}; o.static_debug << {x: 14, path: "d.png"}; '
     'o.reserved << {x: 15, text: "r"}; o.static_reserved << {x: 16, path: "r.png"}',
     [solid(x=1.0, w=1.0, h=1.0), solid(x=2.0, w=1.0, h=1.0), sprite(x=3.0, path="s.png"),
      sprite(x=4.0, path="s.png"), label(x=5.0, text="p"), sprite(x=6.0, w=1.0, h=1.0, path="p.png"),
      label(x=7.0, text="l"), label(x=8.0, text="s"), line(x=9.0, x2=1.0, y2=1.0), line(x=10.0, x2=1.0, y2=1.0),
      border(x=11.0, w=1.0, h=1.0), border(x=12.0, w=1.0, h=1.0), line(x=13.0, x2=1.0, y2=1.0),
      sprite(x=14.0, path="d.png"), label(x=15.0, text="r"), sprite(x=16.0, path="r.png")]),

    # Forms the script library converts before calling FFI::Draw.
    ("sprite_array", "pass", 'o.sprites << [1, 2, 3, 4, "arr.png"]', [sprite(path="arr.png", **RECT)]),
    ("solid_forms", "pass",
     'o.solids << [1, 2, 3, 4, 255, 0, 0]; o.solids << {x: 1, y: 2, w: 3, h: 4, g: 9, anchor_x: 0.5}; '
     'o.solids << {x: 1, y: 2, w: 3, h: 4, a: 0}; o.solids << {x: 1, y: 2, x2: 3, y2: 4, x3: 5, y3: 6}',
     [solid(r=255, **RECT), solid(g=9, anchor_x=0.5, **RECT)]),
    ("border_forms", "pass",
     'o.borders << {x: 1, y: 2, w: 3, h: 4, r: 7, blendmode_enum: 0}; o.borders << [1, 2, 3, 4, 0, 0, 255]',
     [border(r=7, blendmode_enum=0, **RECT), border(b=255, **RECT)]),
    ("label_arrays", "pass",
     'o.labels << [10, 20, "short", 1, 2, 3]; o.labels << [10, 20, "long", 1, 2, 3, 4, 5, 6]',
     [label(x=10.0, y=20.0, text="short", r=1, g=2, b=3),
      label(x=10.0, y=20.0, text="long", size_enum=1.0, alignment_enum=2, r=3, g=4, b=5, a=6)]),
    ("line_arrays", "pass", 'o.lines << [1, 2, 3, 4]; o.lines << [1, 2, 3, 4, 9, 8, 7, 0]',
     [line(x=1.0, y=2.0, x2=3.0, y2=4.0)]),
    ("primitive_markers", "pass",
     'o.primitives << {x: 1, y: 2, w: 3, h: 4, primitive_marker: :solid}; '
     'o.primitives << {x: 1, y: 2, w: 3, h: 4, primitive_marker: :border}; '
     'o.primitives << MarkedSprite.new(x: 1, y: 2, w: 3, h: 4, path: "m.png")',
     [solid(**RECT), border(**RECT), sprite(path="m.png", **RECT)]),

    # FFI::Draw called outside a pass: the records open the screen pass in the order written.
    ("immediate_primitives", "screen",
     'ffi.draw_solid(0, 0, 100, 100, 255, 0, 0, 0); ffi.draw_solid(0, 0, 100, 100, 255, 0, 0, nil); '
     'ffi.draw_label(10, 20, "hi", 0, 1, 0, 0, 0, 255, nil); ffi.draw_line(1, 2, 3, 4, 0, 0, 0, 0); '
     'ffi.draw_line_2(1, 2, 3, nil, 5, 6, 7, nil, 2); ffi.draw_triangle(*([nil] * 18)); '
     'ffi.draw_sprite(1, 2, 3, 4, "imm.png"); ffi.draw_sprite_2(1, 2, 3, 4, "imm.png", 90, 0); '
     'ffi.draw_border_3(1, 2, 3, 4, 5, 6, 7, 8, nil, 0.5, nil); '
     'ffi.draw_label_5(1, 2, "anchored", nil, nil, nil, nil, nil, nil, "x.ttf", nil, nil, 12, 0.5, nil); '
     'begin; ffi.draw_sprite(1, 2, 3, 4, :not_a_string); rescue TypeError; end; '
     'begin; ffi.draw_solid(1, 2, 3); rescue ArgumentError; end',
     [solid(w=100.0, h=100.0, r=255), label(x=10.0, y=20.0, text="hi", alignment_enum=1),
      line(x=1.0, y=2.0, x2=1.0, y2=2.0, r=5, g=6, b=7, blendmode_enum=2), sprite(path="imm.png", **RECT),
      border(r=5, g=6, b=7, a=8, anchor_x=0.5, **RECT),
      label(x=1.0, y=2.0, text="anchored", font="x.ttf", size_px=12.0, anchor_x_present=1, anchor_x=0.5)]),
    ("immediate_sprite_forms", "screen",
     'ffi.draw_sprite_3(1, 2, 3, 4, "f.png", 10, 20, 1, 2, 3, 4, 5, 6, 7, true, nil, 0.1, 0.2, 8, 9, 10, 11); '
     'ffi.draw_sprite_5(1, 2, 3, 4, "f.png", nil, nil, nil, nil, nil, nil, nil, nil, nil, false, true, nil, nil, '
     'nil, nil, nil, nil, 3, 0.5, 1); ffi.draw_sprite_hash({x: 1, path: "h.png"})',
     [sprite(path="f.png", angle=10.0, a=20, r=1, g=2, b=3, tile_x=4.0, tile_y=5.0, tile_w=6.0, tile_h=7.0,
             flip_horizontally=1, angle_anchor_x=0.1, angle_anchor_y=0.2, source_x=8.0, source_y=9.0,
             source_w=10.0, source_h=11.0, **RECT),
      sprite(path="f.png", flip_vertically=1, blendmode_enum=3, anchor_x=0.5, anchor_y=1.0, **RECT),
      sprite(x=1.0, path="h.png")]),

    # Top-level commands, in the order issued.
    ("commands", "commands",
     'ffi.set_grid(640, 360.5, -1); ffi.unload_sprite("sprites/x.png"); ffi.set_cursor(nil, 1, 2); '
     'ffi.set_cursor("c.png", 3, 4); ffi.set_system_cursor("hand"); ffi.toggle_cursor(true); '
     'ffi.toggle_cursor(nil); ffi.set_mouse_grab(0); ffi.toggle_fullscreen(false); ffi.set_window_scale(nil); '
     'ffi.set_window_scale(:big); '
     'ffi.draw_screenshot("shot.png", 1, 2, 3, 4, 5, 6, 7, 8, 9, nil, nil, nil, nil, false, false, nil, nil, '
     'nil, nil, nil, nil)',
     [dict(command="set_grid", origin_x=640.0, origin_y=360.5, y_direction=-1),
      dict(command="unload_sprite", path="sprites/x.png"),
      dict(command="set_cursor", path=None, hot_x=1, hot_y=2),
      dict(command="set_cursor", path="c.png", hot_x=3, hot_y=4),
      dict(command="system_cursor", name="hand"), dict(command="show_cursor", show=1),
      dict(command="show_cursor", show=0), dict(command="mouse_grab", mode=0),
      dict(command="fullscreen", enable=0), dict(command="window_scale", scale=1.0),
      dict(command="window_scale", scale=1.0),
      dict(command="screenshot", path="shot.png", x=1.0, y=2.0, w=3.0, h=4.0, tolerance=5, r=7, g=8, b=9, a=6)]),
    ("pixel_arrays", "commands",
     'ffi.upload_pixel_array("px", 2, 2, [1, 2, 0xFFFFFFFF, nil]); ffi.upload_pixel_array("none", 0, 5, []); '
     'qzv_refused("short") { ffi.upload_pixel_array("short", 3, 3, [1, 2]) }; '
     'qzv_refused("negative") { ffi.upload_pixel_array("negative", -1, 2, [1, 2]) }; '
     'qzv_refused("huge") { ffi.upload_pixel_array("huge", 100000, 100000, [1]) }',
     [dict(command="pixel_array", name="px", width=2, height=2,
           pixels=struct.pack("<4I", 1, 2, 0xFFFFFFFF, 0)),
      dict(command="pixel_array", name="none", width=0, height=5, pixels=b"")]),

    # Commands from inside a pass cannot stay there; they follow the passes command.
    ("commands_from_a_pass", "deferred", 'o.sprites << CommandingObject.new', [dict(command="unload_sprite",
                                                                                  path="deferred.png")]),
]

GAME_PRELUDE = r'''
SPRITE_FIELDS = %i[x y w h path angle a r g b tile_x tile_y tile_w tile_h flip_horizontally flip_vertically
                   angle_anchor_x angle_anchor_y source_x source_y source_w source_h blendmode_enum anchor_x anchor_y
                   x2 y2 x3 y3 source_x2 source_y2 source_x3 source_y3]

class FieldObject
  def initialize(fields = {})
    fields.each { |name, value| instance_variable_set("@#{name}", value) }
  end
end

class SpriteObject < FieldObject
  attr_reader(*SPRITE_FIELDS)
end

class BrokenSprite < SpriteObject
  def path
    raise "broken path"
  end
end

class MarkedSprite < SpriteObject
  def primitive_marker
    :sprite
  end
end

class LabelObject < FieldObject
  attr_reader :x, :y, :text, :font, :size_enum, :alignment_enum, :r, :g, :b, :a, :vertical_alignment_enum,
              :blendmode_enum, :size_px, :anchor_x, :anchor_y
end

class LabelObjectZ < LabelObject
  attr_reader :z
end

class LineObject < FieldObject
  attr_reader :x, :y, :w, :h, :x2, :y2, :r, :g, :b, :a, :blendmode_enum
end

class SelfDrawn < SpriteObject
  def initialize
    super(x: 100, y: 100, w: 100, h: 100, path: "ignored.png", text: "ignored")
  end

  def draw_override(ffi)
    ffi.draw_sprite(5, 6, 7, 8, "self.png")
  end
end

class CommandingObject
  def draw_override(ffi)
    ffi.unload_sprite("deferred.png")
  end
end

def qzv_refused(name)
  yield
  ZIF::Log.info("PIXELS #{name} accepted")
rescue ArgumentError => e
  ZIF::Log.info("PIXELS #{name} refused: #{e.message}")
end
'''


def forms_game(rows):
    body = []
    for name, place, code, _ in rows:
        if place == "commands":
            body.append(f'    ffi.unload_sprite("row:{name}")')
        prefix = f"    o = args.outputs[:{name}]\n" if place in ("pass", "deferred") else ""
        body.append(f"{prefix}    begin\n      {code}\n    rescue Exception => e\n"
                    f'      ZIF::Log.info("ROW-ERROR {name}: #{{e.class}} #{{e.message}}")\n    end')
    body.append('    ffi.unload_sprite("row:end")')
    return (GAME_PRELUDE + "\ndef tick(args)\n  if args.tick_count == 0\n    ffi = $zif.ffi_draw\n"
            + "\n".join(body) + "\n    $zif.request_quit\n  end\nend\n")


def commands_by_row(scene):
    """Top-level commands between the row markers, and the ones right after the passes command."""
    rows, deferred, current, after_passes = {}, [], None, False
    for command in scene["commands"]:
        if command["command"] == "passes":
            after_passes = True
            continue
        if command["command"] == "unload_sprite" and (command["path"] or "").startswith("row:"):
            current = command["path"][4:]
            rows[current] = []
            after_passes = False
        elif after_passes:
            deferred.append(command)
        elif current is not None:
            rows[current].append(command)
    return rows, deferred


class PrimitivePacking(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(FONT, "rb") as f:
            font = f.read()
        cls.result, ws = run_game({"app/main.rb": forms_game(FORMS), "font.ttf": font},
                                  extra_args=["--set", "renderer.scene_dump", "scene.bin"])
        try:
            path = os.path.join(cls.result.install_dir, "scene.bin")
            cls.scene = read_scene_file(path) if os.path.exists(path) else None
        finally:
            ws.cleanup()

    def setUp(self):
        self.assertIsNotNone(self.scene, "no scene was dumped\n" + self.result.stdout[-3000:] + self.result.stderr[-3000:])

    def row_error(self, name):
        found = re.search(rf"ROW-ERROR {name}: .*", self.result.stdout)
        return found.group(0) if found else ""

    def test_every_form_packs_into_the_expected_records(self):
        passes = passes_by_target(self.scene)
        commands, deferred = commands_by_row(self.scene)
        screen = passes.get(None, {"records": []})["records"]
        screen_expected = [r for _, place, _, expected in FORMS if place == "screen" for r in expected]
        for name, place, _, expected in FORMS:
            with self.subTest(row=name):
                if place == "pass":
                    actual = passes[name]["records"] if name in passes else None
                elif place == "commands":
                    actual = commands.get(name)
                elif place == "deferred":
                    actual = deferred
                else:
                    actual, expected = screen[:len(screen_expected)], screen_expected
                self.assertEqual(actual, expected, self.row_error(name))

    def test_the_renderer_reads_the_whole_scene(self):
        # A primitive outside a pass or a command inside one would stop or derail the renderer.
        kinds = [c["command"] for c in self.scene["commands"]]
        self.assertNotIn("stop", kinds)
        skipped = [(p["target"], r) for c in self.scene["commands"] if c["command"] == "passes"
                   for p in c["passes"] for r in p["records"] if r["kind"] == "skipped"]
        self.assertEqual(skipped, [])

    def test_a_failing_attribute_is_reported_and_only_its_primitive_skipped(self):
        self.assertIn("broken path", self.result.stdout + self.result.stderr)

    def test_pixel_arrays_larger_than_their_data_are_refused(self):
        for name in ("short", "negative", "huge"):
            with self.subTest(name=name):
                self.assertRegex(self.result.stdout, rf"PIXELS {name} refused: ")

    def test_engine_exits_cleanly(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr[-3000:])


if __name__ == "__main__":
    unittest.main()
