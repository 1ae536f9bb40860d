"""Labels keep their laid-out text between frames: what a label draws from that layout
is pixel for pixel what the same label drew when it was laid out fresh, and what it
draws again once other text has pushed it out. A table of labels (alignments, anchors,
colours, alpha, blend modes, fonts, sizes, kerned pairs, text beyond ASCII, a fractional
position, labels into a render target, label runs split by other records) is captured
the first frame it is drawn, two frames later (kept since its second frame), and after
three frames of thousands of long new strings, each drawn twice so that it is kept too,
past the cache's bounds; with both renderers."""

import os
import unittest

from png import read_png
from qzv import run_game

FONTS = "/usr/share/fonts/truetype/dejavu"
BACKGROUND = (30, 40, 50)
LABELS = [
    '{x: 10, y: 700, text: "AVATAR To Wave, LT Yo", size_enum: 2, r: 255, g: 255, b: 255}',
    '{x: 640, y: 660, text: "AVATAR To Wave, LT Yo", size_px: 30, alignment_enum: 1, r: 250, g: 80, b: 40, a: 200}',
    '{x: 1270, y: 620, text: "right aligned, kerned: AV AW Ty", alignment_enum: 2, r: 40, g: 220, b: 90, a: 128}',
    '{x: 10, y: 560, text: "added Wo", size_px: 40, r: 90, g: 90, b: 250, blendmode_enum: 2}',
    '{x: 300, y: 560, text: "multiplied", size_px: 40, r: 250, g: 200, b: 90, blendmode_enum: 4}',
    '{x: 600, y: 560, text: "modulated", size_px: 40, r: 250, g: 200, b: 90, blendmode_enum: 3}',
    '{x: 900, y: 560, text: "copied", size_px: 40, r: 250, g: 200, b: 90, a: 100, blendmode_enum: 0}',
    '{x: 10, y: 440, text: "oblique font AV", font: "fonts/oblique.ttf", size_px: 28, r: 255, g: 255, b: 0}',
    '{x: 640, y: 440, text: "bold font To", font: "fonts/bold.ttf", size_px: 28, alignment_enum: 1, '
    'vertical_alignment_enum: 1, r: 0, g: 255, b: 255}',
    '{x: 200, y: 380, text: "anchored \u00c4pfel \u00fcnd \u00d6l \u2014 \u2260 \u2211", anchor_x: 0.5, anchor_y: 0.5, '
    'size_px: 20, r: 255, g: 128, b: 255}',
    '{x: 10, y: 340, text: "top at y", vertical_alignment_enum: 2, size_enum: -2, r: 200, g: 200, b: 200}',
    '{x: 333.3, y: 300.7, text: "fractional position", size_px: 17.5, r: 255, g: 255, b: 255, a: 230}',
]
INTO_TARGET = [
    '{x: 5, y: 90, text: "into a target AV", size_px: 30, r: 255, g: 220, b: 120, a: 180}',
    '{x: 5, y: 45, text: "copied into it To", size_px: 30, r: 120, g: 220, b: 255, a: 150, blendmode_enum: 0}',
]
SHOTS = {3: "fresh", 5: "kept", 10: "again"}  # tick -> screenshot; ticks 6..8 draw the strings pushing the table out


def labels_game():
    labels_ruby = ",\n  ".join(LABELS)
    return f"""
LABELS = [
  {labels_ruby}
]
INTO_TARGET = [{", ".join(INTO_TARGET)}]
SHOTS = {{{", ".join(f"{tick} => {name!r}" for tick, name in SHOTS.items())}}}

def draw_table(args)
  args.outputs.labels << LABELS[0, 6]
  args.outputs.solids << {{ x: 600, y: 20, w: 30, h: 30, r: 200, g: 0, b: 0 }}
  args.outputs.labels << LABELS[6..]
  rt = args.outputs[:words]
  rt.w = 400
  rt.h = 100
  rt.transient!
  rt.background_color = [0, 0, 0, 0]
  rt.labels << INTO_TARGET
  args.outputs.sprites << {{ x: 700, y: 100, w: 400, h: 100, path: :words }}
end

def tick(args)
  t = args.tick_count
  args.outputs.background_color = {list(BACKGROUND)!r}
  if (6..8).cover?(t)
    strings = Array.new(1500) {{ |i| {{ x: 1300, y: i % 720, text: "#{{t}}-#{{i}} #{{'kept too ' * 9}}", size_px: 10 }} }}
    2.times {{ args.outputs.labels << strings }}
  elsif t >= 3
    draw_table(args)
  end
  args.outputs.screenshots << {{ x: 0, y: 0, w: 1280, h: 720, path: "shots/#{{SHOTS[t]}}.png" }} if SHOTS[t]
  $zif.request_quit if t == 12
end
"""


def font_bytes(name):
    with open(os.path.join(FONTS, name), "rb") as f:
        return f.read()


class LaidOutTextIsKept(unittest.TestCase):
    def test_kept_text_draws_the_pixels_fresh_text_drew(self):
        files = {"app/main.rb": labels_game(), "fonts/oblique.ttf": font_bytes("DejaVuSans-Oblique.ttf"),
                 "fonts/bold.ttf": font_bytes("DejaVuSans-Bold.ttf")}
        for driver in ("software", "opengl"):
            result, ws = run_game(files, ("--set", "renderer.driver", driver), timeout=60)
            try:
                self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                self.assertIn(f"Using the {driver} renderer", result.stdout + result.stderr)
                shots = {name: read_png(os.path.join(result.game_dir, "shots", f"{name}.png"))
                         for name in SHOTS.values()}
                fresh = shots["fresh"]
                drawn = sum(1 for row in fresh.rows for x in range(0, len(row), 4)
                            if tuple(row[x:x + 3]) != BACKGROUND)
                self.assertGreater(drawn, 20000, f"{driver}: the table drew too little")
                for name in ("kept", "again"):
                    with self.subTest(driver=driver, shot=name):
                        self.assertEqual((shots[name].width, shots[name].height), (fresh.width, fresh.height))
                        differing = [y for y in range(fresh.height) if shots[name].rows[y] != fresh.rows[y]]
                        self.assertEqual(differing, [], "rows differing from the fresh frame")
            finally:
                ws.cleanup()


if __name__ == "__main__":
    unittest.main()
