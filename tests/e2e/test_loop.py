"""The frame loop: the game ticks at 60 Hz with its state kept, quits in order, and
survives broken scripts and exceptions."""

import os
import re
import signal
import time
import unittest

from qzv import TIMING_SCALE, LoggedGame, Workspace, run_game, terminate, wait_for, write_files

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
            self.assertTrue(wait_for(lambda: os.path.exists(log_path) and "ticking" in open(log_path).read()))
            code, out, err = terminate(proc, signal.SIGTERM)
            self.assertEqual(code, 0, err)
            self.assertIn("* INFO: Shutting down (", out)
            self.assertTrue(out.rstrip().endswith("Logging shutting down"), out[-300:])
        finally:
            ws.cleanup()


class BrokenScripts(unittest.TestCase):
    def test_syntax_error_at_start_is_reported_with_its_position_and_the_engine_runs_on(self):
        ws = Workspace()
        try:
            game = ws.add_game({"app/main.rb": "def tick(args)\n  $zif.request_quit(\nend\n"})
            proc = ws.start([game])
            current = os.path.join(ws.install_dir, "logs", "exceptions", "current.txt")
            self.assertTrue(wait_for(lambda: os.path.exists(current)))
            code, out, err = terminate(proc)
            self.assertEqual(code, 0, err)
            self.assertRegex(err, r"\* Failed to reload app/main\.rb\nline 3:\d+: .+")
            self.assertIn("** Failed to reload app/main.rb.", out)
        finally:
            ws.cleanup()

    def test_edit_with_a_syntax_error_keeps_the_running_game_until_it_is_fixed(self):
        ws = Workspace()
        try:
            game = ws.add_game({"app/main.rb": """
def tick(args)
  args.state.kept ||= "state from v1"
  ZIF::Log.info("v1 running") if args.tick_count == 1
end
"""})
            proc = ws.start([game])
            log_path = os.path.join(ws.install_dir, "logs", "hello-SDL.log")
            read_log = lambda: open(log_path).read() if os.path.exists(log_path) else ""
            self.assertTrue(wait_for(lambda: "v1 running" in read_log()))
            main_rb = os.path.join(game, "app", "main.rb")
            # File times have one-second resolution: date each save as a later edit.
            write_files(game, {"app/main.rb": "def tick(args)\n  oops(\nend\n"})
            os.utime(main_rb, (time.time() + 2, time.time() + 2))
            self.assertTrue(wait_for(lambda: "** Failed to reload app/main.rb." in read_log()))
            write_files(game, {"app/main.rb": "def tick(args)\n  ZIF::Log.info('v2 sees ' + args.state.kept)\n  $zif.request_quit\nend\n"})
            os.utime(main_rb, (time.time() + 4, time.time() + 4))
            self.assertEqual(proc.wait(timeout=20), 0)
            self.assertIn("v2 sees state from v1", read_log())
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
            self.assertTrue(wait_for(lambda: os.path.exists(log_path) and "tick failed" in open(log_path).read()))
            code, out, err = terminate(proc)
            self.assertEqual(code, 0, err)
            self.assertEqual(out.count("* EXCEPTION: tick failed"), 1, out)
        finally:
            ws.cleanup()


class ScriptHost(unittest.TestCase):
    def test_procs_made_at_a_scripts_top_level_survive_deep_recursion_and_collection(self):
        # The VM stack moves when deep recursion grows it; a top-level proc must not
        # keep pointing at the old stack.
        result, ws = run_game({"app/main.rb": """
captured = 42
$kept = proc { captured }

def deep(n)
  n.zero? ? 0 : deep(n - 1) + 1
end

def tick(args)
  depth = deep(400 + args.tick_count)
  GC.start
  ZIF::Log.info("DEEP #{depth} #{$kept.call}") if args.tick_count == 20
  $zif.request_quit if args.tick_count == 20
end
"""})
        try:
            self.assertEqual(result.returncode, 0, result.stderr[-2000:])
            self.assertIn("DEEP 420 42", result.stdout)
        finally:
            ws.cleanup()


# 100,000 live Hashes kept, about 3 MB of new Hashes dropped every tick.
CHURNING_GAME = """
def tick(args)
  $kept ||= Array.new(100) { Array.new(1_000) { |i| { id: i } } }
  $garbage = Array.new(20_000) { |i| { x: i, y: i } }
  puts "CHURN #{args.tick_count}" if args.tick_count % 30 == 0
end
"""

# GC.disable keeps count_objects from collecting before it counts.
FULL_COLLECTION_GAME = """
def drop_hashes(count)
  Array.new(count) { |i| { i: i } }
  nil
end

def hashes_now
  GC.disable
  count = ObjectSpace.count_objects[:T_HASH]
  GC.enable
  count
end

def tick(args)
  return unless args.tick_count == 3

  GC.disable
  drop_hashes(50_000)
  before = hashes_now
  GC.start
  puts "HASHES before=#{before} after=#{hashes_now}"
  $zif.request_quit
end
"""


class Collection(unittest.TestCase):
    def test_a_churning_games_memory_stays_bounded(self):
        # A sanitized build holds freed memory back in a quarantine (256 MB unless told),
        # which would count as growth here: keep it small, as an unsanitized build has none.
        asan_options = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "quarantine_size_mb=4"]))
        game = LoggedGame({"app/main.rb": CHURNING_GAME}, "CHURN", env=dict(os.environ, ASAN_OPTIONS=asan_options))
        self.addCleanup(game.stop)
        game.wait_for_tick(120, timeout=60 * TIMING_SCALE)
        settled_mb = resident_mb(game.proc.pid, "VmRSS")
        game.wait_for_tick(420, timeout=120 * TIMING_SCALE)
        peak_mb = resident_mb(game.proc.pid, "VmHWM")
        # 300 ticks dropped about 900 MB; collected as it goes, the heap stays near its size.
        self.assertLess(peak_mb - settled_mb, 150, f"settled at {settled_mb:.0f} MB, peaked at {peak_mb:.0f} MB")

    def test_the_games_own_gc_start_collects_everything_unreachable(self):
        game = LoggedGame({"app/main.rb": FULL_COLLECTION_GAME}, "HASHES")
        self.addCleanup(game.stop)
        game.wait_for_text("[Game] HASHES ", timeout=30 * TIMING_SCALE)
        counts = re.search(r"HASHES before=(\d+) after=(\d+)", game.text())
        before, after = int(counts[1]), int(counts[2])
        self.assertGreaterEqual(before, 50_000)
        self.assertLessEqual(after, before - 50_000)


def resident_mb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(f"{field}:")) / 1024


if __name__ == "__main__":
    unittest.main()
