"""The script runtime: the tick cycle, reset, exception export, --eval and --no-tick,
game tests with --test, and the runtime's services."""

import os
import re
import unittest

from qzv import Workspace, read_text, run_game, terminate, wait_for


def log_lines(text, marker):
    return [line.split(marker, 1)[1].strip() for line in text.splitlines() if marker in line]


class TickCycle(unittest.TestCase):
    def test_first_tick_sees_zero_and_reset_brings_tick_count_back_to_zero(self):
        result, ws = run_game({"app/main.rb": """
def tick(args)
  args.state.frames ||= 0
  args.state.frames += 1
  ZIF::Log.info("SEEN #{args.tick_count} #{Kernel.global_tick_count} #{args.state.frames}")
  $zif.reset if args.tick_count == 3 && !$was_reset && ($was_reset = true)
  $zif.request_quit if $was_reset && args.tick_count == 2
end
"""})
        try:
            self.assertEqual(result.returncode, 0, result.stderr)
            seen = log_lines(result.stdout, "SEEN ")
            # Ticks 0..3, then the reset empties the state and the next tick is 0 again.
            self.assertEqual(seen[:4], ["0 0 1", "1 1 2", "2 2 3", "3 3 4"])
            self.assertEqual([s.split()[0] for s in seen[4:]], ["0", "1", "2"])
            self.assertEqual(seen[4].split()[2], "1", "reset empties args.state")
        finally:
            ws.cleanup()

    def test_scheduled_callbacks_and_boot(self):
        result, ws = run_game({"app/main.rb": """
def boot(args)
  $zif.schedule_callback(5) { ZIF::Log.info("CALLBACK at #{Kernel.tick_count}") }
  begin
    $zif.schedule_callback(5) { }
  rescue => e
    ZIF::Log.info("TWICE #{e.message}")
  end
end

def tick(args)
  $zif.request_quit if args.tick_count == 8
end
"""})
        try:
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("CALLBACK at 5", result.stdout)
            self.assertIn("TWICE Callback has already been scheduled for tick 5. If you meant to do this, "
                          "execute $zif.scheduled_callbacks.clear first.", result.stdout)
        finally:
            ws.cleanup()


class ExceptionExport(unittest.TestCase):
    def test_exception_in_tick_exports_state_and_pauses_without_losing_it(self):
        ws = Workspace()
        try:
            game = ws.add_game({"app/main.rb": """
def tick(args)
  args.state.score ||= 41
  args.state.score += 1 if args.tick_count == 1
  ZIF::Log.info("TICKED #{args.tick_count}") if args.tick_count >= 2
  raise "kaboom" if args.tick_count == 2
end
"""})
            proc = ws.start([game])
            current = os.path.join(ws.install_dir, "logs", "exceptions", "current.txt")
            self.assertTrue(wait_for(lambda: os.path.exists(current)), "no export written")
            code, out, err = terminate(proc)
            self.assertEqual(code, 0, err)
            exported = read_text(current)
            self.assertIn("# * EXCEPTION: kaboom", exported)
            self.assertIn("Game State:\n", exported)
            self.assertIn(":score=>42", exported.replace(" ", ""))
            self.assertEqual(exported, read_text(os.path.join(ws.install_dir, "logs", "exceptions", "game_state_2.txt")))
            self.assertIn("Game state and exception will be written to logs/exceptions/game_state_2.txt", out)
            # Paused: the game's tick is not called again after the failing one.
            self.assertEqual(log_lines(out, "TICKED "), ["2"])
        finally:
            ws.cleanup()


class EvalAndNoTick(unittest.TestCase):
    def test_eval_files_run_before_the_game_and_the_status_tells_failures(self):
        cases = [
            ("ok.rb", "ZIF::Log.info('EVAL RAN')\n", 0, "EVAL RAN"),
            ("raises.rb", "raise 'eval went wrong'\n", 1, "eval went wrong"),
            ("broken.rb", "def oops(\n", 1, "** Failed to load broken.rb."),
            ("missing.rb", None, 1, "File does not exist: missing.rb"),
        ]
        for name, code, status, expected in cases:
            with self.subTest(name=name):
                files = {"app/main.rb": "def tick(args)\n  ZIF::Log.info('GAME TICKED')\nend\n"}
                if code is not None:
                    files[name] = code
                result, ws = run_game(files, extra_args=["--eval", name, "--no-tick"])
                try:
                    self.assertEqual(result.returncode, status, result.stdout[-2000:] + result.stderr)
                    self.assertIn(expected, result.stdout + result.stderr)
                    self.assertNotIn("GAME TICKED", result.stdout)
                finally:
                    ws.cleanup()


