"""Start-up: where the game is found, what a failed start says, how it ends, and an
executable copied on its own starting complete."""

import os
import select
import signal
import struct
import time
import unittest
import zlib

from png import read_png
from qzv import Workspace, terminate


def read_until(stream, text, timeout):
    """What a running process has written to a pipe, read until it holds text (or the time is up)."""
    seen = ""
    deadline = time.time() + timeout
    while text not in seen and time.time() < deadline:
        ready, _, _ = select.select([stream], [], [], max(0.0, deadline - time.time()))
        if not ready:
            break
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            break
        seen += chunk.decode("utf-8", "replace")
    return seen

QUIT_AT_TICK_3 = """
def tick(args)
  ZIF::Log.info("game dir tick #{args.tick_count}") if args.tick_count == 0
  $zif.request_quit if args.tick_count == 3
end
"""


class StartupFailures(unittest.TestCase):
    def setUp(self):
        self.ws = Workspace()

    def tearDown(self):
        self.ws.cleanup()

    def test_failures_report_on_stderr_and_exit_1(self):
        cases = [
            (["--test", "t.rb"], "The game directory must be provided as the first argument to ./quartzvale if you want to use --test."),
            (["--eval", "x.rb"], "The game directory must be provided as the first argument to ./quartzvale if you want to use --eval."),
            (["no-such-game"], "Couldn't mount 'no-such-game' directory: "),
        ]
        for args, message in cases:
            for display in ("with a display", "without a display"):
                with self.subTest(args=args, display=display):
                    env = None if display == "with a display" else {"DISPLAY": ""}
                    result = self.ws.run(args, env=env, timeout=20)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn("Startup failure!:\n" + message, result.stderr)
                    self.assertNotIn("signal", result.stderr)
                    self.assertIn("Startup failure! " + message, result.stdout, "the failure reaches the log")

    def test_a_failed_production_start_ends_on_sigterm_while_its_box_is_up(self):
        game = self.ws.add_game({"app/main.rb": "def tick(args); end\n"})
        # A data directory that cannot be made: the per-user write directory fails.
        proc = self.ws.start([game, "--production"], env={"XDG_DATA_HOME": "/proc/no-such-dir"})
        # The failure is printed just before the box goes up; the signal comes after that.
        early = read_until(proc.stderr, "Couldn't set write directory", timeout=20)
        code, _, err = terminate(proc, signal.SIGTERM, timeout=10)
        err = early + err
        self.assertEqual(code, 1, err)
        self.assertIn("Startup failure!:\nCouldn't set write directory", err)

    def test_publishing_credentials_in_metadata_stop_the_engine(self):
        game = self.ws.add_game({
            "metadata/game_metadata.txt": "devid=me\ndevtitle=Me\ngameid=creds\ngametitle=Creds\nversion=1\n\nsteam.appid=1234\n",
            "app/main.rb": "def tick(args); end\n",
        })
        result = self.ws.run([game])
        self.assertEqual(result.returncode, 1)
        self.assertIn("Steam publishing details in game_metadata.txt line 7!", result.stdout)
        self.assertIn("Quitting now so you know to FIX THIS RIGHT NOW.", result.stdout)
        self.assertIn("Startup failure!:\nSteam publishing details in game_metadata.txt line 7!", result.stderr)


