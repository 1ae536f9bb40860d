"""Hostile inputs that used to stop, crash or escape a game: an image too large for the
device, a background sleep of weeks, a save whose tick count never reaches zero, a font
with scribbled glyph data, a log directory that is a symlink out of the installation.
The game must go on ticking and must quit when asked. Runs under the X server the
suite provides (OpenGL on llvmpipe, which takes textures up to 16384 pixels a side)."""

import os
import struct
import time
import unittest
import zlib

from qzv import Workspace, read_text, terminate, wait_for


def png_claiming(width, height):
    """A small PNG whose header claims width x height: a few rows of zeros compressed,
    so the file is tiny while its decoded pixels would fill a gigabyte."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = zlib.compress(b"\0" * (width * 4 + 1) * 4)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", rows) + chunk(b"IEND", b""))


def scribbled_font():
    """DejaVu Sans with bytes overwritten all through its glyph outlines and their offsets."""
    with open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb") as f:
        font = bytearray(f.read())
    tables = struct.unpack(">H", font[4:6])[0]
    seed = 7
    for i in range(tables):
        tag, _, offset, length = struct.unpack(">4sIII", font[12 + 16 * i:28 + 16 * i])
        if tag in (b"glyf", b"loca", b"cmap", b"hmtx", b"GPOS"):
            for _ in range(200):
                seed = (seed * 1103515245 + 12345) % 2**31
                font[offset + seed % length] = seed >> 23 & 0xFF
    return bytes(font)


# Logs its tick count every 30 ticks (so a test sees that it still ticks), runs the
# case's code on tick 5, and quits on tick 150 unless the case waits for a signal.
GAME = """
def tick(args)
  ZIF::Log.info("TICKING #{args.tick_count}") if args.tick_count % 30 == 0
CODE
  $zif.request_quit if args.tick_count == 150 && !$wait_for_signal
end
"""


class HostileLimits(unittest.TestCase):
    CASES = [
        # ---- images, fonts, files, settings -------------------------------------------
        {
            "name": "a 16385x16385 image is refused from its header and the game keeps its pace",
            "files": {"sprites/huge.png": png_claiming(16385, 16385)},
            "code": "  args.outputs.sprites << {x: 0, y: 0, w: 100, h: 100, path: 'sprites/huge.png'}",
            "args": [],
            "log": "Image 'sprites/huge.png' is 16385x16385, larger than the largest texture this device takes",
            "log_once": True,
        },
        {
            "name": "a background sleep of 4294967295 ms still draws and quits on request",
            "files": {},
            "code": "",
            "args": ["--set", "renderer.background_sleep", "4294967295"],
        },
        {
            "name": "a background sleep of -1 still quits on SIGTERM",
            "files": {},
            "code": "  $wait_for_signal = true",
            "args": ["--set", "renderer.background_sleep", "-1"],
            "signal": True,
        },
        {
            "name": "a save with tick_count -2000000000 is refused and the game keeps ticking",
            "files": {"game_state.txt": "{:entity_id=>1, :tick_count=>-2000000000, :score=>41}"},
            "code": """  if args.tick_count == 5
    args.state.score = 7
    begin
      $zif.load_state
    rescue => e
      ZIF::Log.info("REFUSED #{e.message.lines[1]}")
    end
    ZIF::Log.info("SCORE #{args.state.score}")
  end""",
            "args": [],
            "log": "REFUSED The saved state in game_state.txt has a tick_count of -2000000000, outside -1..",
            "also": "SCORE 7",
        },
        {
            "name": "labels in a font with scribbled glyph data draw without reading outside it",
            "files": {"fonts/scribbled.ttf": scribbled_font(), "fonts/cut.ttf": scribbled_font()[:3000]},
            "code": """  args.outputs.labels << {x: 10, y: 700, text: "Hello AV To gjpq \u00c5 %@", font: 'fonts/scribbled.ttf', size_px: 40}
  args.outputs.labels << {x: 10, y: 600, text: "Hello", font: 'fonts/cut.ttf'}
  args.outputs.labels << {x: 10, y: 500, text: "Hello " * 5, font: 'fonts/scribbled.ttf', size_enum: 20}""",
            "args": [],
            "log": "Font 'fonts/cut.ttf' is bogus or corrupt",
        },
        {
            "name": "a logs directory that is a symlink out of the installation is not written through",
            "files": {},
            "code": "",
            "args": [],
            "symlinked_logs": True,
            "log": "Failed to open logfile 'logs/hello-SDL.log'",
        },
        # ---- drawing -------------------------------------------------------------------
        # ---- record and replay ---------------------------------------------------------
        # ---- development server and logs -----------------------------------------------
        # ---- HTTP client ---------------------------------------------------------------
        # ---- packaging and sounds ------------------------------------------------------
    ]

    def test_hostile_limits_keep_the_game_ticking(self):
        for case in self.CASES:
            with self.subTest(case["name"]):
                self.run_case(case)

    def run_case(self, case):
        ws = Workspace()
        game_dir = ws.add_game({"app/main.rb": GAME.replace("CODE", case["code"]), **case["files"]})
        outside = os.path.join(ws.root, "outside")
        if case.get("symlinked_logs"):
            os.makedirs(outside)
            os.symlink(outside, os.path.join(ws.install_dir, "logs"))
        proc = ws.start([game_dir, *case["args"]])
        try:
            log = os.path.join(ws.install_dir, "logs", "hello-SDL.log")
            # Ticks 0..120 at 60 a second take two seconds; a stalled game logs none past 0.
            # Without a log file, the game quitting by itself on tick 150 shows it ticked.
            ticked = case.get("symlinked_logs") or wait_for(
                lambda: os.path.exists(log) and "TICKING 120" in read_text(log), timeout=20)
            if case.get("signal"):
                started = time.time()
                code, out, err = terminate(proc, timeout=20)
                self.assertLess(time.time() - started, 10, "SIGTERM took too long to end the game")
            else:
                out, err = proc.communicate(timeout=20)
                code = proc.returncode
            self.assertTrue(ticked, f"the game stopped ticking\nstdout:\n{out}\nstderr:\n{err}")
            self.assertEqual(code, 0, err)
            for key in ("log", "also"):
                if key in case:
                    self.assertIn(case[key], out)
            self.assertIn("TICKING 120", out)
            if case.get("symlinked_logs"):
                self.assertEqual(os.listdir(outside), [], "nothing may be written through the link")
            if case.get("log_once"):
                self.assertEqual(out.count(case["log"]), 1, out)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
            ws.cleanup()


if __name__ == "__main__":
    unittest.main()
