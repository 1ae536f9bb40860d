"""The frame loop: the game ticks at 60 Hz with its state kept, quits in order, and
survives broken scripts and exceptions."""

import re
import signal
import unittest

from qzv import Workspace, run_game, terminate, wait_for

COUNTING_GAME = """
def tick(args)
  args.state.ticks ||= 0
  args.state.ticks += 1
  args.state.first_ms ||= $zif.sdl_tick
  if args.tick_count == 180
    elapsed = $zif.sdl_tick - args.state.first_ms
    ZIF::Log.info("counted #{args.state.ticks} ticks, tick_count #{args.tick_count}, #{elapsed} ms")
    $zif.request_quit
  end
end
"""


class TickLoop(unittest.TestCase):
    def test_state_persists_ticks_run_at_60_hz_and_quit_exits_0(self):
        result, ws = run_game({"app/main.rb": COUNTING_GAME})
        try:
            self.assertEqual(result.returncode, 0, result.stderr)
            match = re.search(r"counted (\d+) ticks, tick_count (\d+), (\d+) ms", result.stdout)
            self.assertIsNotNone(match, result.stdout)
            ticks, tick_count, elapsed_ms = map(int, match.groups())
            self.assertEqual((ticks, tick_count), (181, 180))
            rate = 180 / (elapsed_ms / 1000.0)
            self.assertTrue(45 <= rate <= 75, f"{rate:.1f} ticks per second")
            log = result.log_file()
            self.assertIn("* INFO: Quit requested (", log)
            self.assertTrue(log.rstrip().endswith("Logging shutting down"), log[-300:])
        finally:
            ws.cleanup()

    def test_sigterm_ends_in_an_orderly_shutdown(self):
        ws = Workspace()
        try:
            game = ws.add_game({"app/main.rb": "def tick(args)\n  ZIF::Log.info('ticking') if args.tick_count == 5\nend\n"})
            proc = ws.start([game])
            log_path = f"{ws.install_dir}/logs/hello-SDL.log"
            self.assertTrue(wait_for(lambda: "ticking" in open(log_path).read() if __import__("os").path.exists(log_path) else False))
            code, out, err = terminate(proc, signal.SIGTERM)
            self.assertEqual(code, 0, err)
            self.assertIn("* INFO: Shutting down (", out)
            self.assertTrue(out.rstrip().endswith("Logging shutting down"), out[-300:])
        finally:
            ws.cleanup()


class BrokenScripts(unittest.TestCase):
    def test_syntax_error_is_reported_and_previous_definitions_stay(self):
        result, ws = run_game({
            "app/main.rb": "require 'app/broken.rb'\n"
                           "def tick(args)\n  $zif.request_quit if args.tick_count == 30\nend\n",
            "app/broken.rb": "def tick(args)\n  $zif.request_quit(\nend\n",
        })
        try:
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertRegex(result.stderr, r"\* Failed to reload app/broken\.rb\nline \d+:\d+: .+")
            self.assertIn("Quit requested", result.stdout)
        finally:
            ws.cleanup()

    def test_exception_in_a_checked_call_is_reported_once_and_the_game_goes_on(self):
        result, ws = run_game({
            "app/main.rb": "def boot(args)\n  raise 'boom in boot'\nend\n"
                           "def tick(args)\n  $zif.request_quit if args.tick_count == 10\nend\n",
        })
        try:
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr.count("boom in boot"), 1, result.stderr)
            self.assertIn("Quit requested", result.stdout)
        finally:
            ws.cleanup()

    def test_exception_in_the_game_tick_pauses_the_game_and_the_engine_runs_on(self):
        ws = Workspace()
        try:
            game = ws.add_game({"app/main.rb": "def tick(args)\n  raise 'tick failed' if args.tick_count == 2\nend\n"})
            proc = ws.start([game])
            log_path = f"{ws.install_dir}/logs/hello-SDL.log"
            self.assertTrue(wait_for(lambda: __import__("os").path.exists(log_path) and "tick failed" in open(log_path).read()))
            code, out, err = terminate(proc)
            self.assertEqual(code, 0, err)
            self.assertEqual(out.count("* EXCEPTION: tick failed"), 1, out)
        finally:
            ws.cleanup()


if __name__ == "__main__":
    unittest.main()
