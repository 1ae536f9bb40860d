"""Tweetcart mode: a game written as TICK { |args| ... } with the one-word drawing
methods. The shorthand's values are checked on the first tick; what reaches the screen
(the 160x90 scene scaled 8 times, a resized scene, the whole screen in a palette colour)
is checked in the engine's own screenshots, with either renderer."""

import itertools
import os
import unittest

from png import read_png
from qzv import run_game
from script_cases import PRELUDE, case_results, check_cases, err, ok

CASES = [
    ("one_grey", "sld!(1, 2, [100]); slds[-1]", ok("{:x=>1, :y=>2, :w=>1, :h=>1, :r=>100, :g=>100, :b=>100, :a=>255, :path=>:pixel}")),
    ("sized_with_colour", "sld!(1, 2, 3, 4, [10, 20]); slds[-1].values_at(:w, :h, :r, :g, :b, :a)", ok("[3, 4, 10, 20, 20, 255]")),
    ("seven_numbers", "sld!(1, 2, 3, 4, 5, 6, 7); slds[-1].values_at(:r, :g, :b, :a)", ok("[5, 6, 7, 255]")),
    ("three_numbers", "sld!(1, 2, 3)", err("RuntimeError", "I don't know how to render [1, 2, 3] with reasonable defaults.")),
    ("many", "n = slds.length; slds!([1, 1], [2, 2, [255, 0, 0]]); slds!(1, 1); slds.length - n", ok("3")),
    ("backgrounds", "[bg!, bg!(40), bg!(10, 20)]", ok("[[255, 255, 255], [40, 40, 40], [10, 20, 20]]")),
    ("scene_scale_4", "scene!(320, 180).values_at(:x, :y, :w, :h)", ok("[0, 0, 1280, 720]")),
    ("scene_scale_7_centred", "r = scene!(100, 100).values_at(:x, :y, :w, :h); scene!(160, 90); r", ok("[290, 10, 700, 700]")),
    ("palette", "[pal.length, pal[0], pal[8], pal[31], create_tweetcart_palette == pal]",
     ok("[32, [0, 0, 0], [251, 242, 54], [138, 111, 48], true]")),
    ("trigonometry", "[sin(90), cos_d(0), sin_r(0), cos_r(0), sin_d(30).round(6)]", ok("[1.0, 1.0, 0.0, 1.0, 0.5]")),
    ("state", "[tc, $args.state.tweetcart_state, $args.state.tweet_scene]",
     ok("[0, {:pallet_number=>0, :render_method=>:scene}, {:x=>0, :y=>0, :w=>1280, :h=>720, :path=>:scene}]")),
    ("colour", "[color(3), color(0)]", ok("[3, 0]")),
]

SHOT = '$args.outputs.screenshots << { x: 0, y: 0, w: 1280, h: 720, path: "shots/%s.png", r: 0, g: 0, b: 0, a: 255 }'

GAME = PRELUDE + """
TICK do |args|
  if tc == 0
%s
    slds.clear
  end
  bg!(10, 20)
  if tc < 10
    sld!(10, 20)
    sld!(30, 40, 4, 2, [255, 0, 0])
    sld!(60, 40, 4, 2, [0, 0, 255, 128])
    %s if tc == 8
  elsif tc < 20
    scene!(100, 100)
    sld!(0, 0)
    %s if tc == 18
  else
    pixels!
    color(8)
    %s if tc == 28
    $zif.request_quit if tc == 30
  end
end
""" % ("\n".join(f"    qzv_case({label!r}) {{ {expr} }}" for label, expr, _ in CASES),
       SHOT % "scene", SHOT % "resized", SHOT % "pixels")

BACKGROUND, WHITE, RED, YELLOW = (10, 20, 20), (255, 255, 255), (255, 0, 0), (251, 242, 54)
HALF_BLUE = tuple(round((blue * 128 + back * 127) / 255) for blue, back in zip((0, 0, 255), BACKGROUND))
# Screen points (x, y from the bottom-left corner) and the colour each must show.
SHOTS = {
    # A cell of the 160x90 scene is 8x8 on the screen.
    "scene": [((84, 164), WHITE), ((76, 164), BACKGROUND), ((84, 172), BACKGROUND), ((256, 328), RED),
              ((276, 328), BACKGROUND), ((496, 328), HALF_BLUE), ((640, 600), BACKGROUND)],
    # 100x100 at scale 7, centred: the scene covers (290, 10)..(990, 710).
    "resized": [((293, 13), WHITE), ((286, 13), BACKGROUND), ((300, 13), BACKGROUND), ((640, 360), BACKGROUND)],
    "pixels": [((5, 5), YELLOW), ((640, 360), YELLOW), ((1275, 715), YELLOW)],
}


class Tweetcart(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.runs = {driver: run_game({"app/main.rb": GAME}, ("--set", "renderer.driver", driver), timeout=60)
                    for driver in ("software", "opengl")}
        cls.result = cls.runs["software"][0]

    @classmethod
    def tearDownClass(cls):
        for _, ws in cls.runs.values():
            ws.cleanup()

    def test_shorthand_values(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr[-2000:])
        self.assertTrue(case_results(self.result.stdout), self.result.stdout[-3000:])
        check_cases(self, self.result.stdout, CASES)

    def test_what_reaches_the_screen(self):
        for (driver, (result, _)), (name, checks) in itertools.product(self.runs.items(), SHOTS.items()):
            image = read_png(os.path.join(result.game_dir, "shots", f"{name}.png"))
            for (x, y), expected in checks:
                with self.subTest(driver=driver, shot=name, at=(x, y)):
                    actual = image.pixel(x, image.height - 1 - y)[:3]
                    for a, e in zip(actual, expected):
                        self.assertLessEqual(abs(a - e), 3, f"{actual} != {expected}")


if __name__ == "__main__":
    unittest.main()
