"""What the engine draws: each scene of the table is drawn on its own frame and
captured with the engine's own screenshot, then pixels that prove placement, colour,
blending, flips, rotation, source and tile rectangles, labels and render targets are
checked. Runs under the X server the test command provides (SDL's x11 video driver)."""

import os
import unittest

from png import read_png
from qzv import run_game

QUADRANTS = os.path.join(os.path.dirname(__file__), "..", "..", "mygame", "sprites", "quadrants.png")
SHOT_H = 480  # screenshots cover (0, 0, 960, 480) of the canvas
RED, GREEN, BLUE, YELLOW = (220, 60, 60), (60, 200, 80), (60, 100, 230), (240, 210, 60)
SPRITE = '{x: %d, y: %d, w: 64, h: 64, path: "sprites/quadrants.png"%s}'

# name, primitives pushed (Ruby, evaluated with `args` in scope), background, checks:
# (x, y) in game units from the bottom-left corner -> expected rgb.
SCENES = [
    ("solid_negative_width", "args.outputs.solids << {x: 200, y: 100, w: -100, h: 50, r: 255, g: 0, b: 0}", (0, 0, 0),
     [((150, 125), (255, 0, 0)), ((205, 125), (0, 0, 0)), ((95, 125), (0, 0, 0))]),
    ("solid_from_the_bottom", "args.outputs.solids << {x: 0, y: 0, w: 100, h: 50, r: 0, g: 255, b: 0}", (0, 0, 0),
     [((50, 2), (0, 255, 0)), ((50, 48), (0, 255, 0)), ((50, 53), (0, 0, 0))]),
    ("solid_anchored_on_its_centre", "args.outputs.solids << {x: 640, y: 360, w: 100, h: 100, anchor_x: 0.5, anchor_y: 0.5, r: 0, g: 0, b: 255}",
     (0, 0, 0), [((595, 315), (0, 0, 255)), ((685, 405), (0, 0, 255)), ((695, 360), (0, 0, 0)), ((640, 415), (0, 0, 0))]),
    ("alpha_blending", "args.outputs.solids << {x: 0, y: 0, w: 100, h: 100, r: 255, g: 255, b: 255, a: 128}", (0, 0, 0),
     [((50, 50), (128, 128, 128))]),
    ("additive_blending", "args.outputs.solids << {x: 0, y: 0, w: 100, h: 100, r: 100, g: 0, b: 0, blendmode_enum: 2}", (100, 0, 0),
     [((50, 50), (200, 0, 0))]),
    ("border_is_an_outline", "args.outputs.borders << {x: 100, y: 100, w: 100, h: 100, r: 255, g: 255, b: 255}", (0, 0, 0),
     [((100, 150), (255, 255, 255)), ((150, 150), (0, 0, 0))]),
    ("sprite_whole_image", "args.outputs.sprites << " + SPRITE % (100, 100, ""), (0, 0, 0),
     [((116, 148), RED), ((148, 148), GREEN), ((116, 116), BLUE), ((148, 116), YELLOW)]),
    ("source_rect_counts_from_the_bottom", "args.outputs.sprites << " + SPRITE % (100, 100, ", source_x: 0, source_y: 0, source_w: 32, source_h: 16"),
     (0, 0, 0), [((116, 148), BLUE), ((148, 148), YELLOW), ((116, 110), BLUE)]),
    ("tile_rect_counts_from_the_top", "args.outputs.sprites << " + SPRITE % (100, 100, ", tile_x: 0, tile_y: 0, tile_w: 32, tile_h: 16"),
     (0, 0, 0), [((116, 148), RED), ((148, 110), GREEN)]),
    ("flip_horizontally", "args.outputs.sprites << " + SPRITE % (100, 100, ", flip_horizontally: true"), (0, 0, 0),
     [((116, 148), GREEN), ((148, 148), RED)]),
    ("flip_vertically", "args.outputs.sprites << " + SPRITE % (100, 100, ", flip_vertically: true"), (0, 0, 0),
     [((116, 148), BLUE), ((116, 116), RED)]),
    ("rotation_is_counter_clockwise", "args.outputs.sprites << " + SPRITE % (100, 100, ", angle: 90"), (0, 0, 0),
     [((116, 116), RED), ((116, 148), GREEN), ((148, 116), BLUE)]),
    # Far larger than the screen: the software renderer draws it without a surface of its whole size.
    ("large_turned_sprite", 'args.outputs.sprites << {x: 480 - 4096, y: 240 - 4096, w: 8192, h: 8192, '
     'path: "sprites/quadrants.png", angle: 90, r: 0}', (0, 0, 0),
     [((470, 230), (0, 60, 60)), ((470, 250), (0, 200, 80)), ((490, 230), (0, 100, 230))]),
    ("sprite_partly_offscreen", "args.outputs.sprites << " + SPRITE % (-32, -32, ""), (0, 0, 0),
     [((1, 1), GREEN), ((31, 31), GREEN), ((34, 10), (0, 0, 0)), ((10, 34), (0, 0, 0))]),
    # Far larger than the screen: only the texels that reach it are drawn, where they would be.
    ("large_sprite_partly_offscreen", 'args.outputs.sprites << {x: 500 - 3200, y: 200 - 3200, w: 6400, h: 6400, '
     'path: "sprites/quadrants.png"}', (0, 0, 0),
     [((497, 202), RED), ((503, 202), GREEN), ((497, 197), BLUE), ((503, 197), YELLOW)]),
    ("texels_wider_than_the_screen", 'args.outputs.sprites << {x: 480 - 2**23, y: 240 - 2**23, w: 2**24, h: 2**24, '
     'path: "sprites/quadrants.png"}', (0, 0, 0),
     [((479, 240), RED), ((480, 240), GREEN), ((479, 239), BLUE), ((480, 239), YELLOW)]),
    ("sprite_of_infinite_width", "args.outputs.sprites << {x: 0, y: 100, w: Float::INFINITY, h: 50, r: 0, g: 0, b: 255}",
     (0, 0, 0), [((1, 125), (0, 0, 255)), ((958, 125), (0, 0, 255)), ((500, 152), (0, 0, 0)), ((500, 97), (0, 0, 0))]),
    ("sprite_colour_modulation", "args.outputs.sprites << " + SPRITE % (100, 100, ", r: 0, g: 255, b: 255"), (0, 0, 0),
     [((148, 116), (0, 210, 60))]),
    ("missing_image_draws_the_checkerboard", 'args.outputs.sprites << {x: 0, y: 0, w: 256, h: 256, path: "sprites/nope.png"}', (0, 0, 255),
     [((0, 128), (255, 0, 0)), ((100, 100), None)]),
    ("render_target_drawn_as_a_sprite",
     "rt = args.outputs[:rt]; rt.w = 100; rt.h = 100; rt.transient!; rt.background_color = [0, 0, 0, 0]; "
     "rt.solids << {x: 0, y: 0, w: 50, h: 100, r: 255, g: 0, b: 0}; "
     "args.outputs.sprites << {x: 700, y: 100, w: 200, h: 200, path: :rt}", (0, 0, 80),
     [((750, 200), (255, 0, 0)), ((850, 200), (0, 0, 80))]),
]