class GameDirectoryResolution(unittest.TestCase):
    def setUp(self):
        self.ws = Workspace()

    def tearDown(self):
        self.ws.cleanup()

    def test_mygame_next_to_the_executable_runs_without_arguments(self):
        self.ws.add_game({"app/main.rb": QUIT_AT_TICK_3}, name="bin/mygame")
        result = self.ws.run([])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Game Dir: " + self.ws.install_dir + "//mygame", result.stdout)
        self.assertIn("game dir tick 0", result.stdout)

    def test_app_next_to_the_executable_makes_the_installation_the_game(self):
        self.ws.add_game({"app/main.rb": QUIT_AT_TICK_3}, name="bin")
        self.ws.add_game({"app/main.rb": "raise 'the wrong game ran'\n"}, name="bin/mygame")
        result = self.ws.run([])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("game dir tick 0", result.stdout)
        self.assertNotIn("the wrong game ran", result.stdout + result.stderr)

    def test_leading_dashes_and_option_order(self):
        game = self.ws.add_game({"app/main.rb": QUIT_AT_TICK_3})
        result = self.ws.run(["---windowed", game, "--", "--set", "renderer.vsync"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("game dir tick 0", result.stdout)


class CommandLine(unittest.TestCase):
    """--help, --version and unknown options are answered before anything starts: no
    display is needed, no log is written and the game beside them never runs."""

    FLAGS = ["--help", "-h", "--version", "--fullscreen", "--windowed", "--set NAME VALUE", "--production",
             "--eval FILE", "--no-tick", "--test FILE", "--record", "--seed N", "--replay [FILE]", "--speed N",
             "--verify", "--package", "--docs", "--debug_texture_atlases", "--"]

    def test_help_version_and_unknown_options(self):
        ws = Workspace()
        self.addCleanup(ws.cleanup)
        game = ws.add_game({"app/main.rb": "ZIF::Log.info('the game ran')\ndef tick(args); $zif.request_quit; end\n"})
        version = r"quartzvale \d+\.\d+ \(git ([0-9a-f]{7,}|unknown)\)\n"
        cases = [
            # args, exit status, pattern of the whole stdout, text in stderr
            (["--help"], 0, r"Usage: quartzvale \[GAME\] \[OPTIONS\].*", ""),
            (["-h"], 0, r"Usage: quartzvale .*", ""),
            ([game, "---help"], 0, r"Usage: quartzvale .*", ""),
            (["--version"], 0, version, ""),
            ([game, "--windowed", "--version"], 0, version, ""),
            (["--frobnicate"], 2, "", "quartzvale: unknown option '--frobnicate' (quartzvale --help lists them)"),
            (["-x", game], 2, "", "unknown option '-x'"),
            ([game, "--set", "log.level", "x", "--recrd"], 2, "", "unknown option '--recrd'"),
        ]
        for args, status, stdout, stderr in cases:
            with self.subTest(args=args):
                result = ws.run(args, env={"DISPLAY": ""}, timeout=20)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertRegex(result.stdout, "(?s)^" + stdout + "$")
                self.assertIn(stderr, result.stderr)
                self.assertNotIn("Startup failure", result.stderr)
                self.assertFalse(os.path.exists(os.path.join(ws.install_dir, "logs")), "a run was started")
        usage = ws.run(["--help"], timeout=20).stdout
        self.assertEqual(usage, ws.run(["-h"], timeout=20).stdout)
        option_lines = [line.strip() for line in usage.splitlines() if line.startswith("  -")]
        self.assertEqual([line.split("  ")[0] for line in option_lines], self.FLAGS, "one line per option")
        for line in option_lines:
            self.assertGreater(len(line.split("  ", 1)[1].strip()), 10, line)


ASSETS = os.path.join(os.path.dirname(__file__), "..", "..", "assets")
# Opens the console at tick 1 and, once it has slid fully open, logs where its logo's
# bottom edge lies and takes a screenshot over an empty log.
CONSOLE_SHOT = """
def tick(args)
  console = $zif.console
  if args.tick_count == 1
    console.log = []
    console.archived_log = []
    console.show
  elsif !$shot && console.slide_progress >= 1
    $shot = args.tick_count
    rect = args.layout.rect(row: 0, col: 0, w: 1, h: 1)
    ZIF::Log.info("LOGO AT #{(console.bottom + rect[:y] + rect[:h] / 2 - 44).round}")
    args.outputs.screenshots << { x: 0, y: 0, w: 1280, h: 720, path: "shot.png", r: 0, g: 0, b: 0, a: 255 }
  elsif $shot && args.tick_count == $shot + 2
    $zif.request_quit
  end
end
"""


def solid_png(size, rgba):
    """An RGBA PNG of one colour."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + bytes(rgba) * size for _ in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class StandaloneExecutable(unittest.TestCase):
    def test_the_console_logo_comes_from_the_executable_unless_one_lies_beside_it(self):
        orange = (250, 120, 10, 255)
        built_in = read_png(os.path.join(ASSETS, "console-logo.png")).pixel
        for name, beside, picture in (("alone", None, built_in), ("beside", solid_png(100, orange), lambda x, y: orange)):
            with self.subTest(name):
                ws = Workspace()
                self.addCleanup(ws.cleanup)
                self.assertEqual(os.listdir(ws.install_dir), ["quartzvale"])
                if beside:
                    with open(os.path.join(ws.install_dir, "console-logo.png"), "wb") as f:
                        f.write(beside)
                game = ws.add_game({"app/main.rb": CONSOLE_SHOT})
                result = ws.run([game], timeout=60)
                self.assertEqual(result.returncode, 0, result.stderr)
                bottom = int(result.stdout.split("[Game] LOGO AT ", 1)[1].split()[0])
                shot = read_png(os.path.join(game, "shot.png"))
                # Drawn at alpha 80 on the console's black: each channel scaled by 80/255
                # and by the picture's own alpha (a checkerboard is far off everywhere).
                for y in range(100):
                    for x in range(100):
                        r, g, b, a = picture(x, y)
                        expected = [c * 80 / 255 * a / 255 for c in (r, g, b)]
                        actual = shot.pixel(20 + x, shot.height - bottom - 100 + y)[:3]
                        if max(abs(e - v) for e, v in zip(expected, actual)) > 3:
                            self.fail(f"logo pixel {x},{y}: {actual}, expected {expected}")


class ProductionMarker(unittest.TestCase):
    def test_empty_marker_file_makes_a_production_build(self):
        ws = Workspace()
        try:
            game = ws.add_game({
                "app/main.rb": QUIT_AT_TICK_3,
                "metadata/game_metadata.txt": "devid=qzvtest\ndevtitle=QZV\ngameid=prodgame\ngametitle=../Prod Game\nversion=1\n",
                "metadata/QUARTZVALE_PRODUCTION_BUILD": "",
                "metadata/cvars.txt": "log.stdout=true\n",
            })
            data_home = os.path.join(ws.root, "xdg")
            result = ws.run([game], env={"XDG_DATA_HOME": data_home})
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("Production Build: yes", result.stdout)
            # The per-user directory keeps only the safe characters of the title.
            self.assertEqual(os.listdir(data_home), ["Prod Game"])
            self.assertTrue(os.path.isfile(os.path.join(data_home, "Prod Game", "logs", "prodgame.log")))
            self.assertFalse(os.path.exists(os.path.join(ws.install_dir, "logs", "prodgame.log")))
        finally:
            ws.cleanup()


if __name__ == "__main__":
    unittest.main()