TESTS_FILE = """
def test_passes(args, assert)
  args.state.x = 5
  assert.equal!(args.state.x, 5)
end

def test_inconclusive(args, assert)
end

def test_fails(args, assert)
  assert.equal!(nil, 1, "custom note")
end

def test_wrong_signature(args)
end
"""


class GameTests(unittest.TestCase):
    def run_tests(self, files, test_file="tests/game_tests.rb"):
        files = {"app/main.rb": "def tick(args); end\n", **files}
        result, ws = run_game(files, extra_args=["--test", test_file])
        self.addCleanup(ws.cleanup)
        return result

    def test_summary_lists_passed_inconclusive_failed_and_invalid_tests(self):
        result = self.run_tests({"tests/game_tests.rb": TESTS_FILE})
        out = result.stdout
        self.assertEqual(result.returncode, 1, out[-3000:])
        self.assertIn("* TEST: zif.test.start has been invoked.", out)
        self.assertIn("1 test(s) passed.", out)
        self.assertIn("**** :test_passes", out)
        self.assertIn("1 test(s) inconclusive.", out)
        self.assertIn("NOTE FOR INCONCLUSIVE TESTS: No assertion was performed in the test.", out)
        self.assertIn("1 test(s) failed.", out)
        self.assertIn("**** Test name: :test_fails", out)
        self.assertIn("actual:\n(nil)\n\ndid not equal\n\nexpected:\n1\ncustom note", out)
        self.assertIn("I found a test method called :test_wrong_signature. But it needs to have", out)

    def test_exit_status_for_passing_failing_missing_and_broken_test_files(self):
        cases = [
            ({"tests/t.rb": "def test_ok(args, assert)\n  assert.ok!\nend\n"}, 0, "1 test(s) passed."),
            ({"tests/t.rb": "def test_bad(args, assert)\n  assert.true!(false)\nend\n"}, 1, "1 test(s) failed."),
            ({}, 1, "File does not exist: tests/t.rb"),
            ({"tests/t.rb": "def test_x(args, assert\n"}, 1, "** Failed to load tests/t.rb."),
            ({"tests/t.rb": "raise 'load blew up'\ndef test_x(args, assert)\n  assert.ok!\nend\n"}, 1, "load blew up"),
            ({"tests/t.rb": "# nothing here\nx = 1\n"}, 1, "No tests were found."),
        ]
        for files, status, expected in cases:
            with self.subTest(files=files):
                result = self.run_tests(files, "tests/t.rb")
                self.assertEqual(result.returncode, status, result.stdout[-2000:] + result.stderr)
                self.assertIn(expected, result.stdout + result.stderr)

    def test_focused_tests_run_alone(self):
        result = self.run_tests({"tests/game_tests.rb": TESTS_FILE + "\ndef focus_test_only(args, assert)\n  assert.ok!\nend\n"})
        self.assertEqual(result.returncode, 0, result.stdout[-2000:])
        self.assertIn("**** :focus_test_only", result.stdout)
        self.assertNotIn("** Running: test_fails", result.stdout)


class Services(unittest.TestCase):
    def test_platform_command_line_and_file_wrappers(self):
        result, ws = run_game({"app/main.rb": """
def tick(args)
  z = $zif
  ZIF::Log.info("DESKTOP #{z.platform?(:desktop)} LINUX #{z.platform?(:linux)} MOBILE #{z.platform?(:mobile)} IOSNAME #{z.platform?('iOS')}")
  ZIF::Log.info("CLI #{z.cli_arguments[:"no-such"].inspect} #{z.cli_arguments[:speed].inspect} #{z.cli_arguments.key?(:"my-switch")}")
  ZIF::Log.info("PARSED #{ZIF::Runtime.parse_cli_argument(z.argv, :my_switch, 'dflt').inspect}")
  z.write_file("data/out.txt", "hello")
  z.append_file("data/out.txt", " world")
  ZIF::Log.info("READ #{z.read_file('data/out.txt')}")
  begin
    z.write_file(nil, "x")
  rescue => e
    ZIF::Log.info("WRAPPED #{e.message.lines.first(2).join.inspect}")
  end
  ZIF::Log.info("GAMEID #{z.get_game_id}")
  z.request_quit
end
""", "metadata/game_metadata.txt": "devid=a\ndevtitle=A\ngameid=svc\ngametitle=S\nversion=1\n"},
            extra_args=["--speed", "1", "--", "--my-switch", "on"])
        try:
            out = result.stdout
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("DESKTOP true LINUX true MOBILE false IOSNAME true", out)
            self.assertIn('CLI nil "1" true', out)
            self.assertIn('PARSED "on"', out)
            self.assertIn("READ hello world", out)
            self.assertIn('WRAPPED "* ERROR:\\n~$zif.write_file~ for  failed.\\n"', out)
            self.assertIn("GAMEID svc", out)
        finally:
            ws.cleanup()


if __name__ == "__main__":
    unittest.main()
