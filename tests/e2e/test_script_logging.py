"""What game code prints and logs: puts and its throttled variants, the log helpers
and their files under logs/, once-messages, the notification banner, method tracing,
the benchmark, opening game files with the desktop's opener, and the silence of a
production build."""

import os
import re
import stat
import unittest

from png import read_png
from qzv import LoggedGame, Workspace, read_text, run_game, wait_for


def log_lines(text, marker):
    return [line.split(marker, 1)[1].strip() for line in text.splitlines() if marker in line]


LOGGING_GAME = """
def tick(args)
  case args.tick_count
  when 0
    log("some-id", "only the text")
    log("one argument")
    log_info("hello")
    log_info("Title", "a\\nb")
    log_info("count", 1)
    log_error("Broken\\nin two lines")
    log_once(:twice, "  said once  ")
    log_once(:twice, "  said once  ")
    log_once_info(:info_once, "info once")
    log_once_info(:info_once, "info once")
    ZIF::Log.info("NOTE #{$zif.notification_message}")
    puts "printed", ["nested", ["list"]]
    add_caller_to_puts!
    puts "with caller"
    remove_caller_from_puts!
    log_red("in red")
  when 1
    ZIF::Log.info("SHOWN #{$zif.notification_message.inspect}")
    $zif.show_console
  when 2
    ZIF::Log.info("AFTER_CONSOLE #{$zif.notification_message.inspect}")
    $zif.hide_console
    ZIF::Log.info("HEADLINE " + ZIF::Log.headline("outer") { ["x", ZIF::Log.headline("inner") { "y" }] }.inspect)
  when 3
    args.outputs.solids << { x: 0, y: 0, w: 1, h: 1 }
    args.outputs.solids << [0, 0, 1, 1]
    $zif.framerate_diagnostics
    texts = $zif.framerate_diagnostics_primitives.map { |primitive| primitive[:text] }.compact
    ZIF::Log.info("OVERLAY #{texts[2..3].join(' / ')}")
    ZIF::Log.info("DIAGNOSTICS\n#{$zif.framerate_get_diagnostics}")
  when 130
    $zif.request_quit
  end
  puts60 "sixty #{args.tick_count}"
end
"""


