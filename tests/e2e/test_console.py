"""The developer console as a developer uses it: opened with its key on a real X
server, commands typed and evaluated with their results on screen, locals kept between
commands, the history written to logs/console_history.txt, and the game deaf to the
keyboard while the console is open. Then its parts through the script API: the log's
collapsing of repeats, the prompt's completion table, toasts and their lifetimes."""

import os
import unittest

from png import read_png
from qzv import LoggedGame, ModuleXServer, read_text, run_game, wait_for, write_files
from script_cases import case_results, cases_game, check_cases, ok, rb

TITLE = "Console Test"

xserver = ModuleXServer()
setUpModule = xserver.start
tearDownModule = xserver.stop


# Logs what the game's own keyboard saw each tick, and takes one screenshot as soon as
# the console shows the answer the test waits for.
GAME = """
def tick(args)
  args.outputs.background_color = [200, 0, 0]
  seen = args.inputs.keyboard.key_down.truthy_keys
  puts "CON #{Kernel.tick_count} visible=#{$zif.console.visible?} keys=#{seen.join(',')}"
  if !$shot && $zif.console.log.any? { |line| line.to_s.include?("=> 10") }
    $shot = Kernel.tick_count
    args.outputs.screenshots << { x: 0, y: 0, w: 1280, h: 720, path: "shot.png", r: 0, g: 0, b: 0, a: 255 }
  end
end
"""


class ConsoleByKeyboardTest(unittest.TestCase):
    def setUp(self):
        self.game = LoggedGame({"app/main.rb": GAME, "metadata/game_metadata.txt": f"gameid=hello-SDL\ngametitle={TITLE}\n"},
                               "CON", env=xserver.env)
        self.addCleanup(self.game.stop)
        self.game.wait_for_tick(5)
        window = xserver.xdotool("search", "--sync", "--name", f"^{TITLE}$").splitlines()[0]
        xserver.xdotool("windowfocus", "--sync", window)

    def keys_seen(self, after):
        return [fields["keys"] for tick, fields in self.game.ticks().items() if tick > after and fields["keys"]]

    def newest(self):
        ticks = self.game.ticks()
        return max(ticks), ticks[max(ticks)]

    def wait_visible(self, value):
        self.assertTrue(wait_for(lambda: self.newest()[1]["visible"] == value), self.game.text()[-2000:])
        return self.newest()[0]

    def test_typed_commands_run_in_the_game_and_the_game_hears_none_of_it(self):
        xserver.xdotool("key", "grave")
        opened = self.wait_visible("true")
        self.game.wait_for_tick(opened + 45)  # Enter counts once the panel is half down
        for command in ("1 + 1", "a = 5", "a * 2"):
            xserver.xdotool("type", "--delay", "30", command)
            xserver.xdotool("key", "Return")
            self.game.wait_for_text(f"-> {command}")
        self.game.wait_for_text("=> 10")
        text = self.game.text()
        self.assertIn("[Game] => 2", text)
        self.assertIn("[Game] => 5", text)
        self.assertEqual(self.keys_seen(opened - 1), [], "keys typed into the console reached the game")

        shot = os.path.join(self.game.game_dir, "shot.png")
        self.assertTrue(wait_for(lambda: os.path.exists(shot)))
        image = read_png(shot)
        # The panel covers the game (its red background is gone) and the newest line,
        # "=> 10", is drawn in white just above the prompt's separator line.
        self.assertEqual(image.pixel(640, 360)[:3], (0, 0, 0))
        band = [image.pixel(x, y) for y in range(650, 690) for x in range(10, 60)]
        self.assertTrue(any(min(p[:3]) > 200 for p in band), "no text where the newest line belongs")

        xserver.xdotool("key", "grave")
        closed = self.wait_visible("false")
        self.assertEqual(self.keys_seen(opened - 1), [], "the closing key reached the game")
        xserver.xdotool("key", "b")
        self.assertTrue(wait_for(lambda: "b" in self.keys_seen(closed)), "the game never heard b after closing")

        self.game.proc.terminate()
        self.game.proc.wait(timeout=20)
        history = read_text(os.path.join(self.game.ws.install_dir, "logs", "console_history.txt"))
        self.assertEqual(history.splitlines(), ["1 + 1", "a = 5", "a * 2"])


