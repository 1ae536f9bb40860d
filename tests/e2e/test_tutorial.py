"""docs/tutorial.md as a newcomer follows it: every step's app/main.rb runs with the
right arrow held, a game over at the last step keeps the high score beside the engine,
and the finished game packages."""

import os
import re
import unittest

from qzv import Workspace, read_text

TUTORIAL = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "tutorial.md")
RIGHT_ARROW = 1073741903

# Wraps the step's tick: holds the right arrow, ends the game (three misses) late in the
# run where the step counts misses, and reports where the paddle got to.
HARNESS = f'''
alias tutorial_tick tick
def tick(args)
  FFI::TestHooks.push([["key_down", {RIGHT_ARROW}, 0, 0]]) if args.tick_count == 2
  begin
    tutorial_tick(args)
  rescue Exception => e
    ZIF::Log.info("STEP FAILED #{{e.class}}: #{{e.message}}")
    $zif.request_quit
  end
  args.state.missed = 3 if args.tick_count == 100 && args.state.missed
  return unless args.tick_count == 130

  player = args.state.player
  ZIF::Log.info("STEP OK paddle at #{{player ? player[:x] : 'none'}}")
  $zif.request_quit
end
'''


def blocks(language):
    return re.findall(r"```" + language + r"\n(.*?)```", read_text(TUTORIAL), re.S)


class Tutorial(unittest.TestCase):
    def test_every_step_runs_and_the_finished_game_keeps_its_high_score_and_packages(self):
        steps = blocks("ruby")
        metadata = blocks("text")[0]
        for number, code in enumerate(steps, start=1):
            with self.subTest(step=number):
                ws = Workspace()
                self.addCleanup(ws.cleanup)
                game = ws.add_game({"app/main.rb": code + HARNESS, "metadata/game_metadata.txt": metadata},
                                   name="coincatch")
                result = ws.run([game], env={"QZV_TEST_HOOKS": "1"}, timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr[-2000:])
                self.assertNotIn("STEP FAILED", result.stdout)
                ok = re.search(r"STEP OK paddle at (\S+)", result.stdout)
                self.assertTrue(ok, result.stdout[-3000:])
                if number > 1:
                    self.assertGreater(float(ok.group(1)), 600, "the held arrow moved the paddle")
                if number == len(steps):
                    high_score = os.path.join(ws.install_dir, "highscore.txt")
                    self.assertTrue(os.path.exists(high_score), "the game over kept the high score")
                    self.assertRegex(read_text(high_score), r"^\d+$")
                    self.assertFalse(os.path.exists(os.path.join(game, "highscore.txt")))
                    packaged = ws.run([game, "--package"], timeout=120)
                    self.assertEqual(packaged.returncode, 0, packaged.stdout + packaged.stderr)
                    self.assertTrue(os.path.exists(os.path.join(ws.root, "dist", "coincatch-1.0-linux-x86_64.tar.gz")))


if __name__ == "__main__":
    unittest.main()
