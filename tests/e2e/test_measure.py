"""Text and sprite measurement and image loading as a game sees them (FFI::Misc#calcstringbox,
#calcspritebox, FFI::File#load_image), and what fonts the engine starts with.

Widths are those of DejaVu Sans, the font the build puts beside the executable: advances
W 2025, A 1401, V 1401 and kerning A-V -131 in a 2384-unit line (ascender 1901, descender
-483), summed in hundredths of a pixel."""

import re
import struct
import unittest
import zlib

from qzv import run_game
from script_cases import case_results, cases_game


def png(width, height, rgba_rows):
    """A minimal 8-bit RGBA PNG; rgba_rows is a list of rows of (r, g, b, a)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rgba_rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def numbers(text):
    return [float(n) for n in re.findall(r"-?\d+(?:\.\d+)?(?:e-?\d+)?", text)]


GAME_FILES = {
    "sprites/wide.png": png(4, 3, [[(0, 0, 255, 255)] * 4] * 3),
    "sprites/two.png": png(2, 1, [[(255, 0, 0, 255), (0, 255, 0, 128)]]),
    "sprites/broken.png": b"\x89PNG\r\n\x1a\nnothing more",
    "fonts/broken.ttf": b"not a font",
}


class Measurement(unittest.TestCase):
    # label, expression, expected [width, height]
    STRING_BOXES = [
        ("text_w_22", 'm.calcstringbox("W", 0, "font.ttf")', [18.68, 22]),
        ("text_w_24", 'm.calcstringbox("W", 1, "font.ttf")', [20.38, 24]),
        ("text_w_20", 'm.calcstringbox("W", -1, "font.ttf")', [16.98, 20]),
        ("text_w_half_enum", 'm.calcstringbox("W", 0.5, "font.ttf")', [19.53, 23]),
        ("text_kerned", 'm.calcstringbox("AV", 0, "font.ttf")', [24.6311, 22]),
        ("text_empty", 'm.calcstringbox("", 0, "font.ttf")', [0, 22]),
        ("text_unknown_font", 'm.calcstringbox("W", 0, "fonts/none.ttf")', [18.68, 22]),
        ("text_broken_font", 'm.calcstringbox("W", 0, "fonts/broken.ttf")', [18.68, 22]),
        ("text_nil_font", 'm.calcstringbox("W", 0, nil)', [18.68, 22]),
    ]
    EXACT = [
        ("text_needs_string", 'm.calcstringbox(5, 0, "font.ttf")', '!! TypeError: "Integer cannot be converted to String"'),
        ("sprite_from_header", 'm.calcspritebox("sprites/wide.png")', "=> [4, 3]"),
        ("sprite_missing", 'm.calcspritebox("sprites/none.png")', "=> nil"),
        ("sprite_broken", 'm.calcspritebox("sprites/broken.png")', "=> nil"),
        # Red in the lowest byte, alpha in the highest.
        ("image_pixels", 'f.load_image("sprites/two.png")', "=> [[4278190335, 2147548928], 2, 1]"),
        ("image_missing", 'f.load_image("sprites/none.png")', "=> nil"),
        ("image_broken", 'f.load_image("sprites/broken.png")', "=> nil"),
        ("image_outside", 'f.load_image("../outside.png")', "=> nil"),
        ("image_absolute", 'f.load_image("/etc/hostname")', "=> nil"),
    ]

    @classmethod
    def setUpClass(cls):
        rows = [(label, expr) for label, expr, _ in cls.STRING_BOXES + cls.EXACT]
        game = cases_game(rows, before="    m = $zif.ffi_misc\n    f = $zif.ffi_file")
        cls.result, ws = run_game(dict(GAME_FILES, **{"app/main.rb": game}))
        ws.cleanup()
        cls.results = case_results(cls.result.stdout)

    def test_engine_ran_every_case(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        self.assertEqual(len(self.results), len(self.STRING_BOXES) + len(self.EXACT), self.result.stdout[-3000:])

    def test_text_is_measured_at_size_enum_times_two_plus_22_with_the_default_font_as_fallback(self):
        for label, _, (width, height) in self.STRING_BOXES:
            with self.subTest(label):
                got = self.results.get(label, "")
                self.assertTrue(got.startswith("=> ["), got)
                w, h = numbers(got)
                self.assertAlmostEqual(w, width, delta=2e-3)
                self.assertAlmostEqual(h, height, delta=1e-3)

    def test_sprite_boxes_and_images(self):
        for label, _, expected in self.EXACT:
            with self.subTest(label):
                self.assertEqual(self.results.get(label), expected)


class PixelArraySize(unittest.TestCase):
    def test_an_uploaded_pixel_array_is_measured_once_the_renderer_has_it(self):
        game = """
def tick(args)
  if args.tick_count == 0
    ZIF::Log.info("BEFORE #{$zif.ffi_misc.calcspritebox('p').inspect}")
    $zif.ffi_draw.upload_pixel_array("p", 3, 2, [0xFF0000FF] * 6)
  else
    # The render thread takes the upload on one of its next frames: a slow (sanitized)
    # build may need many ticks for that.
    size = $zif.ffi_misc.calcspritebox('p')
    if size || args.tick_count == 600
      ZIF::Log.info("AFTER #{size.inspect}")
      $zif.request_quit
    end
  end
end
"""
        result, ws = run_game({"app/main.rb": game})
        ws.cleanup()
        self.assertIn("[Game] BEFORE nil", result.stdout)
        self.assertIn("[Game] AFTER [3, 2]", result.stdout)


class StartupFonts(unittest.TestCase):
    def test_a_corrupt_game_font_stops_start_up_with_its_reason(self):
        result, ws = run_game({"app/main.rb": "def tick(args); $zif.request_quit; end\n", "font.ttf": b"\x00\x01\x00\x00junk"})
        ws.cleanup()
        self.assertEqual(result.returncode, 1)
        self.assertIn("Startup failure!", result.stderr)
        self.assertIn("Couldn't create render context: Font 'font.ttf' is bogus or corrupt", result.stderr)

    def test_a_game_without_its_own_font_starts_with_the_engine_font(self):
        result, ws = run_game({"app/main.rb": "def tick(args)\n  ZIF::Log.info('TICKED')\n  $zif.request_quit\nend\n"})
        ws.cleanup()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("TICKED", result.stdout)


if __name__ == "__main__":
    unittest.main()