class LogFiles(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.result, cls.ws = run_game({"app/main.rb": LOGGING_GAME})
        cls.logs = os.path.join(cls.ws.install_dir, "logs")

    @classmethod
    def tearDownClass(cls):
        cls.ws.cleanup()

    def test_log_txt_holds_the_texts_the_helpers_wrote(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr[-2000:])
        log = read_text(os.path.join(self.logs, "log.txt"))
        expected = (
            "only the text\n"
            "one argument\n"
            "* INFO: hello\n"
            "* INFO: Title\n  #+BEGIN:\n  a\n  b\n  #+END:\n  \n"
            "* INFO: count [1]\n"
            "* ERROR: \n  #+BEGIN:\n  Broken\n  in two lines\n  #+END:\n  \n"
            "\nsaid once\n\n[Message ID: twice]\n\n"
            "* INFO: info once\n"
        )
        self.assertTrue(log.startswith(expected), log)
        self.assertNotIn("some-id", log)
        self.assertIn("\x1b[31min red\n\x1b[0m", log)

    def test_puts_txt_and_the_engine_log(self):
        puts = read_text(os.path.join(self.logs, "puts.txt"))
        self.assertIn("printed\nnested\nlist\nwith caller\n", puts)
        self.assertEqual(re.findall(r"sixty \d+", puts), ["sixty 0", "sixty 60", "sixty 120"])
        out = self.result.stdout
        for line in ["[Game] printed", "[Game] nested", "[Game] list", "[Game] sixty 60"]:
            self.assertIn(line, out)
        self.assertRegex(out, r"\[Game\] with caller \(app/main\.rb:\d+.*\)")

    def test_once_message_notifies_naming_the_console_keys(self):
        out = self.result.stdout
        self.assertEqual(out.count("said once"), 1, out)
        self.assertEqual(out.count("* INFO: info once"), 1, out)
        self.assertIn("NOTE Open the QuartzVale Console by pressing [`] [~] [²] [^] [º] or [§]. "
                      "[Message ID: twice].", out)
        # The console opening drops the banner.
        self.assertIn("AFTER_CONSOLE nil", out)

    def test_framerate_diagnostics_count_this_frames_pushes(self):
        out = self.result.stdout
        self.assertIn("OVERLAY Draw Calls: 2 / Array Primitives: 1", out)
        self.assertIn("=" * 32, out)
        diagnostics = out[out.index("DIAGNOSTICS"):]
        for text in ["* INFO: Framerate Diagnostics", "2 times invoked.", "1 Array Primitives.",
                     "PRIMITIVE   COUNT, STATIC COUNT\nsolids:     2, 0\nsprites:    0, 0"]:
            self.assertIn(text, diagnostics)

    def test_headlines_nest(self):
        self.assertIn('HEADLINE "* outer\\n  x\\n  ** inner\\n    y"', self.result.stdout)


class OnceMessageWhileRecording(unittest.TestCase):
    def test_no_notification_with_record_on_the_command_line(self):
        result, ws = run_game({"app/main.rb": """
def tick(args)
  log_once(:rec, "recorded") if args.tick_count == 0
  ZIF::Log.info("NOTE [#{$zif.notification_message}]") if args.tick_count == 1
  $zif.request_quit if args.tick_count == 2
end
"""}, extra_args=["--record"])
        try:
            self.assertIn("[Message ID: rec]", read_text(os.path.join(ws.install_dir, "logs", "log.txt")))
            note = next(line for line in result.stdout.splitlines() if "NOTE [" in line)
            self.assertNotIn("Message ID", note, "a once-message while recording shows no notification")
        finally:
            ws.cleanup()


BANNER_GAME = """
def tick(args)
  args.outputs.background_color = [0, 0, 200]
  $zif.notify!("hello banner") if args.tick_count <= 150
  if [5, 150, 320].include?(args.tick_count)
    args.outputs.screenshots << { x: 0, y: 0, w: 1280, h: 720, path: "shots/#{args.tick_count}.png", a: 255 }
  end
  $zif.request_quit if args.tick_count == 330
end
"""


class NotificationBanner(unittest.TestCase):
    def test_one_banner_for_300_ticks_drawn_above_the_game(self):
        result, ws = run_game({"app/main.rb": BANNER_GAME}, timeout=60)
        self.addCleanup(ws.cleanup)
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        shots = {tick: read_png(os.path.join(result.game_dir, "shots", f"{tick}.png")) for tick in (5, 150, 320)}

        def banner(image):
            return image.pixel(640, 719 - 5)[:3]

        def text_is_white(image):
            return any(image.pixel(x, 719 - y)[:3] == (255, 255, 255) for x in range(60, 200) for y in range(10, 30))

        # Fading in at tick 5; at tick 150, after 150 repeated calls, still the first
        # banner at full strength (a restarted one would be fading in again).
        self.assertTrue(0 < banner(shots[5])[2] < 200, banner(shots[5]))
        self.assertEqual(banner(shots[150]), (0, 0, 0))
        self.assertTrue(text_is_white(shots[150]))
        self.assertEqual(shots[150].pixel(640, 300)[:3], (0, 0, 200))
        # 300 ticks after the first call it is gone.
        self.assertEqual(banner(shots[320]), (0, 0, 200))


TRACE_GAME = """
class Walker
  def outer(n)
    inner(n + 1)
  end

  def inner(n)
    n * 2
  end

  def boom
    raise "kaboom in boom"
  end
end

def tick(args)
  if $reset_done
    ZIF::Log.info("UNTRACED #{Walker.instance_methods(false).sort.inspect}")
    return $zif.request_quit
  end

  case args.tick_count
  when 0
    $walker = Walker.new
    trace!($walker)
    ZIF::Log.info("RESULT #{$walker.outer(1)}")
  when 1
    trace!($walker)
    ZIF::Log.info("HISTORY #{$trace_history.inspect}")
    begin
      $walker.boom
    rescue => e
      ZIF::Log.info("RAISED #{e.message}")
    end
    ZIF::Log.info("FLUSHED")
  else
    $zif.reset if $zif.stat_file("go_reset") && ($reset_done = true)
  end
end
"""


class Tracing(unittest.TestCase):
    def test_nested_calls_failures_and_untrace_on_reset(self):
        game = LoggedGame({"app/main.rb": TRACE_GAME}, "UNUSED")
        self.addCleanup(game.stop)
        game.wait_for_text("FLUSHED")
        trace_file = os.path.join(game.ws.install_dir, "logs", "trace.txt")
        trace = read_text(trace_file)
        text = game.text()
        self.assertIn("[Game] RESULT 4", text)
        self.assertIn("[Game] HISTORY []", text, "the history empties when the outer call returns")
        self.assertIn("[Game] RAISED kaboom in boom", text, "the exception reaches the caller unchanged")

        self.assertIn("Tracing outer on Walker.", trace)
        lines = trace.splitlines()
        outer = lines.index("  outer(1)")
        self.assertEqual(lines[outer + 1], "          inner(2)")
        self.assertRegex(lines[outer + 2], r"^ {10}[\d.]+ms success: inner$")
        self.assertRegex(lines[outer + 3], r"^  [\d.]+ms success: outer$")
        self.assertRegex(trace, r"Walker#inner: [\d.]+/1 [\d.]+ms min, [\d.]+ms avg, [\d.]+ms max")
        self.assertIn("boom()\n  failed: boom\n         kaboom in boom", trace)

        with open(os.path.join(game.game_dir, "go_reset"), "w"):
            pass
        game.wait_for_text("UNTRACED")
        self.assertIn("[Game] UNTRACED [:boom, :inner, :outer]", game.text())
        self.assertEqual(read_text(trace_file).strip(),
                         "Add trace!(SOMEOBJECT) to the top of ~tick~ and this file will be populated "
                         "with invocation information.")


BENCHMARK_GAME = """
def tick(args)
  $zif.benchmark(iterations: 1, solo: -> { })
  $zif.benchmark(iterations: 1, a: -> { }, b: -> { })
  r = $zif.benchmark(iterations: 3, busy: -> { 200_000.times { } }, idle: -> { })
  ZIF::Log.info("WINNER #{r[:first_place][:name]} #{r[:too_small_to_measure]}")
  $zif.request_quit
end
"""


class Benchmarks(unittest.TestCase):
    def test_summaries(self):
        result, ws = run_game({"app/main.rb": BENCHMARK_GAME})
        self.addCleanup(ws.cleanup)
        out = result.stdout
        cases = [
            ("one block", r"\* BENCHMARK RESULT: solo completed in 0ms\."),
            ("two blocks under a millisecond", r"\* BENCHMARK RESULT: inconclusive\n.*\*\* Caller: app/main\.rb:4:in tick"
                                               r"\n.*\*\* Iterations: 1\n.*\*\* Average time for experiments were "
                                               r"too small\. Increase the number of iterations\."),
            ("a clear winner", r"\* BENCHMARK RESULT: idle is fastest\n(.*\n){2}.*\*\* Fastest:    idle\n"
                               r".*\*\* Second:     busy\n.*\*\* Margin:     \d+%"),
            ("the result", r"WINNER idle false"),
        ]
        for name, pattern in cases:
            with self.subTest(name):
                self.assertRegex(out, pattern)


PRODUCTION_GAME = """
class Thing
  def work; 1; end
end

def tick(args)
  if args.tick_count == 0
    puts "printed in production"
    log("logged in production")
    log_info("info in production")
    log_once(:prod, "once in production")
    log_warn("warned in production")
    trace!(Thing.new)
    $zif.notify!("banner")
    ZIF::Log.info("NOTE #{$zif.notification_message.inspect}")
    begin
      $zif.open_path("app/main.rb")
    rescue => e
      ZIF::Log.info("OPEN #{e.message.lines[1]}")
    end
  end
  $zif.request_quit if args.tick_count == 3
end
"""


class Production(unittest.TestCase):
    def test_no_log_files_and_only_puts_and_levels_reach_the_log(self):
        ws = Workspace()
        self.addCleanup(ws.cleanup)
        game = ws.add_game({
            "app/main.rb": PRODUCTION_GAME,
            "metadata/game_metadata.txt": "devid=qzvtest\ndevtitle=QZV\ngameid=prodlog\ngametitle=Prod Log\nversion=1\n",
            "metadata/QUARTZVALE_PRODUCTION_BUILD": "",
            "metadata/cvars.txt": "log.stdout=true\n",
        })
        data_home = os.path.join(ws.root, "xdg")
        result = ws.run([game], env={"XDG_DATA_HOME": data_home})
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])
        out = result.stdout
        for text in ["printed in production", "warned in production", "NOTE nil",
                     "OPEN ~$zif.open_path~ is only available in development builds."]:
            self.assertIn(text, out)
        for text in ["logged in production", "info in production", "once in production"]:
            self.assertNotIn(text, out)
        written = [os.path.join(root, name) for base in (ws.root,) for root, _, names in os.walk(base)
                   for name in names if name in ("puts.txt", "log.txt", "trace.txt")]
        self.assertEqual(written, [])