def label_scene(name, label, checks):
    return (name, "args.outputs.labels << " + label, (0, 0, 0), checks)


def white_extent(image, region):
    """The bounding box (left, top, right, bottom) of bright pixels in a region."""
    x0, y0, x1, y1 = region
    xs, ys = [], []
    for y in range(y0, y1):
        for x in range(x0, x1):
            if image.pixel(x, y)[0] > 128:
                xs.append(x)
                ys.append(y)
    return (min(xs), min(ys), max(xs), max(ys)) if xs else None


LABELS = [
    ("label_centred", '{x: 640, y: 400, text: "HHHH", size_enum: 4, alignment_enum: 1, r: 255, g: 255, b: 255}'),
    ("label_right_aligned", '{x: 640, y: 400, text: "HHHH", size_enum: 4, alignment_enum: 2, r: 255, g: 255, b: 255}'),
    ("label_small", '{x: 100, y: 400, text: "H", size_enum: 0, r: 255, g: 255, b: 255}'),
    ("label_large", '{x: 100, y: 400, text: "H", size_enum: 10, r: 255, g: 255, b: 255}'),
    ("label_bottom_at_y", '{x: 100, y: 400, text: "H", size_enum: 4, vertical_alignment_enum: 0, r: 255, g: 255, b: 255}'),
    ("label_top_at_y", '{x: 100, y: 400, text: "H", size_enum: 4, vertical_alignment_enum: 2, r: 255, g: 255, b: 255}'),
]


