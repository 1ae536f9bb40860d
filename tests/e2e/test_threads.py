"""What the simulation thread sees of state the render thread owns: the window's sizes
after a quick series of resizes, and text measured in fonts the renderer has not drawn
yet while it is busy drawing labels in others. Both games run in a real window on the
X server the suite runs under (test_window.py does the same)."""

import os
import re
import shutil
import subprocess
import unittest

from qzv import Workspace, read_text, run_game, terminate, wait_for

METADATA = "devid=t\ndevtitle=T\ngameid={gameid}\ngametitle={title}\nversion=1\nhd=true\n"

RESIZE_TITLE = "Resize Intake Probe"
RESIZE_GAME = """
# The game takes new sizes in slowly, as one that lays itself out again on every
# resize might: for longer than a render frame, so the render thread handles the next
# resize events while the simulation thread is still taking in the previous sizes.
module SlowSizeIntake
  def device_and_render_sizes(*sizes)
    started = Time.now
    while Time.now - started < 0.1
    end
    super
  end
end
ZIF::Runtime.prepend(SlowSizeIntake)

def tick(args)
  g = args.grid
  seen = [g.window_width, g.window_height, g.native_width, g.native_height]
  if seen != $sizes_seen
    $sizes_seen = seen
    ZIF::Log.info("SIZES #{seen.join(' ')}")
  end
  args.outputs.solids << {x: 0, y: 0, w: 1280, h: 720, r: 40, g: 90, b: 160}
  ZIF::Log.info("READY") if args.tick_count == 10
end
"""

# Bursts of window sizes sent with nothing in between; each ends on a size the others
# never visit, so the size the game last reports tells which resize it saw last.
BURSTS = [
    [(600 + 53 * i, 400 + 31 * i) for i in range(10)] + [(1111, 666)],
    [(1500 - 47 * i, 900 - 29 * i) for i in range(10)] + [(777, 555)],
    [(640 + 61 * i, 900 - 41 * i) for i in range(10)] + [(1357, 802)],
]


class ResizeIntake(unittest.TestCase):
    def test_the_game_ends_up_seeing_the_size_of_the_last_resize_in_a_burst(self):
        if not shutil.which("xdotool"):
            self.skipTest("needs xdotool")
        ws = Workspace()
        proc = None
        try:
            game = ws.add_game({"app/main.rb": RESIZE_GAME,
                                "metadata/game_metadata.txt": METADATA.format(gameid="resizeintake", title=RESIZE_TITLE)})
            proc = ws.start([game])
            log_path = os.path.join(ws.install_dir, "logs", "resizeintake.log")

            def log():
                return read_text(log_path) if os.path.exists(log_path) else ""

            self.assertTrue(wait_for(lambda: "READY" in log() or proc.poll() is not None, timeout=60), log()[-3000:])
            self.assertIsNone(proc.poll(), log()[-3000:])
            window_id = None

            def window_shown():
                nonlocal window_id
                window_id = next(iter(xdotool("search", "--name", f"^{RESIZE_TITLE}$").split()), None)
                return window_id is not None

            self.assertTrue(wait_for(window_shown, timeout=20), "the game's window was not found")

            def last_reported():
                found = re.findall(r"\[Game\] SIZES (\d+) (\d+) (\d+) (\d+)", log())
                return tuple(map(int, found[-1])) if found else None

            for burst in BURSTS:
                for width, height in burst:
                    xdotool("windowsize", window_id, width, height)
                final = burst[-1]
                geometry = None

                def window_at_final_size():
                    nonlocal geometry
                    geometry = window_geometry(window_id)
                    return geometry == final

                # Without a window manager the X server gives the window exactly what was asked.
                self.assertTrue(wait_for(window_at_final_size, timeout=20), (geometry, final))
                # Window size, then the render output size (the same here: no high-DPI scaling).
                expected = final + final
                self.assertTrue(wait_for(lambda: last_reported() == expected, timeout=20),
                                f"the window is {final[0]}x{final[1]} but the game last saw "
                                f"window+output sizes {last_reported()}: a resize was lost")
            code, _, err = terminate(proc, timeout=30)
            proc = None
            self.assertEqual(code, 0, err)
        finally:
            if proc and proc.poll() is None:
                proc.kill()
                proc.communicate()
            ws.cleanup()


def xdotool(*args):
    done = subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True, timeout=30)
    return done.stdout


def window_geometry(window_id):
    fields = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window_id).split() if "=" in line)
    return int(fields.get("WIDTH", -1)), int(fields.get("HEIGHT", -1))


DEJAVU = "/usr/share/fonts/truetype/dejavu"
TEXT = "Quartz vale, 0123 WAVY kerning"