# The fixed game says, while its file loads, whether the console is open then; each
# tick it logs what the console and the game's keyboard show.
FIXED_GAME = """
ZIF::Log.info("LOADED {name} visible=#{{$zif.console.visible?}}")
def tick(args)
  puts "CON #{{Kernel.tick_count}} visible=#{{$zif.console.visible?}} keys=#{{args.inputs.keyboard.key_down.truthy_keys.join(',')}}"
end
"""


class ConsoleAfterAFixTest(unittest.TestCase):
    """Whatever stopped the game, the console its error opened closes when the fixed file
    loads, and the keys go to the game again."""

    CASES = [
        # (case, app/main.rb at start, app/main.rb broken while running or None)
        ("exception_in_tick", "def tick(args)\n  raise \"broken tick\" if args.tick_count == 3\nend\n", None),
        ("exception_at_load", "LIMIT = nil.limit\n" + FIXED_GAME.format(name="first"), None),
        ("syntax_error_at_start", "def tick(args)\n  if\nend\n", None),
        ("syntax_error_on_reload", FIXED_GAME.format(name="first"), "def tick(args)\n  if\nend\n"),
    ]

    def test_the_fix_closes_the_console_and_escape_reaches_the_game(self):
        for name, start, broken in self.CASES:
            with self.subTest(case=name):
                title = f"{TITLE} {name}"
                game = LoggedGame({"app/main.rb": start, "metadata/game_metadata.txt": f"gameid=fix\ngametitle={title}\n"},
                                  "CON", env=xserver.env)
                self.addCleanup(game.stop)
                if broken:
                    # Past the second in which a file just loaded is not loaded again.
                    game.wait_for_tick(90)
                    write_files(game.game_dir, {"app/main.rb": broken})
                game.wait_for_text("Game state and exception were written to")
                paused_at = game.last_tick()
                write_files(game.game_dir, {"app/main.rb": FIXED_GAME.format(name="fixed")})
                game.wait_for_text("LOADED fixed visible=true")
                game.wait_for_tick(paused_at + 5)
                after = {tick: fields for tick, fields in game.ticks().items() if tick > paused_at}
                self.assertEqual({fields["visible"] for fields in after.values()}, {"false"}, game.text()[-3000:])

                window = xserver.xdotool("search", "--sync", "--name", f"^{title}$").splitlines()[0]
                xserver.xdotool("windowfocus", "--sync", window)
                xserver.xdotool("key", "Escape")
                self.assertTrue(wait_for(lambda: any(fields["keys"] == "escape" for fields in game.ticks().values())),
                                game.text()[-3000:])
                game.stop()