# Sprites cut to the screen before they are drawn, drawn by OpenGL too.
CUT_SCENES = [scene for scene in SCENES if scene[0] in ("sprite_partly_offscreen", "large_turned_sprite",
                                                        "large_sprite_partly_offscreen", "texels_wider_than_the_screen",
                                                        "sprite_of_infinite_width")]


def scene_game(scenes):
    lines = ["SCENES = ["]
    for name, code, background, _ in scenes:
        lines.append(f"  [{name!r}, {list(background)!r}, ->(args) {{ {code} }}],")
    lines.append("]")
    lines.append("""
def tick(args)
  index = args.tick_count / 3
  if index >= SCENES.length
    $zif.request_quit
    return
  end
  name, background, draw = SCENES[index]
  args.outputs.background_color = background
  draw.call(args)
  if args.tick_count % 3 == 2
    args.outputs.screenshots << { x: 0, y: 0, w: 960, h: 480, path: "shots/#{name}.png", r: 0, g: 0, b: 0, a: 255 }
  end
end
""")
    return "\n".join(lines)


class RenderedPixels(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(QUADRANTS, "rb") as f:
            quadrants = f.read()
        scenes = SCENES + [(n, "args.outputs.labels << " + l, (0, 0, 0), []) for n, l in LABELS]
        cls.result, cls.ws = run_game({"app/main.rb": scene_game(scenes), "sprites/quadrants.png": quadrants}, timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.ws.cleanup()

    def shot(self, name):
        return read_png(os.path.join(self.result.game_dir, "shots", f"{name}.png"))

    def test_scene_pixels(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr[-2000:])
        assert_scene_pixels(self, self.result.game_dir, SCENES)

    def test_label_size_and_alignment(self):
        full = (0, 0, 960, SHOT_H)
        centred = white_extent(self.shot("label_centred"), full)
        self.assertLessEqual(abs((centred[0] + centred[2]) / 2 - 640), 3, centred)
        right = white_extent(self.shot("label_right_aligned"), full)
        self.assertLessEqual(abs(right[2] - 640), 3, right)
        small = white_extent(self.shot("label_small"), full)
        large = white_extent(self.shot("label_large"), full)
        small_h, large_h = small[3] - small[1], large[3] - large[1]
        # Pixel sizes 22 and 42: the capital H scales with them.
        self.assertAlmostEqual(large_h / small_h, 42 / 22, delta=0.15)
        bottom = white_extent(self.shot("label_bottom_at_y"), full)
        top = white_extent(self.shot("label_top_at_y"), full)
        y_row = SHOT_H - 1 - 400
        self.assertLessEqual(bottom[3], y_row, "with vertical alignment 0 the text sits above y")
        self.assertGreaterEqual(top[1], y_row, "with vertical alignment 2 the text hangs below y")


class CutSpritesWithOpenGL(unittest.TestCase):
    def test_parts_of_sprites_land_where_the_whole_would(self):
        with open(QUADRANTS, "rb") as f:
            quadrants = f.read()
        result, ws = run_game({"app/main.rb": scene_game(CUT_SCENES), "sprites/quadrants.png": quadrants},
                              ("--set", "renderer.driver", "opengl"), timeout=60)
        try:
            self.assertEqual(result.returncode, 0, result.stderr[-2000:])
            self.assertIn("Using the opengl renderer", result.stdout + result.stderr)
            assert_scene_pixels(self, result.game_dir, CUT_SCENES)
        finally:
            ws.cleanup()


def assert_scene_pixels(test, game_dir, scenes):
    for name, _, _, checks in scenes:
        image = read_png(os.path.join(game_dir, "shots", f"{name}.png"))
        for (x, y), expected in checks:
            with test.subTest(scene=name, at=(x, y)):
                actual = image.pixel(x, SHOT_H - 1 - y)[:3]
                if expected is None:  # checkerboard inside: black or white
                    test.assertIn(actual, [(0, 0, 0), (255, 255, 255)])
                else:
                    for a, e in zip(actual, expected):
                        test.assertLessEqual(abs(a - e), 3, f"{actual} != {expected}")


# What a render target shows, drawn at full alpha, is what its contents show drawn
# straight onto the screen. Each case draws a primitive (x, y relative to a 100x100 box)
# straight into the left box of a (40, 40, 40) screen and, through the 100x100 target
# :inner (left at its default transparent white background), into the right box; the
# target is drawn at the given alpha (the direct primitive's alpha is scaled to match)
# and, when nested, through a second target :outer first. A primitive copied into the
# clear target (blend mode 0) shows what it shows blended directly.
GLASS = [0xFF3C3CDC, 0x8050C83C, 0x3CE66432, 0x00FFFFFF]  # RGBA quadrants, opaque to clear
THROUGH_TARGETS = [
    # name, collection, primitive (Ruby Hash), target alpha, nested[, what is drawn directly instead]
    ("solid_opaque", "solids", "{x: 10, y: 10, w: 60, h: 60, r: 0, g: 0, b: 255, a: 255}", 255, False),
    ("solid_128", "solids", "{x: 10, y: 10, w: 60, h: 60, r: 0, g: 0, b: 255, a: 128}", 255, False),
    ("solid_40", "solids", "{x: 10, y: 10, w: 60, h: 60, r: 250, g: 180, b: 20, a: 40}", 255, False),
    ("solid_200_target_128", "solids", "{x: 10, y: 10, w: 60, h: 60, r: 30, g: 200, b: 90, a: 200}", 128, False),
    ("solid_128_nested", "solids", "{x: 10, y: 10, w: 60, h: 60, r: 0, g: 0, b: 255, a: 128}", 255, True),
    ("solid_copied_90", "solids", "{x: 10, y: 10, w: 60, h: 60, r: 200, g: 60, b: 0, a: 90, blendmode_enum: 0}", 255, False,
     "{x: 10, y: 10, w: 60, h: 60, r: 200, g: 60, b: 0, a: 90}"),
    ("sprite_128", "sprites", '{x: 10, y: 10, w: 64, h: 64, path: "sprites/quadrants.png", a: 128}', 255, False),
    ("translucent_pixels", "sprites", "{x: 10, y: 10, w: 80, h: 80, path: :glass, a: 255}", 255, False),
    ("translucent_pixels_160", "sprites", "{x: 10, y: 10, w: 80, h: 80, path: :glass, a: 160, r: 200}", 255, False),
    ("translucent_pixels_nested_target_100", "sprites", "{x: 10, y: 10, w: 80, h: 80, path: :glass, a: 255}", 100, True),
    ("translucent_pixels_copied_200", "sprites", "{x: 10, y: 10, w: 80, h: 80, path: :glass, a: 200, blendmode_enum: 0}", 255,
     False, "{x: 10, y: 10, w: 80, h: 80, path: :glass, a: 200}"),
    ("label_opaque", "labels", '{x: 5, y: 90, text: "Hg", size_px: 60, r: 255, g: 200, b: 40, a: 255}', 255, False),
    ("label_128", "labels", '{x: 5, y: 90, text: "Hg", size_px: 60, r: 40, g: 120, b: 255, a: 128}', 255, False),
    ("label_target_150", "labels", '{x: 5, y: 90, text: "Hg", size_px: 60, r: 255, g: 255, b: 255, a: 255}', 150, False),
]
TARGET_BACKGROUND = (40, 40, 40)


def through_targets_game():
    cases = "\n".join(f"  [{name!r}, :{kind}, {prim}, {alpha}, {str(nested).lower()}, {(direct + [prim])[0]}],"
                       for name, kind, prim, alpha, nested, *direct in THROUGH_TARGETS)
    return f"""
CASES = [
{cases}
]

def target(args, name)
  rt = args.outputs[name]
  rt.w = 100
  rt.h = 100
  rt.transient!
  rt
end

def tick(args)
  glass = args.pixel_array(:glass)
  glass.width = 2
  glass.height = 2
  glass.pixels = {GLASS!r}
  index = args.tick_count / 3
  if index >= CASES.length
    $zif.request_quit
    return
  end
  name, kind, primitive, alpha, nested, direct = CASES[index]
  args.outputs.background_color = {list(TARGET_BACKGROUND)!r}
  args.outputs.send(kind) << direct.merge(a: (direct[:a] * alpha / 255.0).round)
  target(args, :inner).send(kind) << primitive
  sprite = {{ x: 0, y: 0, w: 100, h: 100, path: :inner, a: alpha }}
  if nested
    target(args, :outer).sprites << sprite
    sprite = {{ x: 0, y: 0, w: 100, h: 100, path: :outer }}
  end
  args.outputs.sprites << sprite.merge(x: 100)
  if args.tick_count % 3 == 2
    args.outputs.screenshots << {{ x: 0, y: 0, w: 200, h: 100, path: "shots/#{{name}}.png", r: 0, g: 0, b: 0, a: 255 }}
  end
end
"""


class ThroughRenderTargets(unittest.TestCase):
    def test_a_target_shows_what_its_contents_show_drawn_directly(self):
        with open(QUADRANTS, "rb") as f:
            quadrants = f.read()
        files = {"app/main.rb": through_targets_game(), "sprites/quadrants.png": quadrants}
        for driver in ("software", "opengl"):
            result, ws = run_game(files, ("--set", "renderer.driver", driver), timeout=60)
            try:
                self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                self.assertIn(f"Using the {driver} renderer", result.stdout + result.stderr)
                for name, *_ in THROUGH_TARGETS:
                    with self.subTest(driver=driver, case=name):
                        self.assert_boxes_match(read_png(os.path.join(result.game_dir, "shots", f"{name}.png")))
            finally:
                ws.cleanup()

    def assert_boxes_match(self, image):
        worst, drawn = (0, None), False
        for y in range(image.height):
            for x in range(100):
                direct, through = image.pixel(x, y)[:3], image.pixel(x + 100, y)[:3]
                drawn = drawn or max(abs(c - b) for c, b in zip(direct, TARGET_BACKGROUND)) > 8
                difference = max(abs(c - t) for c, t in zip(direct, through))
                if difference > worst[0]:
                    worst = (difference, f"at ({x}, {y}) direct {direct}, through the target {through}")
        self.assertTrue(drawn, "the direct box shows nothing but the background")
        self.assertLessEqual(worst[0], 2, worst[1])


class ScreenshotPaths(unittest.TestCase):
    def test_a_screenshot_path_leaving_the_game_directory_is_refused(self):
        result, ws = run_game({"app/main.rb": """
def tick(args)
  args.outputs.screenshots << { x: 0, y: 0, w: 10, h: 10, path: "../escaped.png", r: 0, g: 0, b: 0, a: 255 } if args.tick_count == 2
  $zif.request_quit if args.tick_count == 6
end
"""})
        try:
            self.assertFalse(os.path.exists(os.path.join(ws.root, "escaped.png")))
            self.assertIn("Screenshot path '../escaped.png' must be relative and stay inside the game directory.",
                          result.stdout + result.stderr)
        finally:
            ws.cleanup()


class UnchangedScenes(unittest.TestCase):
    """A scene that repeats the one shown is not drawn again, yet still counts as a
    frame shown, and a screenshot or a missing image that appears still takes effect."""

    def test_a_repeated_scene_still_shows_screenshots_new_images_and_frames(self):
        with open(QUADRANTS, "rb") as f:
            quadrants = f.read()
        result, ws = run_game({"app/main.rb": """
def tick(args)
  args.outputs.background_color = [0, 0, 0]
  args.outputs.solids << {x: 0, y: 0, w: 100, h: 100, r: 255, g: 0, b: 0}
  args.outputs.sprites << {x: 200, y: 0, w: 64, h: 64, path: "sprites/late.png"}
  $zif.write_file("sprites/late.png", $zif.read_file("sprites/quadrants.png")) if args.tick_count == 20
  if args.tick_count == 150
    args.outputs.screenshots << { x: 0, y: 0, w: 300, h: 100, path: "shots/static.png", r: 0, g: 0, b: 0, a: 255 }
    ZIF::Log.info("render rate #{$zif.current_framerate_render}")
  end
  $zif.request_quit if args.tick_count == 152
end
""", "sprites/quadrants.png": quadrants}, timeout=60)
        try:
            self.assertEqual(result.returncode, 0, result.stderr[-2000:])
            shot = read_png(os.path.join(result.game_dir, "shots", "static.png"))
            self.assertEqual(shot.pixel(50, 50)[:3], (255, 0, 0))
            self.assertEqual(shot.pixel(150, 50)[:3], (0, 0, 0))
            self.assertEqual(shot.pixel(216, 100 - 48)[:3], RED)  # the image, no longer the checkerboard
            rate = int(result.stdout.split("render rate ")[1].split()[0])
            self.assertGreater(rate, 0)
        finally:
            ws.cleanup()


if __name__ == "__main__":
    unittest.main()
