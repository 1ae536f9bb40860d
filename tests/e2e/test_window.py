"""The canvas in a window of another shape: scaled to fit and letterboxed, with the
bars in the game's background colour. Reads the window's pixels from the X server."""

import os
import struct
import subprocess
import time
import unittest

from qzv import Workspace, terminate, wait_for

GAME = """
def tick(args)
  args.outputs.background_color = [200, 50, 50]
  args.outputs.solids << {x: 0, y: 0, w: 1280, h: 720, r: 20, g: 200, b: 20}
  args.outputs.solids << {x: 0, y: 0, w: 100, h: 100, r: 20, g: 20, b: 220}
  ZIF::Log.info("READY") if args.tick_count == 10
end
"""


def window_pixels(window_id):
    """(width, height, pixel(x, y) -> (r, g, b)) from an xwd dump of the window."""
    # A window being resized or redrawn on a loaded X server can refuse a dump for a
    # moment: ask again before giving up.
    for attempt in range(10):
        dump = subprocess.run(["xwd", "-id", window_id, "-silent"], capture_output=True)
        if dump.returncode == 0 or attempt == 9:
            break
        time.sleep(0.2)
    dump.check_returncode()
    data = dump.stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height, byte_order = fields[0], fields[4], fields[5], fields[7]
    bytes_per_line, ncolors = fields[12], fields[19]
    # X servers differ in how they declare 24-bit pixels; the row length tells the size.
    bytes_per_pixel = bytes_per_line // width
    assert bytes_per_pixel in (3, 4), fields
    start = header_size + ncolors * 12

    def pixel(x, y):
        offset = start + y * bytes_per_line + x * bytes_per_pixel
        b, g, r = data[offset], data[offset + 1], data[offset + 2]
        return (r, g, b) if byte_order == 0 else (data[offset + 1], data[offset + 2], data[offset + 3])

    return width, height, pixel


class Letterbox(unittest.TestCase):
    def test_non_16_by_9_window_letterboxes_the_canvas_in_the_background_colour(self):
        ws = Workspace()
        try:
            game = ws.add_game({"app/main.rb": GAME,
                                "metadata/game_metadata.txt": "devid=t\ndevtitle=T\ngameid=letterbox\ngametitle=Letterbox Probe\nversion=1\n"})
            proc = ws.start([game])
            log_path = os.path.join(ws.install_dir, "logs", "letterbox.log")
            self.assertTrue(wait_for(lambda: os.path.exists(log_path) and "READY" in open(log_path).read()))
            window_id = subprocess.run(["xdotool", "search", "--name", "^Letterbox Probe$"], capture_output=True,
                                       text=True).stdout.split()[0]
            subprocess.run(["xdotool", "windowsize", window_id, "1000", "800"], check=True)
            width, height, pixel = None, None, None

            def resized():
                nonlocal width, height, pixel
                width, height, pixel = window_pixels(window_id)
                return (width, height) == (1000, 800) and pixel(500, 400) == (20, 200, 20) and \
                    pixel(500, 5) == (200, 50, 50)

            # The X server shows the enlarged window before the engine has presented a
            # frame at the new size: wait for one.
            self.assertTrue(wait_for(resized, timeout=10), (width, height, pixel(500, 5) if pixel else None))
            # 1280x720 scaled to 1000 wide is 562.5 high: bars of about 118 rows above and below.
            self.assertEqual(pixel(500, 5), (200, 50, 50))
            self.assertEqual(pixel(500, 794), (200, 50, 50))
            self.assertEqual(pixel(500, 125), (20, 200, 20))
            # The canvas's bottom-left corner sits just above the lower bar.
            self.assertEqual(pixel(10, 800 - 125), (20, 20, 220))
            self.assertEqual(pixel(10, 800 - 110), (200, 50, 50))
            code, _, err = terminate(proc)
            self.assertEqual(code, 0, err)
        finally:
            ws.cleanup()


if __name__ == "__main__":
    unittest.main()
