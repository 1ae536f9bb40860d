"""A game cannot write outside its directories through a symlink: not through a
symlinked directory at any depth, a dangling one, or a symlink as the file itself.
write_file, append_file, write_file_root, serialize_state, save_state and screenshots
are refused, the files outside stay as they were, and the game keeps running."""

import os
import unittest

from qzv import Workspace
from script_cases import case_results, cases_game

CASES = [
    ("write_through_link", '$zif.write_file("linkdir/p.txt", "stolen")', "=> false"),
    ("append_through_link", '$zif.append_file("linkdir/p.txt", "stolen")', "=> false"),
    ("write_creating_beyond_link", '$zif.write_file("linkdir/new/p.txt", "stolen")', "=> false"),
    ("write_through_nested_link", '$zif.write_file("sub/linkdir/p.txt", "stolen")', "=> false"),
    ("write_through_dangling_link", '$zif.write_file("dangling/p.txt", "stolen")', "=> false"),
    ("write_root_through_link", '$zif.write_file_root("rootlink/p.txt", "stolen")', "=> false"),
    ("serialize_through_link", '$zif.serialize_state("linkdir/state.txt", args.state)', "=> nil"),
    ("save_over_linked_file", "$zif.save_state", "=> false"),
    # Beside the symlinks, ordinary writes still create their directories.
    ("write_inside", '$zif.write_file("sub/real/deep/ok.txt", "ok")', "=> true"),
]

SCREENSHOTS = ["linkdir/shot.png", "linkdir/new/shot.png", "sub/linkdir/shot.png", "dangling/shot.png",
               "shots/ok.png"]

LAST_TICK = 30


def game_source():
    shots = "\n".join(f'    args.outputs.screenshots << {{ x: 0, y: 0, w: 8, h: 8, path: "{path}" }}'
                      for path in SCREENSHOTS)
    after = f"""
  end
  if args.tick_count == 1
{shots}
  end
  if args.tick_count == {LAST_TICK}
    ZIF::Log.info("TICKED {LAST_TICK}")
"""
    # The cases run on tick 0; `after` closes that block, so the quit that cases_game
    # appends comes on the last tick, once the screenshots have been taken.
    return cases_game([(label, expr) for label, expr, _ in CASES], after=after)


def snapshot(directory):
    tree = {}
    for parent, dirs, files in os.walk(directory):
        for name in dirs + files:
            path = os.path.join(parent, name)
            rel = os.path.relpath(path, directory)
            if os.path.isdir(path):
                tree[rel] = "<dir>"
            else:
                with open(path, "rb") as f:
                    tree[rel] = f.read()
    return tree


class WriteConfinement(unittest.TestCase):
    def test_writes_through_symlinks_are_refused_and_the_game_goes_on(self):
        ws = Workspace()
        self.addCleanup(ws.cleanup)
        outside = os.path.join(ws.root, "outside")
        os.makedirs(os.path.join(outside, "kept"))
        for name in ("p.txt", "state.txt", "game_state.txt", "shot.png"):
            with open(os.path.join(outside, name), "w") as f:
                f.write("precious")
        game_dir = ws.add_game({"app/main.rb": game_source()})
        os.makedirs(os.path.join(game_dir, "sub", "real"))
        os.symlink(outside, os.path.join(game_dir, "linkdir"))
        os.symlink(outside, os.path.join(game_dir, "sub", "linkdir"))
        os.symlink(os.path.join(outside, "missing"), os.path.join(game_dir, "dangling"))
        os.symlink(os.path.join(outside, "game_state.txt"), os.path.join(game_dir, "game_state.txt"))
        os.symlink(outside, os.path.join(ws.install_dir, "rootlink"))
        before = snapshot(outside)

        result = ws.run([game_dir], game_dir=game_dir)

        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"TICKED {LAST_TICK}", result.stdout, "the game stopped ticking")
        results = case_results(result.stdout)
        for label, expr, expected in CASES:
            with self.subTest(case=label, expr=expr):
                self.assertEqual(results.get(label), expected)
        self.assertEqual(snapshot(outside), before)
        # The screenshot beside the refused ones was taken, so the refused ones were tried.
        self.assertTrue(os.path.isfile(os.path.join(game_dir, "shots", "ok.png")))
        self.assertTrue(os.path.isfile(os.path.join(game_dir, "sub", "real", "deep", "ok.txt")))


if __name__ == "__main__":
    unittest.main()
