"""Calls the documentation promises a game: the shortcuts on args, the runtime's
measuring, image and nil-punning services, and opening the game directory and the docs
in the system's viewer. A call whose machinery is not there yet fails as a missing
method with the usual help, never on a name internal to the engine."""

import os
import stat
import unittest

from qzv import Workspace, read_text, run_game, wait_for
from script_cases import case_results, cases_game, check_cases, err, ok
from test_measure import png

TWO_PIXELS = png(2, 1, [[(255, 0, 0, 255), (0, 255, 0, 128)]])

MISSING = "* ERROR - :{name} method missing on ~{cls}~.\nThe method named\n  :{name}\n"


class ShortcutsAndServices(unittest.TestCase):
    CASES = [
        ("keyboard", "args.keyboard.equal?(args.inputs.keyboard)", ok("true")),
        ("mouse", "args.mouse.equal?(args.inputs.mouse)", ok("true")),
        ("controllers", "[args.controller_one, args.controller_two, args.controller_three, args.controller_four]"
                        ".zip(args.inputs.controllers).all? { |a, b| a.equal?(b) }", ok("true")),
        ("no_click", "[args.click, args.click_at]", ok("[nil, nil]")),
        ("fn", "[args.fn, args.fn.add(1, nil, 2)]", ok("[ZIF::Fn, 3]")),
        ("object_fn", "5.fn", ok("Fn")),
        ("outputs_clear_render_targets",
         "args.outputs[:a]; args.outputs.clear_render_targets; args.outputs[:b]; args.render_targets.keys", ok('["b"]')),
        ("calcstringbox_defaults", "$zif.calcstringbox('W') == $zif.ffi_misc.calcstringbox('W', 0, 'font.ttf')",
         ok("true")),
        ("calcstringbox_size", "$zif.calcstringbox('W', 1, 'font.ttf')[1].round", ok("24")),
        ("calcspritebox", "[$zif.calcspritebox('sprites/two.png'), $zif.calcspritebox('sprites/none.png')]",
         ok("[[2, 1], nil]")),
        # Red in the lowest byte, alpha in the highest.
        ("load_image", "$zif.load_image('sprites/two.png')", ok("[[4278190335, 2147548928], 2, 1]")),
        ("get_pixels", "$zif.get_pixels('sprites/two.png')", ok("{:pixels=>[4278190335, 2147548928], :w=>2, :h=>1}")),
        ("get_pixels_missing", "$zif.get_pixels('sprites/none.png')", ok("{:pixels=>nil, :w=>nil, :h=>nil}")),
        # Geometry on points and rects (the tables of test_geometry cover the rest).
        ("mouse_inside_rect", "args.inputs.mouse.inside_rect?([-10000, -10000, 30000, 30000])", ok("true")),
        ("click_point_inside_rect", "ZIF::MousePoint.new(1, 2).inside_rect?([0, 0, 10, 10])", ok("true")),
        ("finger_inside_circle", "ZIF::FingerTouch.new.inside_circle?([0, 0], 5)", ok("true")),
        ("args_geometry", "args.geometry", ok("ZIF::Geometry")),
        ("top_level_geometry", "[Geometry.equal?(args.geometry), Geometry.intersect_rect?([0, 0, 2, 2], [1, 1, 2, 2]),"
                               " Geometry.distance({ x: 0, y: 0 }, { x: 3, y: 4 })]", ok("[true, true, 5.0]")),
        ("rect_inside_rect", "[1, 1, 2, 2].solid.inside_rect?([0, 0, 10, 10])", ok("true")),
    ]

    @classmethod
    def setUpClass(cls):
        rows = [(label, expr) for label, expr, _ in cls.CASES]
        cls.result, ws = run_game({"app/main.rb": cases_game(rows), "sprites/two.png": TWO_PIXELS})
        ws.cleanup()

    def test_each_call_answers_as_documented(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        # The missing-method texts go on to list the receiver; only their start is fixed.
        results = case_results(self.result.stdout)
        for label, expr, expected in self.CASES:
            with self.subTest(case=label, expr=expr):
                got = results.get(label, "")
                if expected.startswith("!!"):
                    self.assertTrue(got.startswith(expected[:-1]), got)
                    self.assertNotIn("uninitialized constant", got)
                else:
                    self.assertEqual(got, expected)


class ClickShortcut(unittest.TestCase):
    def test_a_click_reaches_args_click_as_the_mouse_click_point(self):
        game = """
def tick(args)
  if args.tick_count == 5
    FFI::TestHooks.push([["mouse_motion", 100, 200, 0, 0, 0], ["mouse_button_down", 1, 0]])
  end
  if args.click
    click = args.inputs.mouse.click
    ZIF::Log.info("CLICK #{[args.click, args.click == click.point, args.click_at == click.created_at, args.click_at.is_a?(Integer)].inspect}")
    $zif.request_quit
  end
  $zif.request_quit if args.tick_count == 120
end
"""
        result, ws = run_game({"app/main.rb": game}, env={"QZV_TEST_HOOKS": "1"})
        ws.cleanup()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("CLICK [{:x=>100.0, :y=>520.0, :w=>0, :h=>0}, true, true, true]", result.stdout)


class NilPunningSwitches(unittest.TestCase):
    INSIDE_TICK = ("* ERROR: Can't call {name} inside tick.\nThe ~{verb}_nil_punning!~ method is designed to be called\n"
                   "outside of tick. For example:\n\n#+begin_src\n  def tick args\n    ...\n  end\n\n"
                   "  $zif.{verb}_nil_punning!\n#+end_src\n")

    def run_cases(self, top_level, cases):
        game = top_level + "\n" + cases_game([(label, expr) for label, expr, _ in cases])
        result, ws = run_game({"app/main.rb": game})
        ws.cleanup()
        self.assertEqual(result.returncode, 0, result.stderr)
        check_cases(self, result.stdout, cases)

    def test_disabled_outside_tick_nil_is_an_ordinary_nil_and_inside_tick_the_switches_refuse(self):
        self.run_cases("$zif.disable_nil_punning!", [
            ("read_through_unset", "args.state.enemy.hp",
             err("NoMethodError", MISSING.format(name="hp", cls="NilClass") + "was invoked on\n  nil\n")),
            ("write_through_unset", "args.state.player.x = 1",
             err("NoMethodError", MISSING.format(name="x=", cls="NilClass") + "with args\n  [1]\nwas invoked on\n  nil\n")),
            ("disable_inside_tick", "$zif.disable_nil_punning!",
             err("RuntimeError", self.INSIDE_TICK.format(name="disable_nil_punning", verb="disable"))),
            ("coersion_inside_tick", "$zif.disable_nil_coersion!",
             err("RuntimeError", self.INSIDE_TICK.format(name="disable_nil_punning", verb="disable"))),
            ("enable_inside_tick", "$zif.enable_nil_punning!",
             err("RuntimeError", self.INSIDE_TICK.format(name="~enable_nil_punning~", verb="enable"))),
        ])

    def test_enabled_again_outside_tick_punning_works(self):
        self.run_cases("$zif.disable_nil_coersion!\n$zif.enable_nil_punning!", [
            ("read_through_unset", "args.state.enemy.hp", ok("nil")),
            ("write_through_unset", "args.state.player.x = 1; args.state.player.x", ok("1")),
        ])


class OpeningInTheSystemViewer(unittest.TestCase):
    """The opener is a stand-in xdg-open found first on PATH: it records the arguments it
    was started with and exits, so nothing is opened and nothing keeps running."""

    def test_game_dir_and_docs_are_opened_as_file_addresses_passed_as_one_argument(self):
        ws = Workspace()
        self.addCleanup(ws.cleanup)
        opener_dir = os.path.join(ws.root, "opener")
        os.makedirs(opener_dir)
        opener = os.path.join(opener_dir, "xdg-open")
        record = os.path.join(ws.root, "opened.txt")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\nprintf "%s|%s\\n" "$#" "$1" >> "$QZV_OPENED"\n')
        os.chmod(opener, stat.S_IRWXU)
        # Quote, dollar and blank: a shell command line would have mangled this name.
        name = "it's $HOME game"
        game = ws.add_game({"app/main.rb": """
def tick(args)
  if args.tick_count == 1
    $zif.open_game_dir
    $zif.open_docs
  end
  $zif.request_quit if args.tick_count == 20
end
"""}, name=name)
        result = ws.run([game], env={"PATH": opener_dir + os.pathsep + os.environ["PATH"], "QZV_OPENED": record})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(wait_for(lambda: os.path.exists(record) and len(read_text(record).splitlines()) == 2),
                        "the opener was not started twice")
        root = os.path.realpath(ws.root).replace(" ", "%20")
        self.assertEqual(sorted(read_text(record).splitlines()), sorted([
            f"1|file://{root}/it's%20$HOME%20game",
            f"1|file://{root}/docs/docs.html",
        ]))


if __name__ == "__main__":
    unittest.main()
