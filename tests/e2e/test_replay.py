"""Recording and replay: a session of real input (xdotool on a private X server, plus a
virtual controller, text and touches the fixture game makes itself) is recorded with
--record, then replayed with --verify, which compares the game states every 60 ticks;
a one-line change to the game's logic must make it fail at the right tick. Damaged and
hostile replay files are refused with a message that names the line."""

import glob
import os
import re
import shlex
import signal
import subprocess
import unittest

from qzv import FIXTURES, LoggedGame, ModuleXServer, read_text, run_game, wait_for

GAME = os.path.join(FIXTURES, "replay_game")
TITLE = "Replay Game"
HEADER = "replay_version 2.0\nstopped_at 10\nseed 1\nrecorded_at now\n"

xserver = ModuleXServer()
setUpModule = xserver.start
tearDownModule = xserver.stop


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def events(text):
    """The recorded event lines as (name, tick, line)."""
    found = []
    for line in text.splitlines():
        if line.startswith("[:"):
            name = line[2:].split(",", 1)[0]
            found.append((name, int(line.rstrip("]").split(", ")[-1]), line))
    return found


class RecordAndVerify(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        game = LoggedGame({}, "RG", fixture="replay_game", env=xserver.env, args=("--record", "--seed", "7"))
        try:
            game.wait_for_text("Recording has begun with RNG seed value set to 7.")
            window = xserver.xdotool("search", "--sync", "--name", f"^{TITLE}$").splitlines()[0]
            xserver.xdotool("mousemove", "--window", window, 640, 360)
            xserver.xdotool("windowfocus", "--sync", window)
            xserver.xdotool("type", "--delay", "40", "hi")
            xserver.xdotool("mousemove", "--window", window, 100, 150)
            xserver.xdotool("mousemove", "--window", window, 300, 200)
            xserver.xdotool("click", 1)
            xserver.xdotool("click", 4)
            xserver.xdotool("key", "Left")
            game.wait_for_tick(160, timeout=60)  # past the game's own controller, text and touch input
            game.proc.send_signal(signal.SIGTERM)  # quitting saves a --record session
            game.proc.wait(timeout=30)
            saved = glob.glob(os.path.join(game.game_dir, "replay_*.txt"))
            if len(saved) != 1:
                raise AssertionError(f"expected one saved recording, found {saved}:\n" + game.text()[-3000:])
            cls.recording = read_text(saved[0])
            cls.file_name = os.path.basename(saved[0])
            cls.ws = game.ws
            cls.game_dir = game.game_dir
        except BaseException:
            game.stop()
            raise
        game.out.close()

    @classmethod
    def tearDownClass(cls):
        cls.ws.cleanup()

    def verify(self, *extra):
        return self.ws.run([self.game_dir, "--replay", self.file_name, "--verify", *extra], timeout=120,
                           env=xserver.env, game_dir=self.game_dir)

    def test_the_file_holds_every_kind_of_input_with_whole_numbers(self):
        text = self.recording
        self.assertEqual(text.splitlines()[:3], ["replay_version 2.0", text.splitlines()[1], "seed 7"])
        self.assertRegex(text.splitlines()[1], r"^stopped_at \d+$")
        self.assertTrue(text.splitlines()[3].startswith("recorded_at "))
        names = {name for name, _, _ in events(text)}
        for name in ("key_down_raw", "key_up_raw", "textinput", "mouse_move_relative", "mouse_button_pressed",
                     "mouse_button_up", "mouse_wheel", "controller_one_connected", "key_down_player_one",
                     "key_up_player_one", "left_analog_x_player_1", "finger_down", "finger_move", "finger_up"):
            self.assertIn(name, names)
        self.assertNotRegex(text, r"\[:[a-z_0-9]+, -?\d+\.0,", "integers were written as floats")
        self.assertIn('[:textinput, "pad", 0, 1,', text)
        states = re.findall(r"^# state (\d+) [0-9a-f]{16} ", text, re.M)
        self.assertEqual(states[:2], ["0", "60"])
        self.assertTrue(os.path.exists(os.path.join(self.game_dir, "last_replay.txt")))

    def test_verify_passes_at_speed_one_and_at_a_higher_speed(self):
        for speed in ("1", "5"):
            with self.subTest(speed=speed):
                run = self.verify("--speed", speed)
                self.assertEqual(run.returncode, 0, run.stdout[-3000:] + run.stderr[-2000:])
                self.assertRegex(run.stdout, r"Replay verified: \d+ game state\(s\) of replay_\d+\.txt matched")

    def test_event_lines_spelled_otherwise_verify_alike(self):
        # The recorder's own spelling is read in bulk by the host; a trailing comma sends
        # every event line to the script-side reader instead. Both must make the same replay.
        respelled = re.sub(r"^(\[.*)\]$", r"\1, ]", self.recording, flags=re.M)
        self.assertNotEqual(respelled, self.recording)
        write(os.path.join(self.game_dir, "respelled.txt"), respelled)
        runs = [self.ws.run([self.game_dir, "--replay", name, "--verify"], timeout=120, env=xserver.env)
                for name in (self.file_name, "respelled.txt")]
        for run in runs:
            self.assertEqual(run.returncode, 0, run.stdout[-3000:] + run.stderr[-2000:])
        matched = [re.search(r"Replay verified: (\d+) game state", run.stdout).group(1) for run in runs]
        self.assertEqual(matched[0], matched[1])

    def test_a_changed_line_of_game_logic_fails_at_the_first_state_after_it_matters(self):
        main = os.path.join(self.game_dir, "app", "main.rb")
        original = read_text(main)
        self.addCleanup(write, main, original)
        write(main, original.replace("s.typed += inputs.text.join", "s.typed += inputs.text.join.upcase"))
        typed_at = min(tick for name, tick, _ in events(self.recording) if name == "textinput") + 1
        state_ticks = [int(t) for t in re.findall(r"^# state (\d+) ", self.recording, re.M)]
        expected = min(t for t in state_ticks if t >= typed_at)
        run = self.verify()
        self.assertEqual(run.returncode, 1, run.stdout[-3000:])
        self.assertIn(f"diverged from its recording at tick {expected}.", run.stdout)
        self.assertRegex(run.stdout, r'state\.typed: recorded "[a-z]+", replayed "[A-Z]+"')


# Types and presses keys of its own while recorded; what it saw, and its random rolls, are
# its state. The last line is how the recording ends, if the game ends it itself.
STOPPING_GAME = """
def tick(args)
  if $recording.is_recording?
    FFI::TestHooks.push([["text", "hi"]]) if args.tick_count == 20
    FFI::TestHooks.push([["key_down", 97, 0, 0]]) if args.tick_count == 40
    FFI::TestHooks.push([["key_up", 97, 0, 0]]) if args.tick_count == 45
  end
  s = args.state
  s.typed ||= ""
  s.typed += args.inputs.text.join
  s.keys ||= []
  args.inputs.keyboard.key_down.truthy_keys.each { |key| s.keys << [args.tick_count, key] }
  s.rolls ||= []
  s.rolls << rand(100) if args.tick_count % 50 == 0
  puts "RS #{args.tick_count} console=#{$zif.console.visible?}" if args.tick_count % 10 == 0
  STOP_LINE
end
"""
STOPPING_TITLE = "Stopping Game"
HINT = re.compile(r"To replay it when the game starts: (.+) \(add --verify")


class StoppedRecordings(unittest.TestCase):
    def stop_from_the_console(self, game):
        game.wait_for_tick(100)
        window = xserver.xdotool("search", "--sync", "--name", f"^{STOPPING_TITLE}$").splitlines()[0]
        xserver.xdotool("windowfocus", "--sync", window)
        xserver.xdotool("key", "grave")
        game.wait_for_text("console=true")
        opened = game.last_tick()
        game.wait_for_tick(opened + 45)  # Enter counts once the panel is half down
        xserver.xdotool("key", "Escape")  # the prompt offers a stop command of its own
        xserver.xdotool("type", "--delay", "30", '$zif.write_file("ran.txt", "yes")')
        xserver.xdotool("key", "Return")
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(game.game_dir, "ran.txt"))), game.text()[-2000:])
        xserver.xdotool("type", "--delay", "30", '$recording.stop "run.txt"')
        xserver.xdotool("key", "Return")

    def stop_with_sigterm(self, game):
        game.wait_for_tick(100)
        game.proc.send_signal(signal.SIGTERM)

    def test_a_recording_verifies_however_it_stops_and_fails_after_a_changed_line(self):
        cases = [
            # (how, the game's own last line, what the test does, the file saved)
            ("inside tick", '$recording.stop "run.txt" if args.tick_count == 300', None, "run.txt"),
            ("console", "", self.stop_from_the_console, "run.txt"),
            ("SIGTERM", "", self.stop_with_sigterm, "replay_*.txt"),
            ("quit", "$zif.request_quit if args.tick_count == 300", None, "replay_*.txt"),
        ]
        for how, last_line, act, saved_as in cases:
            with self.subTest(how=how):
                game = LoggedGame({"app/main.rb": STOPPING_GAME.replace("STOP_LINE", last_line),
                                   "metadata/game_metadata.txt": f"gameid=hello-SDL\ngametitle={STOPPING_TITLE}\n"},
                                  "RS", env=xserver.env, args=("--record", "--seed", "7"))
                self.addCleanup(game.stop)
                if act:
                    act(game)
                pattern = os.path.join(game.game_dir, saved_as)
                self.assertTrue(wait_for(lambda: glob.glob(pattern), timeout=60), game.text()[-3000:])
                self.assertTrue(wait_for(lambda: HINT.search(game.text())), game.text()[-3000:])
                game.proc.terminate()
                game.proc.wait(timeout=30)
                recording = read_text(glob.glob(pattern)[0])
                # The last state kept is that of the last tick that ran, the one the game stopped in.
                stopped_at = int(re.search(r"^stopped_at (\d+)$", recording, re.M).group(1))
                self.assertEqual(int(re.findall(r"^# state (\d+) ", recording, re.M)[-1]), stopped_at)
                if last_line:
                    self.assertEqual(stopped_at, 300)
                # Only the game's own keys and text: none of what was typed into the console.
                typed = [line for name, _, line in events(recording) if name == "textinput"]
                self.assertEqual(len(typed), 1, typed)
                self.assertTrue(typed[0].startswith('[:textinput, "hi", 0, 1,'), typed)
                pressed = [int(line.split(", ")[1]) for name, _, line in events(recording) if name == "key_down_raw"]
                self.assertEqual(pressed, [97])

                # The hints name this game and calls that work.
                text = game.text()
                command = shlex.split(HINT.search(text).group(1))
                self.assertEqual(command[:2], [game.ws.binary, game.game_dir])
                self.assertIn(f'$replay.start "{os.path.basename(glob.glob(pattern)[0])}", speed: 1', text)
                self.assertNotIn("start_replay(", text)

                ran = os.path.join(game.game_dir, "ran.txt")
                if os.path.exists(ran):
                    os.remove(ran)
                run = game.ws.run(command[1:] + ["--verify"], timeout=120, env=xserver.env)
                self.assertEqual(run.returncode, 0, run.stdout[-3000:] + run.stderr[-2000:])
                self.assertIn("Replay verified:", run.stdout)
                self.assertNotIn("console=true", run.stdout, "the replay opened the console")
                self.assertFalse(os.path.exists(ran), "the replay ran a command typed into the console")

                main = os.path.join(game.game_dir, "app", "main.rb")
                write(main, read_text(main).replace("args.inputs.text.join", "args.inputs.text.join.upcase"))
                run = game.ws.run(command[1:] + ["--verify"], timeout=120, env=xserver.env)
                self.assertEqual(run.returncode, 1, run.stdout[-3000:])
                self.assertIn("diverged from its recording at tick 60.", run.stdout)


