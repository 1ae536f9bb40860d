"""quartzvale GAME --package: the archive's contents, the packaged game starting in
production mode from a fresh folder, and metadata that stops packaging."""

import os
import shutil
import signal
import subprocess
import tarfile
import tempfile
import unittest
import zipfile

from qzv import Workspace, read_text, run_game, terminate, wait_for, write_files

SAMPLE_GAME = os.path.join(os.path.dirname(__file__), "..", "..", "mygame")
ASSETS = os.path.join(os.path.dirname(__file__), "..", "..", "assets")
ARCHIVE = "dist/mygame-0.1-linux-x86_64.tar.gz"
# Development-only files planted in the game, none of which may be shipped.
DEV_FILES = {"logs/mygame.log": "log", "tmp/src_backup/boot.txt": "backup", ".git/HEAD": "ref",
             "app/mailbox-processed/mailbox-1.rb": "puts 1", "last_replay.txt": "replay",
             "replays/run.txt": "replay", "dist/old.tar.gz": "old"}


def tree(root):
    return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, files in os.walk(root) for f in files)


class Packaging(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ws = Workspace()
        cls.game_dir = os.path.join(cls.ws.root, "mygame")
        shutil.copytree(SAMPLE_GAME, cls.game_dir)
        write_files(cls.game_dir, DEV_FILES)
        cls.installed = os.listdir(cls.ws.install_dir)  # the executable alone
        cls.result = cls.ws.run([cls.game_dir, "--package"], timeout=120)
        cls.archive = os.path.join(cls.ws.root, ARCHIVE)

    @classmethod
    def tearDownClass(cls):
        cls.ws.cleanup()

    def test_archive_holds_launcher_engine_game_and_readme_but_no_development_files(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        self.assertIn(f"Package written to {self.ws.root}/{ARCHIVE}", self.result.stdout)
        with tarfile.open(self.archive) as tar:
            members = {m.name: m for m in tar.getmembers()}
            for name in ("mygame/mygame", "mygame/README.txt", "mygame/engine/quartzvale",
                         "mygame/engine/game.zip", "mygame/engine/font.ttf", "mygame/engine/font-LICENSE.txt"):
                self.assertIn(name, members)
            self.assertEqual(members["mygame/mygame"].mode & 0o111, 0o111)
            self.assertEqual(members["mygame/engine/quartzvale"].mode & 0o111, 0o111)
            self.assertIn("./mygame", tar.extractfile("mygame/README.txt").read().decode())
            zip_path = os.path.join(self.ws.root, "game.zip")
            with open(zip_path, "wb") as out:
                out.write(tar.extractfile("mygame/engine/game.zip").read())
        with open(os.path.join(SAMPLE_GAME, "app", "main.rb"), "rb") as f:
            source = f.read()
        with zipfile.ZipFile(zip_path) as game:
            self.assertIsNone(game.testzip())  # every entry's checksum holds
            names = game.namelist()
            self.assertEqual(game.read("app/main.rb"), source)
        for name in ("metadata/QUARTZVALE_PRODUCTION_BUILD", "metadata/game_metadata.txt", "sounds/music.ogg",
                     "sprites/ship.png", "font-LICENSE.txt"):
            self.assertIn(name, names)
        for name in DEV_FILES:
            self.assertNotIn(name, names)

    def test_the_engines_own_files_and_the_font_licence_the_readme_names_come_from_the_executable(self):
        self.assertEqual(self.installed, ["quartzvale"])
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        sources = {"font.ttf": SAMPLE_GAME, "font-LICENSE.txt": SAMPLE_GAME,
                   "console-logo.png": ASSETS, "quartzvale-controller.png": ASSETS}
        with tarfile.open(self.archive) as tar:
            self.assertIn("engine/font-LICENSE.txt", tar.extractfile("mygame/README.txt").read().decode())
            for name, directory in sources.items():
                with self.subTest(name), open(os.path.join(directory, name), "rb") as f:
                    self.assertEqual(tar.extractfile(f"mygame/engine/{name}").read(), f.read())

    def test_unpacked_launcher_runs_in_production_writing_only_to_the_users_data_directory(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        unpacked = tempfile.mkdtemp(prefix="qzv-unpacked-")
        home = tempfile.mkdtemp(prefix="qzv-home-")
        self.addCleanup(shutil.rmtree, unpacked, True)
        self.addCleanup(shutil.rmtree, home, True)
        with tarfile.open(self.archive) as tar:
            tar.extractall(unpacked)
        before = tree(unpacked)
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env["HOME"] = home
        proc = subprocess.Popen([os.path.join(unpacked, "mygame", "mygame")], cwd=home, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace")
        data_dir = os.path.join(home, ".local", "share", "QuartzVale Sample Game")
        log = os.path.join(data_dir, "logs", "mygame.log")
        started = wait_for(lambda: os.path.exists(log) and "Production Build: yes" in read_text(log), timeout=30)
        terminate(proc, signal.SIGTERM)
        self.assertTrue(started, f"no production log at {log}; found {tree(home)}")
        self.assertIn("Game ID: mygame", read_text(log))
        self.assertEqual(tree(unpacked), before)


class WizardPackage(unittest.TestCase):
    def test_args_wizards_package_builds_the_running_games_package_and_answers_where(self):
        game = r'''
def tick(args)
  return unless args.tick_count == 1
  ZIF::Log.info("WROTE #{args.wizards.package}")
  $zif.request_quit
end
'''
        metadata = "devid=d\ndevtitle=Dev\ngameid=wiz\ngametitle=Wizard Test\nversion=2.5\n"
        result, ws = run_game({"app/main.rb": game, "metadata/game_metadata.txt": metadata})
        self.addCleanup(ws.cleanup)
        self.assertEqual(result.returncode, 0, result.stderr)
        archive = os.path.join(ws.root, "dist", "wiz-2.5-linux-x86_64.tar.gz")
        self.assertIn(f"WROTE {archive}", result.log_file("wiz"))
        with tarfile.open(archive) as tar:
            self.assertIn("wiz/wiz", tar.getnames())


class BadMetadata(unittest.TestCase):
    def test_a_missing_or_invalid_field_stops_packaging_naming_it(self):
        good = {"devid": "d", "devtitle": "Dev", "gameid": "g", "gametitle": "Game", "version": "1.0"}
        cases = [({"gameid": None}, "no gameid= line"), ({"version": None}, "no version= line"),
                 ({"version": "../../x"}, "version '../../x' is invalid"),
                 ({"gameid": "a b"}, "gameid 'a b' is invalid"), ({"gametitle": None}, "no gametitle= line")]
        for change, message in cases:
            with self.subTest(change=change):
                fields = {**good, **change}
                text = "".join(f"{k}={v}\n" for k, v in fields.items() if v is not None)
                ws = Workspace()
                self.addCleanup(ws.cleanup)
                game_dir = ws.add_game({"app/main.rb": "def tick(args); end\n", "metadata/game_metadata.txt": text})
                result = ws.run([game_dir, "--package"], timeout=60)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn("Packaging failed: metadata/game_metadata.txt", result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(ws.root, "dist")))


if __name__ == "__main__":
    unittest.main()
