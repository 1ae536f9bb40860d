"""Numbers a game should not draw with — NaN, infinities, 1e30 — in every field of
every primitive, in screenshots (their colour key too) and in the grid: the game keeps
ticking and the engine stays defined (the sanitized thread/memory checks run this game too)."""

import unittest

from qzv import run_game

GAME = """
BAD = [Float::NAN, Float::INFINITY, -Float::INFINITY, 1e30, -1e30, 2**62, -2**62]

def tick(args)
  bad = BAD[args.tick_count % BAD.length]
  args.outputs.sprites << { x: bad, y: bad, w: bad, h: bad, path: "sprites/none.png", angle: bad,
                            source_x: bad, source_y: bad, source_w: bad, source_h: bad, tile_x: bad, tile_y: bad,
                            tile_w: bad, tile_h: bad, angle_anchor_x: bad, angle_anchor_y: bad, anchor_x: bad,
                            anchor_y: bad }
  args.outputs.sprites << { x: 10, y: 10, w: 5, h: 5, path: :pixel, source_w: bad, source_h: bad }
  args.outputs.sprites << { x: 100, y: 100, w: 4000, h: 16, path: "sprites/none.png", angle: 45, angle_anchor_x: bad,
                            flip_horizontally: true }
  args.outputs.labels << { x: bad, y: bad, text: "hostile", size_enum: bad, anchor_x: bad, anchor_y: bad }
  args.outputs.labels << { x: 10, y: 10, text: "hostile", size_px: bad }
  args.outputs.lines << { x: bad, y: bad, x2: bad, y2: bad }
  args.outputs.solids << { x: bad, y: bad, w: bad, h: bad }
  args.outputs.borders << { x: 0, y: 0, w: bad, h: bad }
  args.outputs.screenshots << { x: bad, y: bad, w: bad, h: bad, path: "shot.png" } if args.tick_count == 20
  args.outputs.screenshots << { x: 0, y: 0, w: 8, h: 8, path: "keyed.png", r: 2**31 - 1, g: -2**31, b: 0, a: 0,
                                angle: 2**31 - 1 } if args.tick_count == 22
  $zif.ffi_draw.set_grid(bad, bad, 1) if args.tick_count == 25
  if args.tick_count == 30
    ZIF::Log.info("STILL TICKING")
    $zif.request_quit
  end
end
"""


class HostileNumbers(unittest.TestCase):
    def test_unusable_numbers_in_every_field_leave_the_game_running(self):
        self.check_game_keeps_running(env=None)

    def test_unusable_numbers_leave_the_game_running_on_the_software_renderer(self):
        self.check_game_keeps_running(env={"SDL_VIDEODRIVER": "dummy"})

    def check_game_keeps_running(self, env):
        result, ws = run_game({"app/main.rb": GAME}, timeout=60, env=env)
        self.addCleanup(ws.cleanup)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        self.assertIn("STILL TICKING", result.stdout)
        for report in ("runtime error", "AddressSanitizer", "ThreadSanitizer"):
            self.assertNotIn(report, result.stderr, result.stderr[-3000:])


if __name__ == "__main__":
    unittest.main()