# Fonts the labels use from the first tick on, so the render thread keeps rasterising
# and packing glyphs into their atlases (the default font is drawn too).
DRAWN_FONTS = {"fonts/drawn/condensed.ttf": "DejaVuSansCondensed.ttf",
               "fonts/drawn/oblique.ttf": "DejaVuSans-Oblique.ttf"}
# Fonts the game measures before any label has used them, then draws from that tick
# on. Two paths name the same file: they must measure alike, and unlike every other.
MEASURED_FONTS = {"fonts/serif.ttf": "DejaVuSerif.ttf",
                  "fonts/mono.ttf": "DejaVuSansMono.ttf",
                  "fonts/bold.ttf": "DejaVuSans-Bold.ttf",
                  "fonts/more/serif_again.ttf": "DejaVuSerif.ttf"}

MEASURE_GAME = """
TEXT = %(text)r
DRAWN = %(drawn)s
MEASURED = %(measured)s

def box(font, text = TEXT)
  $zif.ffi_misc.calcstringbox(text, 0, font)
end

def tick(args)
  t = args.tick_count
  $first ||= {}
  MEASURED.each_with_index do |font, i|
    if t == 10 + 8 * i
      $first[font] = box(font)
      ZIF::Log.info("FIRST #{font} #{$first[font].join(' ')}")
      ZIF::Log.info("MONO #{font} #{box(font, 'M' * 12)[0]} #{box(font, 'i' * 12)[0]}")
    elsif $first[font] && box(font) != $first[font]
      ZIF::Log.info("DRIFT #{font} #{box(font).join(' ')}")
    end
  end
  ZIF::Log.info("DEFAULT #{box(nil).join(' ')}") if t == 1
  fonts = [nil] + DRAWN + $first.keys
  # Sizes cycle slowly through many steps, so that new glyphs keep being rasterised.
  160.times do |i|
    size = ((t + i) %% 48) * 0.25 - 2
    args.outputs.labels << {x: (i * 97) %% 1200, y: 20 + (i * 43) %% 680, text: "#{TEXT} #{t} #{i}",
                            size_enum: size, font: fonts[i %% fonts.length], r: i, g: 255 - i, b: 90}
  end
  if t == 125
    MEASURED.each { |font| ZIF::Log.info("LATER #{font} #{box(font).join(' ')}") }
    $zif.request_quit
  end
end
"""


class MeasureWhileDrawing(unittest.TestCase):
    def test_a_font_measured_before_it_is_drawn_measures_as_it_does_once_drawn(self):
        fonts = {**DRAWN_FONTS, **MEASURED_FONTS}
        if not all(os.path.exists(os.path.join(DEJAVU, name)) for name in fonts.values()):
            self.skipTest(f"needs the DejaVu fonts in {DEJAVU}")
        files = {path: read_bytes(os.path.join(DEJAVU, name)) for path, name in fonts.items()}
        game = MEASURE_GAME % {"text": TEXT, "drawn": ruby_strings(DRAWN_FONTS), "measured": ruby_strings(MEASURED_FONTS)}
        files["app/main.rb"] = game
        files["metadata/game_metadata.txt"] = METADATA.format(gameid="measurewhiledrawing", title="Measure Probe")
        result, ws = run_game(files, timeout=120)
        ws.cleanup()
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        for marker in ("ERROR", "AddressSanitizer", "ThreadSanitizer", "LeakSanitizer", "runtime error"):
            self.assertNotIn(marker, result.stderr, result.stderr[-3000:])
        self.assertNotIn("[Game] DRIFT", result.stdout)

        def logged(kind):
            return {font: tuple(map(float, rest.split()))
                    for font, rest in re.findall(rf"\[Game\] {kind} (\S+) (.*)", result.stdout)}

        first, later, mono = logged("FIRST"), logged("LATER"), logged("MONO")
        default = re.search(r"\[Game\] DEFAULT (.*)", result.stdout)
        self.assertIsNotNone(default, result.stdout[-3000:])
        default = tuple(map(float, default.group(1).split()))
        for font, source in MEASURED_FONTS.items():
            with self.subTest(font=font):
                self.assertIn(font, first, result.stdout[-3000:])
                width, height = first[font]
                self.assertGreater(width, 0)
                self.assertGreater(height, 0)
                self.assertEqual(later.get(font), first[font])
                # Measured in the font itself, not in the default it falls back to.
                self.assertNotEqual(width, default[0])
                for other, other_source in MEASURED_FONTS.items():
                    if other != font and other in first:
                        self.assertEqual(first[other][0] == width, other_source == source, (font, other))
                wide, narrow = mono[font]
                self.assertEqual(wide == narrow, source == "DejaVuSansMono.ttf", (wide, narrow))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def ruby_strings(paths):
    return "[" + ", ".join(f'"{p}"' for p in paths) + "]"


if __name__ == "__main__":
    unittest.main()
