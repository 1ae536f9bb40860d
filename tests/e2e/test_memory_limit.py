"""A game that allocates without bound gets NoMemoryError at the scripts' memory limit
(script.memory_limit_mb), and the engine and the game go on."""

import unittest

from qzv import run_game

GAME = """
def tick(args)
  if args.tick_count == 5
    begin
      hog = []
      loop { hog << ("x" * 1_000_000) }
    rescue NoMemoryError => e
      hog = nil
      ZIF::Log.info("GOT #{e.class}")
    end
  end
  if args.tick_count == 40
    ZIF::Log.info("STILL TICKING")
    $zif.request_quit
  end
end
"""


class MemoryLimit(unittest.TestCase):
    def test_unbounded_allocation_raises_no_memory_error_and_the_game_goes_on(self):
        result, ws = run_game({"app/main.rb": GAME}, extra_args=["--set", "script.memory_limit_mb", "200"], timeout=60)
        self.addCleanup(ws.cleanup)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        self.assertIn("GOT NoMemoryError", result.stdout)
        self.assertIn("STILL TICKING", result.stdout)


if __name__ == "__main__":
    unittest.main()