# A game that tries to start a replay of each file and prints what it was told.
TABLE_GAME = """
def tick(args)
  return unless args.tick_count == 0 && !$zif.cli_arguments.key?(:replay)

  $zif.read_file("cases.txt").split("\\n").each do |name|
    $recording.start_replay(name)
    puts "RE|#{name}|started"
  rescue StandardError => e
    puts "RE|#{name}|#{(e.respond_to?(:line_number) && e.line_number) || '-'}|#{e.message}"
  end
  $zif.request_quit
end
"""

BAD_FILES = [
    # (file text, line named, message)
    ("replay_version 1.0\n", 1,
     "The replay file {f} is not compatible with this version of QuartzVale. Please recreate the replay (sorry)."),
    (HEADER + "[:mouse_wheel, 1, 2]\n", 5,
     "Unable to parse replay entry [:mouse_wheel, 1, 2]. Expected 6 or 7 values for mouse_wheel."),
    (HEADER + "[:key_down_raw, 97, 0, 2, 1]\n", 5,
     "Unable able to parse replay entry [:key_down_raw, 97, 0, 2, 1]. Expected 6 or 7 values."),
    (HEADER + "\nhello there\n", 6, "Replay data seems corrupt. I don't know how to parse hello there."),
    (HEADER + "[:mouse_move_relative, 1, 2, 3, 2, 1, 0]\n", 5,
     "Unable to parse replay entry [:mouse_move_relative, 1, 2, 3, 2, 1, 0]. Expected 8 values for mouse_move_relative."),
    (HEADER + '[:key_down_raw, system("touch pwned"), 0, 2, 1, 0]\n', 5, "is not a literal"),
    (HEADER + "[:request_quit, 0, 0, 0, 1, 0]\n", 5, ":request_quit is not an input a replay can play."),
    (HEADER + "[:key_down_raw, 99999999999, 0, 2, 1, 0]\n", 5,
     "Value 1 of key_down_raw must be a whole number from -2147483648 to 2147483647."),
    (HEADER + "[:mouse_button_pressed, 4000000, 0, 1, 1, 0]\n", 5, "Value 1 of mouse_button_pressed must be a mouse button"),
    (HEADER + "[:key_down_player_one, 99, 0, 1, 1, 0]\n", 5, "must be one of the controller key codes"),
    (HEADER + "[:key_down_raw, 97.0, 0, 2, 1, 0]\n", 5, "Value 1 of key_down_raw must be a whole number"),
    (HEADER + "[:key_down_raw, 97, 0, 2, 1, 999999999]\n", 5, "the tick one from -1 to 5184000."),
    (HEADER + "[:key_down_raw, 97, 0, 3, 1, 0]\n", 5, "key_down_raw takes 2 value(s), not 3."),
    (HEADER + "[:key_down_raw, 97, 0", 5, "Unable to parse replay entry [:key_down_raw, 97, 0."),
    (HEADER + "[" * 5000 + "\n", 5, "The line is too long."),
    (HEADER + "[" * 200 + "]" * 200 + "\n", 5, "nesting deeper than 64 levels."),
    (HEADER.replace("stopped_at 10", "stopped_at 99999999999"), 2,
     "Replay data seems corrupt. stopped_at 99999999999 needs a whole number from -1 to 5184000."),
    ("replay_version 2.0\nseed 1\n", "-", "Replay data seems corrupt. The file {f} has no stopped_at line."),
    (HEADER + "# state 60 xyz\n", 5, "is not a state line"),
]


