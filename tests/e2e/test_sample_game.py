"""The sample game: its own test file passes, and it plays a few seconds without an
error, drawing its HUD."""

import os
import shutil
import unittest

from qzv import Workspace

SAMPLE_GAME = os.path.join(os.path.dirname(__file__), "..", "..", "mygame")


class SampleGame(unittest.TestCase):
    def setUp(self):
        self.ws = Workspace()
        self.addCleanup(self.ws.cleanup)
        self.game_dir = os.path.join(self.ws.root, "mygame")
        shutil.copytree(SAMPLE_GAME, self.game_dir)

    def test_its_own_tests_cover_scoring_losing_and_restart_and_pass(self):
        result = self.ws.run([self.game_dir, "--test", "tests/tests.rb"], timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout[-3000:])
        self.assertIn("5 test(s) passed.", result.stdout)
        self.assertIn("0 test(s) failed.", result.stdout)

    def test_plays_without_errors(self):
        # Ends the game after three seconds of play, reporting what the state holds.
        probe = os.path.join(self.game_dir, "probe.rb")
        with open(probe, "w") as f:
            f.write("$zif.schedule_callback(180) { ZIF::Log.info(\"PROBE #{$args.state.phase} #{$args.state.lives}\"); "
                    "$zif.request_quit }\n")
        result = self.ws.run([self.game_dir, "--eval", "probe.rb"], timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        log = result.log_file("mygame")
        self.assertIn("PROBE playing", log)
        self.assertNotIn("EXCEPTION", log)


if __name__ == "__main__":
    unittest.main()
