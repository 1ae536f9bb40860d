"""$zif.list_files and $zif.delete_file address the directory $zif.write_file writes
to, wherever the game directory lies: inside the installation, beside it, elsewhere on
the disk, or named relative to the working directory. Paths stay confined to it."""

import os
import shutil
import tempfile
import unittest

from qzv import Workspace
from script_cases import case_results, cases_game

CASES = [
    ("write", '$zif.write_file("saves/s.txt", "x")', "=> true"),
    ("list", '$zif.list_files("saves")', '=> ["s.txt"]'),
    ("list_trailing_slash", '$zif.list_files("saves/")', '=> ["s.txt"]'),
    ("list_root", '$zif.list_files("").include?("saves")', "=> true"),
    ("read", '$zif.read_file("saves/s.txt")', '=> "x"'),
    ("delete", '$zif.delete_file("saves/s.txt")', "=> nil"),
    ("list_after_delete", '$zif.list_files("saves")', "=> []"),
    ("delete_if_exist", '$zif.write_file("saves/t.txt", "t"); [$zif.delete_file_if_exist?("saves/t.txt"), '
                        '$zif.list_files("saves")]', "=> [true, []]"),
    ("delete_empty_dir", '$zif.delete_file("saves")', "=> nil"),
    ("delete_missing", '$zif.delete_file("saves/none.txt")',
     '!! RuntimeError: "Error occurred in delete_file: PHYSFS_ERR_NOT_FOUND"'),
    ("list_missing", '$zif.list_files("none")', "=> []"),
    # Confinement: nothing outside the game directory is listed or deleted, and a
    # symlink is neither listed through nor followed.
    ("delete_parent", '$zif.delete_file("../victim.txt")',
     '!! RuntimeError: "Error occurred in delete_file: PHYSFS_ERR_BAD_FILENAME"'),
    ("delete_absolute", '$zif.delete_file($zif.get_game_dir + "/../victim.txt")',
     '!! RuntimeError: "Error occurred in delete_file: PHYSFS_ERR_BAD_FILENAME"'),
    ("list_parent", '$zif.list_files("..")', "=> []"),
    ("list_absolute", '$zif.list_files("/")', "=> []"),
    ("list_through_symlink", '$zif.list_files("linked_dir")', "=> []"),
    ("delete_symlink", '$zif.delete_file("linked_file")', "=> nil"),
]


class GameDirectoryFiles(unittest.TestCase):
    def run_game_at(self, game_dir, argument):
        """Runs the cases with the game at game_dir, named on the command line as argument
        (None: no argument, the default game inside the installation)."""
        ws = self.ws
        os.makedirs(os.path.join(game_dir, "app"), exist_ok=True)
        with open(os.path.join(game_dir, "app", "main.rb"), "w") as f:
            f.write(cases_game([(label, expr) for label, expr, _ in CASES]))
        victim = os.path.join(os.path.dirname(game_dir), "victim.txt")
        with open(victim, "w") as f:
            f.write("keep")
        outside = tempfile.mkdtemp(prefix="qzv-outside-")
        self.addCleanup(shutil.rmtree, outside, ignore_errors=True)
        with open(os.path.join(outside, "kept.txt"), "w") as f:
            f.write("keep")
        os.symlink(outside, os.path.join(game_dir, "linked_dir"))
        os.symlink(os.path.join(outside, "kept.txt"), os.path.join(game_dir, "linked_file"))

        result = ws.run([] if argument is None else [argument], game_dir=game_dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        results = case_results(result.stdout)
        for label, expr, expected in CASES:
            with self.subTest(case=label, expr=expr):
                self.assertEqual(results.get(label), expected)
        self.assertFalse(os.path.lexists(os.path.join(game_dir, "saves")))
        self.assertFalse(os.path.lexists(os.path.join(game_dir, "linked_file")))
        with open(victim) as f:
            self.assertEqual(f.read(), "keep")
        self.assertEqual(sorted(os.listdir(outside)), ["kept.txt"])

    def setUp(self):
        self.ws = Workspace()
        self.addCleanup(self.ws.cleanup)

    def test_default_game_inside_the_installation(self):
        self.run_game_at(os.path.join(self.ws.install_dir, "mygame"), None)

    def test_game_named_inside_the_installation(self):
        game = os.path.join(self.ws.install_dir, "inner")
        self.run_game_at(game, game)

    def test_game_beside_the_installation(self):
        game = os.path.join(self.ws.root, "game")
        self.run_game_at(game, game)

    def test_game_elsewhere_on_the_disk(self):
        elsewhere = tempfile.mkdtemp(prefix="qzv-elsewhere-")
        self.addCleanup(shutil.rmtree, elsewhere, ignore_errors=True)
        game = os.path.join(elsewhere, "my game")
        self.run_game_at(game, game)

    def test_game_named_relative_to_the_working_directory(self):
        self.run_game_at(os.path.join(self.ws.root, "game"), "game")


if __name__ == "__main__":
    unittest.main()