class DamagedFiles(unittest.TestCase):
    def test_each_damaged_file_is_refused_naming_its_line(self):
        files = {f"bad{i}.txt": text for i, (text, _, _) in enumerate(BAD_FILES)}
        files["cases.txt"] = "\n".join(files) + "\n"
        files["app/main.rb"] = TABLE_GAME
        files["metadata/game_metadata.txt"] = "gameid=hello-SDL\ngametitle=Replay Table\n"
        run, ws = run_game(files, env=xserver.env, timeout=60)
        self.addCleanup(ws.cleanup)
        told = dict(line.split("RE|", 1)[1].split("|", 1) for line in run.stdout.splitlines() if "RE|" in line)
        for i, (_, line_number, message) in enumerate(BAD_FILES):
            name = f"bad{i}.txt"
            with self.subTest(file=name):
                self.assertIn(name, told, run.stdout[-3000:])
                self.assertIn(f"{line_number}|", told[name][:12])
                self.assertIn(message.replace("{f}", name), told[name])
        self.assertFalse(os.path.exists(os.path.join(run.game_dir, "pwned")))

        # From the command line the error names the file and line, and --verify fails.
        run = ws.run([run.game_dir, "--replay", "bad1.txt", "--verify"], env=xserver.env, timeout=60,
                     game_dir=run.game_dir)
        self.assertEqual(run.returncode, 1)
        self.assertIn("The replay bad1.txt, line 5 cannot be played.", run.stdout)
        self.assertIn("Replay verification failed: bad1.txt did not start.", run.stdout)


if __name__ == "__main__":
    unittest.main()