class ConsoleScriptTest(unittest.TestCase):
    def test_log_prompt_history_and_evaluation(self):
        console = "$zif.console"
        cases = [
            # Repeated output collapses into one block with a count; a clear in between
            # leaves nothing to count, so nothing is overwritten.
            ("collapse", f"{console}.clear; 3.times {{ {console}.add_text(\"one\\ntwo\") }}; {console}.log",
             ok(rb_list(["one", "two (3)"]))),
            ("collapse_after_clear", f"{console}.add_text(\"x\"); {console}.clear; {console}.add_text(\"x\"); {console}.log",
             ok(rb_list(["x"]))),
            ("log_cap", f"{console}.clear; 1100.times {{ |i| {console}.add_text(\"line #{{i}}\") }}; "
                        f"[{console}.log.size, {console}.log.first]", ok('[1001, "line 99"]')),
            ("level_marker", f"{console}.clear; {console}.add_text(\"careful\", 3); {console}.log", ok(rb_list(["!c!3careful"]))),
            # Commands: locals survive, _ is the previous result, the evaluator's own
            # variables do not leak into them.
            ("eval", "ZIF::ConsoleEvaluator.evaluate('b = 21'); ZIF::ConsoleEvaluator.evaluate('b * 2')", ok("42")),
            ("underscore", "ZIF::ConsoleEvaluator.evaluate('7'); ZIF::ConsoleEvaluator.evaluate('_ + 1')", ok("8")),
            ("locals", "ZIF::ConsoleEvaluator.locals.keys.sort", ok("[:_, :args, :b, :zif]")),
            ("syntax", "ZIF::ConsoleEvaluator.evaluate('1 +')", "!! SyntaxError: \"line 1:3: syntax error, unexpected $end\""),
            # Only the first programmatic command in a tick reaches the prompt, unless forced.
            ("set_command", f"{console}.set_command_silent('first'); {console}.set_command_silent('second'); "
                            f"{console}.current_input_str", ok(rb("first"))),
            ("set_command_forced", f"{console}.set_command_extended(command: 'third', force: true); "
                                   f"{console}.current_input_str", ok(rb("third"))),
            # A command typed over several lines stays one history entry across a save.
            ("history", f"{console}.set_command_extended(command: \"[1,\\n2].sum\", force: true); "
                        f"{console}.load_history; {console}.command_history.last", ok(rb("[1,\n2].sum"))),
            ("toast_id", f"{console}.toast('not a symbol')", "!! RuntimeError: " + rb(
                "* ERROR:\nargs.zif.console.toast has the following signature:\n\n  def toast id, *messages\n  end\n\n"
                "The id property uniquely defines the message and must be\na symbol.\n\n"
                "For example:\n\n  args.zif.console.toast :wizard_started, \"The wizard has started.\"\n\n"
                "Toast messages autohide after 5 seconds.\n\nIf you need to look at something for longer, use\n"
                "args.zif.console.perma_toast instead (which you can manually dismiss).\n")),
            ("deprecated", f"{console}.addtext('x')",
             "!! RuntimeError: " + rb("* ERROR: ~Console#addtext~ has been renamed to Console#add_text.\n")),
        ]
        result, ws = run_game({"app/main.rb": cases_game([(label, expr) for label, expr, _ in cases])})
        self.addCleanup(ws.cleanup)
        check_cases(self, result.stdout, cases)

    def test_line_colours_follow_level_markers_and_what_the_text_looks_like(self):
        rows = [
            ("!c!4boom", "[255, 80, 80, 255]"), ("!c!0spam", "[160, 160, 160, 255]"),
            ("!c!2* heading", "[94, 170, 248, 255]"), ("** sub heading", "[216, 95, 135, 255]"),
            ("*** third", "[214, 134, 214, 255]"), ("* see app/main.rb", "[255, 255, 255, 255]"),
            (":symbol_like", "[210, 168, 255, 255]"), ("# a comment", "[0, 200, 100, 255]"),
            ("| a | table |", "[255, 255, 255, 255]"), ("the load failed", "[255, 80, 80, 255]"),
            ("status :failed is fine", "[255, 255, 255, 255]"),
            ("* INFO: =app/main.rb= reloaded.", "[255, 255, 255, 127]"), ("==== banner", "[94, 170, 248, 255]"),
        ]
        cases = [(f"c{i}", f"$zif.console.line_color({rb(text)}).to_a", ok(colour)) for i, (text, colour) in enumerate(rows)]
        result, ws = run_game({"app/main.rb": cases_game([(label, expr) for label, expr, _ in cases])})
        self.addCleanup(ws.cleanup)
        check_cases(self, result.stdout, cases)

    def test_candidate_table_and_tab_completion(self):
        table = "ZIF::Console::Prompt.candidate_table"
        cases = [
            ("none", f"{table}([], 40)", ok(rb("+--------+\n| (none) |\n+--------+"))),
            ("two_columns", f"{table}(%w[ab abc d], 14)",
             ok(rb("+-----+-----+\n|  ab | abc |\n+-----+-----+\n|   d |     |\n+-----+-----+"))),
            # A candidate wider than the console still gets a column of its own.
            ("too_wide", f"{table}(['a' * 30], 10)", ok(rb("+" + "-" * 32 + "+\n| " + "a" * 30 + " |\n+" + "-" * 32 + "+"))),
            ("complete", "p = $zif.console.prompt; p.current_input_str = 'args.in'; p.autocomplete; "
                         "first = p.current_input_str; p.autocomplete; [first, p.current_input_str]",
             ok(rb_list(["args.in", "args.inputs"]))),
            ("helpers", "p = $zif.console.prompt; p.clear; p.autocomplete; p.autocomplete; p.current_input_str",
             ok(rb("args"))),
        ]
        result, ws = run_game({"app/main.rb": cases_game([(label, expr) for label, expr, _ in cases])})
        self.addCleanup(ws.cleanup)
        check_cases(self, result.stdout, cases)
        self.assertIn("* AUTOCOMPLETE CANDIDATES: args.in..", result.stdout)
        self.assertIn("| inputs |", result.stdout)


