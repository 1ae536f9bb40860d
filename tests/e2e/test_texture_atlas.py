"""High-definition sprite variants. The fixture's sprites directory holds "ship.png" (red)
with "ship@125.png" (blue) and "ship@200.png" (green), a "sprites" folder inside it with
"rock.png", "rock@200.png" and "rock@2x.png", a sprite with no variants and one with
only a scaled file. The search's answer is compared whole; then, on a private X server,
the window is doubled and the engine's screenshots show which image it drew."""

import os
import unittest

from png import read_png
from qzv import LoggedGame, XServer, run_game
from script_cases import case_results, cases_game, check_cases, ok


def entry(*variants):
    """The value Hash of one sprite: (path, scale) for 100, 125, 150, 200, 250, 300, 400."""
    fields = []
    for scale, (path, enum) in zip((100, 125, 150, 200, 250, 300, 400), variants):
        fields.append(f':texture_{scale}=>"{path}", :texture_{scale}_scale_enum=>{enum}')
    return "{" + ", ".join(fields) + "}"


SHIP = ("sprites/ship.png", 100)
SHIP125 = ("sprites/ship@125.png", 125)
SHIP200 = ("sprites/ship@200.png", 200)
ROCK = ("sprites/sprites/rock.png", 100)
ROCK200 = ("sprites/sprites/rock@200.png", 200)
SHIP_ENTRY = entry(SHIP, SHIP125, SHIP, SHIP200, SHIP125, SHIP, SHIP200)
ROCK_ENTRY = entry(ROCK, ROCK, ROCK, ROCK200, ROCK, ROCK, ROCK200)

CASES = [
    # The plain file is the 100 variant; a missing one falls back along 125/150/200 <- 100,
    # 250 <- 125, 300 <- 150, 400 <- 200. "@2x" is no number: that file is another 100.
    ("whole_answer", '$zif.get_texture_atlas("sprites")',
     ok('{"sprites/ship.png"=>' + SHIP_ENTRY + ', "sprites/sprites/rock.png"=>' + ROCK_ENTRY +
        ', "sprites/sprites/rock@2x.png"=>' + ROCK_ENTRY + '}')),
    ("directory_spellings", 'a = $zif.get_texture_atlas("sprites"); '
                            '["..", ".", "", nil, "  sprites/  ", "/sprites/", "a/../b"].map { |d| $zif.get_texture_atlas(d) == a }',
     ok("[true, true, true, true, true, true, true]")),
    ("sub_directory_search", '$zif.get_texture_atlas("sprites/sprites").keys',
     ok('["sprites/sprites/rock.png", "sprites/sprites/rock@2x.png"]')),
    ("no_such_directory", '$zif.get_texture_atlas("nothing_here")', ok("{}")),
]

GAME = """
def tick(args)
  args.outputs.background_color = [0, 0, 0]
  args.outputs.sprites << { x: 100, y: 500, w: 100, h: 100, path: "sprites/ship.png" }
  args.outputs.sprites << { x: 300, y: 500, w: 100, h: 100, path: :"sprites/ship.png" }
  args.outputs.sprites << { x: 500, y: 500, w: 100, h: 100, path: "sprites/lone.png" }
  scale = args.grid.native_scale_enum
  $seen ||= {}
  $seen[scale] = ($seen[scale] || 0) + 1
  if $seen[scale] == 10
    args.outputs.screenshots << { x: 0, y: 0, w: 1280, h: 720, path: "shots/scale_#{scale}.png", r: 0, g: 0, b: 0, a: 255 }
    ZIF::Log.info("SHOT #{args.tick_count} scale=#{scale}")
    $zif.request_quit if scale == 200
  end
  # A frame after the screenshot: the window's new size would apply to it too.
  $zif.set_window_scale(2) if scale == 100 && $seen[scale] == 12
end
"""

RED, GREEN, WHITE = (220, 40, 40), (40, 200, 60), (255, 255, 255)


class AtlasSearch(unittest.TestCase):
    def test_the_search_answers_each_sprite_with_variants(self):
        result, ws = run_game({"app/main.rb": cases_game([(label, expr) for label, expr, _ in CASES])},
                              fixture="hd_sprites")
        self.addCleanup(ws.cleanup)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        self.assertTrue(case_results(result.stdout), result.stdout[-3000:])
        check_cases(self, result.stdout, CASES)


class AtlasVariantsOnScreen(unittest.TestCase):
    def test_a_doubled_window_draws_the_200_variant_of_a_string_path(self):
        xserver = XServer()
        self.addCleanup(xserver.stop)
        game = LoggedGame({"app/main.rb": GAME}, "SHOT", fixture="hd_sprites", env=xserver.env)
        self.addCleanup(game.stop)
        game.wait_for_text("scale=200", timeout=60)
        self.assertTrue(game.proc.wait(timeout=30) == 0, game.text()[-3000:])
        # Sprite centres in canvas units (x, y from the bottom-left) and the colour drawn.
        expected = {100: [((150, 550), RED), ((350, 550), RED), ((550, 550), WHITE)],
                    200: [((150, 550), GREEN), ((350, 550), RED), ((550, 550), WHITE)]}
        for scale, checks in expected.items():
            image = read_png(os.path.join(game.game_dir, "shots", f"scale_{scale}.png"))
            factor = image.width // 1280
            self.assertEqual(factor, scale // 100, (image.width, image.height))
            for (x, y), colour in checks:
                with self.subTest(scale=scale, at=(x, y)):
                    actual = image.pixel(x * factor, image.height - 1 - y * factor)[:3]
                    for a, e in zip(actual, colour):
                        self.assertLessEqual(abs(a - e), 3, f"{actual} != {colour}")


if __name__ == "__main__":
    unittest.main()