FAKE_OPENER = """#!/bin/sh
printf '%s\\n' "$*" >> "$OPENED_LOG"
"""

OPEN_CASES = [
    # path, what the game is told (None: opened)
    ("app/main.rb", None),
    ("", None),
    ("app/", None),
    ("../outside", "opens files and folders of the game directory only"),
    ("/etc/passwd", "opens files and folders of the game directory only"),
    ("app\\\\main.rb", "opens files and folders of the game directory only"),
    ("missing.txt", "there is no file or folder missing.txt in the game directory"),
    ("escape", "there is no file or folder escape in the game directory"),
]


class OpenPath(unittest.TestCase):
    def test_only_paths_inside_the_game_directory_reach_the_opener(self):
        ws = Workspace()
        self.addCleanup(ws.cleanup)
        fake_bin = os.path.join(ws.root, "fakebin")
        os.makedirs(fake_bin)
        opener = os.path.join(fake_bin, "xdg-open")
        with open(opener, "w") as f:
            f.write(FAKE_OPENER)
        os.chmod(opener, os.stat(opener).st_mode | stat.S_IEXEC)
        opened_log = os.path.join(ws.root, "opened.txt")
        outside = os.path.join(ws.root, "outside")
        os.makedirs(outside)
        calls = "\n".join(
            f'  begin; $zif.open_path("{path}"); ZIF::Log.info("OPEN {i} ok"); '
            f'rescue => e; ZIF::Log.info("OPEN {i} #{{e.message.lines[1]}}"); end'
            for i, (path, _) in enumerate(OPEN_CASES))
        game = ws.add_game({"app/main.rb": f"def tick(args)\n  return $zif.request_quit if args.tick_count > 0\n{calls}\nend\n"})
        os.symlink(outside, os.path.join(game, "escape"))
        result = ws.run([game], env={"PATH": fake_bin + os.pathsep + os.environ["PATH"], "OPENED_LOG": opened_log})
        self.assertEqual(result.returncode, 0, result.stderr[-2000:])

        told = dict(line.split(" ", 1) for line in log_lines(result.stdout, "OPEN "))
        for i, (path, error) in enumerate(OPEN_CASES):
            with self.subTest(path=path):
                if error is None:
                    self.assertEqual(told[str(i)], "ok")
                else:
                    self.assertIn(error, told[str(i)])
        real_game = os.path.realpath(game)
        expected = sorted([os.path.join(real_game, "app", "main.rb"), real_game, os.path.join(real_game, "app")])
        self.assertTrue(wait_for(lambda: os.path.exists(opened_log) and
                                 len(read_text(opened_log).splitlines()) == len(expected)), "the opener was not run")
        self.assertEqual(sorted(read_text(opened_log).splitlines()), expected)


if __name__ == "__main__":
    unittest.main()
