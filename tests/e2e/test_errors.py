"""What a game author sees when the game's code goes wrong: where it went wrong, the
game paused with its state exported, the problem drawn in the window, and the game
going on as soon as the file is fixed."""

import os
import subprocess
import time
import unittest

from qzv import Workspace, read_text, terminate, wait_for, write_files
from test_window import window_pixels

METADATA = "devid=t\ndevtitle=T\ngameid=errors\ngametitle=Error Probe\nversion=1\n"
REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

TICKING = """
def tick(args)
  ZIF::Log.info("TICKING #{args.tick_count}") if args.tick_count % 30 == 0
end
"""


class RunningGame:
    """One game run in the background, read through its log file."""

    def __init__(self, test, files):
        self.ws = Workspace()
        test.addCleanup(self.ws.cleanup)
        self.game = self.ws.add_game({"metadata/game_metadata.txt": METADATA, **files})
        self.proc = self.ws.start([self.game])
        test.addCleanup(self.stop)
        self.log_path = os.path.join(self.ws.install_dir, "logs", "errors.log")

    def log(self):
        return read_text(self.log_path) if os.path.exists(self.log_path) else ""

    def wait_for_log(self, text, timeout=20):
        return wait_for(lambda: text in self.log(), timeout=timeout)

    def rewrite(self, files):
        # File changes are seen by modification time, in whole seconds.
        time.sleep(1.1)
        write_files(self.game, files)

    def window(self):
        found = subprocess.run(["xdotool", "search", "--name", "^Error Probe$"], capture_output=True, text=True)
        return found.stdout.split()[0]

    def stop(self):
        if self.proc.poll() is None:
            terminate(self.proc)


class LoadErrors(unittest.TestCase):
    def assert_located_pause_and_resume(self, game, broken_file, where, fixed_files, loads_before=0):
        self.assertTrue(game.wait_for_log(f"Raised while loading ={broken_file}= at {where}:"), game.log()[-3000:])
        # The export's line is logged once the files are written, which may be a moment later.
        self.assertTrue(game.wait_for_log("Game state and exception were written to "), game.log()[-3000:])
        log = game.log()
        self.assertIn("NoMethodError", log)
        exported = log.split("Game state and exception were written to ", 1)[1].split(" ", 1)[0]
        self.assertTrue(os.path.isabs(exported) and os.path.exists(exported), exported)
        self.assertIn(where, read_text(exported))
        ticks_before = log.count("TICKING")
        time.sleep(1.5)
        self.assertEqual(game.log().count("TICKING"), ticks_before, "the game must stay paused")
        self.assertEqual(game.log().count(f"={broken_file}= reloaded"), loads_before, "a failed load is not a load")

        game.rewrite(fixed_files)
        self.assertTrue(wait_for(lambda: game.log().count("TICKING") > ticks_before + 1, timeout=20),
                        "the fixed file must load and the game go on\n" + game.log()[-3000:])

    def test_an_exception_in_main_rb_at_start_up_is_located_and_a_fix_resumes(self):
        game = RunningGame(self, {"app/main.rb": "SIZES = [1, 2, 3].mapp { }\n" + TICKING})
        self.assert_located_pause_and_resume(game, "app/main.rb", "app/main.rb:1",
                                             {"app/main.rb": "SIZES = [1, 2, 3].map { }\n" + TICKING})

    def test_an_exception_in_a_reloaded_required_file_is_located_and_a_fix_resumes(self):
        game = RunningGame(self, {"app/main.rb": "require 'app/rules.rb'\n" + TICKING, "app/rules.rb": "LIMIT = 3\n"})
        self.assertTrue(game.wait_for_log("TICKING 30"), game.log()[-3000:])
        game.rewrite({"app/rules.rb": "\n\nLIMIT = nil.limit\n"})
        self.assert_located_pause_and_resume(game, "app/rules.rb", "app/rules.rb:3", {"app/rules.rb": "LIMIT = 4\n"},
                                             loads_before=1)


class DrawnProblems(unittest.TestCase):
    def test_an_exception_in_tick_is_drawn_over_the_last_frame_and_logged_to_the_file(self):
        # The console, which opens over the whole window on an exception while
        # developing, is switched off: what remains is what a player would see.
        game = RunningGame(self, {"app/main.rb": """
def tick(args)
  $zif.disable_console
  args.outputs.solids << { x: 0, y: 0, w: 1280, h: 720, r: 20, g: 200, b: 20 }
  args.state.enemy.hp -= 1 if args.tick_count == 30
end
"""})
        self.assertTrue(game.wait_for_log("Game state and exception were written to "), game.log()[-3000:])
        log = game.log()
        self.assertIn("app/main.rb:5:in tick", log, "the exception reaches the log file with its place")
        self.assertNotIn(REPO + "/corvel", log, "library frames are named by their library path")
        self.assertIn("corvel/", log)
        window = game.window()
        pixel = None

        def drawn():
            nonlocal pixel
            _, _, pixel = window_pixels(window)
            return pixel(640, 20) == (20, 200, 20) and pixel(640, 715)[1] < 100

        self.assertTrue(wait_for(drawn, timeout=10),
                        (pixel(640, 20), pixel(640, 715)) if pixel else "no window")

    def test_a_game_without_main_rb_says_so_and_starts_once_it_exists(self):
        game = RunningGame(self, {})
        looked_for = os.path.join(game.game, "app", "main.rb")
        self.assertTrue(game.wait_for_log(f"Looked for: {looked_for}"), game.log()[-3000:])
        window = game.window()
        pixel = None

        def panel_drawn():
            nonlocal pixel
            _, _, pixel = window_pixels(window)
            return pixel(640, 715) != (0, 0, 0)

        self.assertTrue(wait_for(panel_drawn, timeout=10), "the problem must be drawn in the window")
        game.rewrite({"app/main.rb": TICKING})
        self.assertTrue(game.wait_for_log("TICKING"), game.log()[-3000:])


if __name__ == "__main__":
    unittest.main()