class MessagesTest(unittest.TestCase):
    def test_a_wrong_number_of_arguments_points_to_the_documentation_of_the_method_called(self):
        # (command typed, the hint's line, or None where nothing documented was called)
        cases = [
            ("Geometry.distance({ x: 0, y: 0 })",
             "* INFO: ~distance~ was given the wrong number of arguments. "
             "Did you mean the documentation of ~Geometry.distance(a, b)~ (see above)?"),
            ("$zif.serialize_state",
             "* INFO: ~serialize_state~ was given the wrong number of arguments. Did you mean the documentation of "
             "~$zif.serialize_state(file, state)~ (see above)?"),
            ("[1].each { |point| Geometry.angle_to(point) }",
             "* INFO: ~angle_to~ was given the wrong number of arguments. "
             "Did you mean the documentation of ~Geometry.angle_to(from, to)~ (see above)?"),
            ("double = ->(a, b) { a * 2 }; double.call(1)", None),
            ("'abc'.center", None),
        ]
        typed = "\n".join(f"  $zif.console.current_input_str = {rb(command)}\n  $zif.console.eval_the_set_command"
                           for command, _ in cases)
        result, ws = run_game({"app/main.rb": f"def tick(args)\n{typed}\n  $zif.request_quit\nend\n"})
        self.addCleanup(ws.cleanup)
        out = result.stdout
        blocks = out.split("[Game] -> ")[1:]
        self.assertEqual(len(blocks), len(cases), out[-3000:])
        for (command, hint), block in zip(cases, blocks):
            with self.subTest(command=command):
                self.assertTrue(block.startswith(command), block)
                self.assertIn("wrong number of arguments", block)
                if hint:
                    self.assertIn(hint, block)
                    self.assertIn("docs_search", block)
                else:
                    self.assertNotIn("Did you mean the documentation", block)

    def test_log_helpers_name_the_kind_of_a_message_once(self):
        cases = [
            ('log_error("* ERROR:\\nAlready said\\n")', "* ERROR:\nAlready said\n"),
            ('log_error("* ERROR: on one line")', "* ERROR: on one line"),
            ('log_error("plain")', "* ERROR: plain"),
            ('log_info("* INFO: told")', "* INFO: told"),
        ]
        calls = "\n".join(f"  {call}" for call, _ in cases)
        result, ws = run_game({"app/main.rb": f"def tick(args)\n{calls}\n  $zif.request_quit\nend\n"})
        self.addCleanup(ws.cleanup)
        log = read_text(os.path.join(ws.install_dir, "logs", "log.txt"))
        self.assertEqual(log, "".join(f"{text}\n" for _, text in cases))


class ToastTest(unittest.TestCase):
    def test_a_toast_stays_five_seconds_plus_a_second_per_line_and_shows_once(self):
        game = LoggedGame({"app/main.rb": """
def tick(args)
  $zif.toast(:hello, "first line", "second line") if Kernel.tick_count == 10
  $zif.toast(:hello, "again") if Kernel.tick_count == 500
  puts "TOAST #{Kernel.global_tick_count} visible=#{$zif.console.visible?} reason=#{$zif.console.show_reason}"
end
"""}, "TOAST")
        self.addCleanup(game.stop)
        ticks = game.wait_for_tick(560, timeout=40)
        shown = sorted(tick for tick, fields in ticks.items() if fields["visible"] == "true")
        self.assertEqual(shown[0], 10, "the toast opens the console at once")
        self.assertEqual(shown[-1] - shown[0] + 1, 420, "300 ticks plus 60 for each of two lines")
        self.assertTrue(all(ticks[t]["reason"] == "toast" for t in shown))
        self.assertIn("* TOAST: :hello", game.text())
        self.assertEqual(game.text().count("* TOAST: :hello"), 1, "the same id toasts once until a reload")


def rb_list(items):
    return "[" + ", ".join(rb(item) for item in items) + "]"


if __name__ == "__main__":
    unittest.main()
