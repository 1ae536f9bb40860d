"""Input from the window system to args.inputs: real keyboard and mouse input on a
private X server (xdotool), and the events X cannot produce (touch, SDL's own synthetic
mouse events, other windows, dropped files, joysticks, quit) pushed into SDL's queue
through the test-only FFI::TestHooks. The fixture game logs, per tick, what it saw."""

import os
import shutil
import subprocess
import time
import unittest

from qzv import FIXTURES, LoggedGame, ModuleXServer, read_text, wait_for

PROBE = os.path.join(FIXTURES, "input_probe", "app", "probe.rb")
TITLE = "Input Probe"
KMOD_LSHIFT, KMOD_RSHIFT, KMOD_LCTRL, KMOD_RCTRL = 0x1, 0x2, 0x40, 0x80
KMOD_LALT, KMOD_LGUI, KMOD_RGUI, KMOD_NUM, KMOD_CAPS = 0x100, 0x400, 0x800, 0x1000, 0x2000
LEFT, UP, HOME, END, PAGEUP, PAGEDOWN = 1073741904, 1073741906, 1073741898, 1073741901, 1073741899, 1073741902
LSHIFT, LALT, RCTRL, RGUI, KP_1, F1 = 1073742049, 1073742050, 1073742052, 1073742055, 1073741913, 1073741882
FOCUS_GAINED, FOCUS_LOST, ENTER, LEAVE = 12, 13, 10, 11

xserver = ModuleXServer()
setUpModule = xserver.start
tearDownModule = xserver.stop


class ProbeGame(LoggedGame):
    """The probe fixture with a scenario appended, started on the private X server. What
    it printed is read back as {tick: {field: value}}."""

    def __init__(self, scenario="", metadata=""):
        probe = read_text(PROBE)
        super().__init__({"app/main.rb": probe + "\n" + scenario,
                          "metadata/game_metadata.txt": f"gameid=hello-SDL\ngametitle={TITLE}\n{metadata}"},
                         "IN", fixture="input_probe", env=xserver.env)
        if not wait_for(lambda: self.ticks() or self.proc.poll() is not None or "EXCEPTION" in self.text()):
            text = self.text()
            self.stop()
            raise AssertionError("the probe game never ticked:\n" + text[-3000:])
        if "EXCEPTION" in self.text():
            text = self.text()
            self.stop()
            raise AssertionError("the probe game raised:\n" + text[-3000:])
        self.window = None

    def focus_window(self):
        self.window = xserver.xdotool("search", "--sync", "--name", f"^{TITLE}$").splitlines()[0]
        xserver.xdotool("mousemove", "--window", self.window, 640, 360)
        xserver.xdotool("windowfocus", "--sync", self.window)
        self.wait_for_field("kfocus", "true")

    def wait_for_field(self, field, value, after=-1, timeout=10):
        """The first tick after `after` where the field had the value."""
        return self.first_tick(lambda fields: fields.get(field) == value, f"{field}={value}", after, timeout)

    def wait_for_name(self, field, name, after=-1, timeout=10):
        """The first tick after `after` where the key set (or list) held the name."""
        return self.first_tick(lambda fields: name in names(fields, field), f"{name} in {field}", after, timeout)

    def first_tick(self, matches, description, after, timeout):
        found = []

        def seen():
            found[:] = [t for t, fields in sorted(self.ticks().items()) if t > after and matches(fields)]
            return bool(found)

        if not wait_for(seen, timeout=timeout):
            raise AssertionError(f"never saw {description} after tick {after}:\n" + self.text()[-4000:])
        return found[0]

    def fields_at(self, tick):
        """What the game printed on a tick (waiting for the line, should it still be on its way)."""
        if not wait_for(lambda: tick in self.ticks(), timeout=10):
            raise AssertionError(f"tick {tick} was never printed:\n" + self.text()[-3000:])
        return self.ticks()[tick]

    def settle(self, ticks=6):
        """Waits until the game has ticked a few more times."""
        target = self.last_tick() + ticks
        self.wait_for_tick(target)

    def wait_exit(self, timeout=20):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the game did not end:\n" + self.text()[-3000:])



def names(fields, field):
    value = fields.get(field, "")
    return value.split(",") if value else []


def typed_text(ticks):
    return "".join(bytes.fromhex(fields["text"]).decode() for _, fields in sorted(ticks.items()) if "text" in fields)


def ticks_with(ticks, field, name):
    return [t for t, fields in sorted(ticks.items()) if name in names(fields, field)]


# Every tick logs its number, so quiet ticks can be counted too.
CLOCK = """
def scenario(args)
  $probe[:clock] = 1
end
"""


class RealKeyboard(unittest.TestCase):
    def setUp(self):
        self.game = ProbeGame(CLOCK)
        self.addCleanup(self.game.stop)
        self.game.focus_window()

    def assert_one_press(self, ticks, name):
        """Down on exactly one tick, held on every tick after it until the one tick it is up."""
        down = ticks_with(ticks, "kd", name)
        up = ticks_with(ticks, "ku", name)
        held = ticks_with(ticks, "kh", name)
        self.assertEqual(len(down), 1, f"{name} down on ticks {down}")
        self.assertEqual(len(up), 1, f"{name} up on ticks {up}")
        self.assertGreater(up[0], down[0])
        self.assertEqual(held, list(range(down[0] + 1, up[0])), f"{name} held on ticks {held}")
        return down[0], up[0]

    def test_a_held_key_is_down_once_then_held_and_auto_repeat_adds_nothing(self):
        xserver.xdotool("keydown", "a")
        time.sleep(1.4)  # past the X server's auto-repeat delay
        xserver.xdotool("keyup", "a")
        up = self.game.wait_for_name("ku", "a")
        self.game.settle()
        ticks = self.game.ticks()
        down, _ = self.assert_one_press(ticks, "a")
        typed = typed_text(ticks)
        self.assertGreater(typed.count("a"), 3, "the key did not auto-repeat, so repeats were not tested")
        self.assertEqual(ticks[down].get("char"), '"a"')
        self.assertEqual([t for t in ticks if t > up and ticks[t].keys() - {"clock"}], [], "input after the release")

    def test_keys_typed_faster_than_ticks_are_each_seen_down_and_up_in_order(self):
        # Key events a few milliseconds apart. Another key between the two presses of
        # "a": X takes a release and press of one key with the same time stamp for an
        # auto-repeat, which a loaded machine can produce even with a delay.
        xserver.xdotool("type", "--delay", "6", "aba")
        self.game.wait_for_name("ku", "b")
        self.game.settle()
        ticks = self.game.ticks()
        events = sorted([(t, "down") for t in ticks_with(ticks, "kd", "a")] +
                        [(t, "up") for t in ticks_with(ticks, "ku", "a")])
        self.assertEqual([kind for _, kind in events], ["down", "up", "down", "up"])
        self.assertEqual(len({t for t, _ in events}), 4, "a key was down and up on the same tick")
        pressed = [t for (d, _), (u, _) in (events[0:2], events[2:4]) for t in range(d + 1, u)]
        self.assertEqual(ticks_with(ticks, "kh", "a"), pressed, "held outside its presses")
        typed = typed_text(ticks)
        self.assertEqual(typed, "aba")

    def test_shifted_characters_with_and_without_lock_keys(self):
        cases = [
            ([], "shift+1", "exclamation_point", '"!"'),
            ([], "1", "one", '"1"'),
            (["Num_Lock"], "shift+2", "at", '"@"'),
            (["Caps_Lock"], "shift+1", "exclamation_point", '"!"'),
            (["Caps_Lock"], "shift+slash", "question_mark", '"?"'),
            ([], "ctrl+shift+3", "three", '"3"'),
        ]
        for locks, keys, name, char in cases:
            with self.subTest(keys=keys, locks=locks):
                after = self.game.last_tick()
                for lock in locks:
                    xserver.xdotool("key", lock)
                xserver.xdotool("key", keys)
                for lock in locks:
                    xserver.xdotool("key", lock)
                tick = self.game.wait_for_name("kd", name, after=after)
                self.assertEqual(self.game.fields_at(tick).get("char"), char)
                self.game.wait_for_name("ku", name, after=tick)
                self.game.settle()
        ticks = self.game.ticks()
        at = ticks[ticks_with(ticks, "kd", "at")[0]]
        self.assertIn("shift", names(at, "kd") + names(at, "kh") + names(at, "ku"))
        self.assertEqual(names(ticks[max(ticks)], "kh"), [], "keys still held after every release")

    def test_a_shifted_key_released_after_shift_does_not_stick(self):
        for action in (("keydown", "shift"), ("keydown", "1"), ("keyup", "shift"), ("keyup", "1")):
            xserver.xdotool(*action)
            time.sleep(0.1)
        up = self.game.wait_for_name("ku", "exclamation_point")
        self.game.settle()
        ticks = self.game.ticks()
        self.assert_one_press(ticks, "exclamation_point")
        self.assert_one_press(ticks, "shift_left")
        self.assertFalse([t for t in ticks if t >= up and (names(ticks[t], "kh") or names(ticks[t], "kd"))])

    def test_text_input_arrives_as_typed(self):
        xserver.xdotool("type", "--delay", "30", "Hi 1!")
        self.game.wait_for_name("ku", "exclamation_point")
        self.game.settle()
        typed = typed_text(self.game.ticks())
        self.assertEqual(typed, "Hi 1!")

    def test_losing_the_window_releases_held_keys_and_reports_focus(self):
        if not shutil.which("xmessage"):
            self.skipTest("needs xmessage to take the focus away")
        thief = subprocess.Popen(["xmessage", "-geometry", "+0+0", "focus thief"], env=xserver.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(thief.wait)
        self.addCleanup(thief.terminate)
        other = xserver.xdotool("search", "--sync", "--name", "^xmessage$").splitlines()[0]
        xserver.xdotool("keydown", "c")
        down = self.game.wait_for_name("kd", "c")
        xserver.xdotool("mousemove", 5, 5)
        xserver.xdotool("windowfocus", "--sync", other)
        lost = self.game.wait_for_field("kfocus", "false")
        xserver.xdotool("keyup", "c")
        self.game.settle(10)
        xserver.xdotool("mousemove", "--window", self.game.window, 300, 300)
        xserver.xdotool("windowfocus", "--sync", self.game.window)
        regained = self.game.wait_for_field("kfocus", "true", after=lost)
        self.game.settle()
        ticks = self.game.ticks()
        _, up = self.assert_one_press(ticks, "c")
        self.assertLessEqual(up, lost, "the key stayed held after the window lost the keyboard")
        self.assertEqual(ticks_with(ticks, "kd", "c"), [down])
        self.assertTrue([t for t in ticks if t <= lost and ticks[t].get("mfocus") == "false"],
                        "the mouse leaving the window was not reported")
        self.assertGreater(regained, lost)


class RealMouse(unittest.TestCase):
    SIZES = """
def scenario(args)
  $probe[:clock] = 1
  size = "#{args.grid.window_width}x#{args.grid.window_height}"
  $probe[:window] = size if size != $last_size
  $last_size = size
  $probe[:resized] = true if args.events[:resize_occurred]
end
"""

    def setUp(self):
        self.game = ProbeGame(self.SIZES, metadata="hd=true\n")
        self.addCleanup(self.game.stop)
        self.game.focus_window()

    def move_to(self, x, y, expected):
        after = self.game.last_tick()
        xserver.xdotool("mousemove", "--window", self.game.window, x, y)
        return self.game.wait_for_field("mouse", expected, after=after)

    def test_position_buttons_and_wheel(self):
        self.move_to(100, 150, "100,570")
        tick = self.move_to(130, 140, "130,580")
        self.assertEqual(self.game.fields_at(tick).get("rel"), "30,10", "relative motion in canvas units, y up")

        after = self.game.last_tick()
        xserver.xdotool("mousedown", 1)
        pressed = self.game.wait_for_field("click", "130,580", after=after)
        self.game.settle()
        xserver.xdotool("mouseup", 1)
        released = self.game.wait_for_field("up", "130,580", after=pressed)
        xserver.xdotool("mousedown", 3)
        right = self.game.wait_for_field("buttons", "4", after=released)
        xserver.xdotool("mouseup", 3)
        self.game.wait_for_field("buttons", "0", after=right)
        for button in (4, 4, 4, 5):
            xserver.xdotool("click", button)
        self.game.settle(10)
        ticks = self.game.ticks()
        self.assertEqual(ticks[pressed].get("buttons"), "1")
        self.assertEqual(ticks[pressed].get("held"), "true")
        self.assertEqual(ticks[released].get("held"), "false")
        self.assertEqual(ticks[released].get("buttons"), "0")
        self.assertEqual([t for t in ticks if "click" in ticks[t] and t > released], [right])
        wheels = [ticks[t]["wheel"].split(",") for t in sorted(ticks) if "wheel" in ticks[t]]
        self.assertEqual(sum(int(y) for _, y, _ in wheels), 2, f"wheel per tick: {wheels}")
        self.assertEqual({inverted for _, _, inverted in wheels}, {"false"})

    def test_a_resized_window_moves_the_letterbox_and_the_mouse_follows(self):
        cases = [
            # window size, mouse in window pixels, expected canvas position
            ((1280, 720), (100, 150), "100,570"),
            ((1600, 720), (100, 100), "-60,620"),      # scale 1, 160-pixel bars left and right
            ((1600, 720), (1500, 700), "1340,20"),
            ((1600, 1080), (100, 50), "80,752"),       # scale 1.25, 90-pixel bars top and bottom
            ((1600, 1080), (800, 540), "640,360"),
        ]
        size = (1280, 720)
        for (w, h), (x, y), expected in cases:
            with self.subTest(window=(w, h), mouse=(x, y)):
                if (w, h) != size:
                    after = self.game.last_tick()
                    xserver.xdotool("windowsize", self.game.window, w, h)
                    self.game.wait_for_field("window", f"{w}x{h}", after=after)
                    size = (w, h)
                self.move_to(x, y, expected)
        ticks = self.game.ticks()
        resized = [t for t in ticks if ticks[t].get("resized") == "true"]
        self.assertTrue(resized, "args.events never reported the resize")


# Events made up in the game itself, one push per listed tick; each push reaches the
# game on a later tick through SDL's queue, the render thread and the event batch.
PUSH = """
def push(*rows)
  FFI::TestHooks.push(rows)
end

def scenario(args)
  $probe[:clock] = 1
  step = STEPS[args.tick_count]
  step.call(args) if step
  WATCH.call(args) if Object.const_defined?(:WATCH)
end
"""


class Touch(unittest.TestCase):
    SCENARIO = PUSH + """
STEPS = {
  10 => ->(args) { push(["finger_down", 7, 1, 0.25, 0.5], ["mouse_motion", 999, 999, 5, 5, 1], ["mouse_button_down", 1, 1]) },
  20 => ->(args) { push(["finger_down", 7, 2, 0.75, 0.25]) },
  30 => ->(args) { push(["finger_motion", 7, 2, 0.75, 0.5], ["mouse_button_up", 1, 1]) },
  40 => ->(args) { push(["finger_motion", 7, 1, 0.125, 0.5]) },
  50 => ->(args) { push(["finger_up", 7, 1, 0.125, 0.5]) },
  60 => ->(args) { push(["finger_down", 7, 3, 0.5, 0.5]) },
  70 => ->(args) { push(["finger_up", 7, 2, 0, 0], ["finger_up", 7, 3, 0, 0]) },
  80 => ->(args) { push(["finger_down", 7, 4, 0.25, 0.75]) },
  90 => ->(args) { push(["finger_down", -1, 9, 0.9, 0.9], ["finger_up", 7, 99, 0, 0], ["finger_motion", 7, 98, 0.9, 0.9]) },
  100 => ->(args) { push(["finger_up", 7, 4, 0.25, 0.75]) },
}
"""

    def test_fingers_and_the_first_finger_as_mouse(self):
        game = ProbeGame(self.SCENARIO)
        self.addCleanup(game.stop)
        game.wait_for_tick(112)
        ticks = game.ticks()

        def after(tick, field):
            """The first tick after the push where the field appears."""
            return next(t for t in sorted(ticks) if t > tick and field in ticks[t])

        def at(tick):
            return {k: v for k, v in ticks[tick].items() if k not in ("clock", "kfocus", "mfocus", "rel")}

        first = after(10, "touch")
        self.assertEqual(at(first), {"touch": "1:320,360:0:new", "f1": "1", "fl": "320,360", "mouse": "320,360",
                                     "click": "320,360", "buttons": "1", "held": "true"})
        self.assertEqual(at(first + 1), {"touch": "1:320,360:0", "f1": "1", "fl": "320,360"})
        second = after(20, "f2")
        self.assertEqual(at(second), {"touch": "1:320,360:0;2:960,540:1:new", "f1": "1", "f2": "2",
                                      "fl": "320,360", "fr": "960,540"})
        moved = next(t for t in sorted(ticks) if t > 30 and "2:960,360:1" in ticks[t].get("touch", ""))
        self.assertEqual(at(moved).get("fr"), "960,360")
        self.assertNotIn("mouse", at(moved), "a second finger moved the mouse")
        self.assertNotIn("buttons", at(moved), "SDL's synthetic mouse release was delivered")
        primary_moved = after(40, "mouse")
        self.assertEqual(at(primary_moved)["mouse"], "160,360")
        self.assertEqual(at(primary_moved)["fl"], "160,360")
        lifted = after(50, "up")
        self.assertEqual(at(lifted), {"touch": "2:960,360:1", "f2": "2", "fr": "960,360", "up": "160,360",
                                      "buttons": "0", "held": "false"})
        centre = after(60, "click")
        self.assertEqual(at(centre), {"touch": "2:960,360:1;3:640,360:2:new", "f2": "2", "fr": "960,360",
                                      "mouse": "640,360", "click": "640,360", "buttons": "1", "held": "true"})
        self.assertEqual(ticks[centre]["rel"], "480,0", "relative motion from where the first finger left the mouse")
        all_up = after(70, "up")
        self.assertEqual(at(all_up), {"up": "640,360", "buttons": "0", "held": "false"})
        again = after(80, "touch")
        self.assertEqual(at(again), {"touch": "4:320,180:0:new", "f1": "4", "fl": "320,180", "mouse": "320,180",
                                     "click": "320,180", "buttons": "1", "held": "true"})
        ignored = [t for t in sorted(ticks) if 90 < t < 100 and at(t) != {"touch": "4:320,180:0", "f1": "4",
                                                                            "fl": "320,180"}]
        self.assertEqual(ignored, [], "a mouse-made touch or an unknown finger changed something")
        self.assertFalse([t for t in ticks if "999" in ticks[t].get("mouse", "")])
        self.assertEqual(at(after(100, "up")), {"up": "320,180", "buttons": "0", "held": "false"})


class PushedEvents(unittest.TestCase):
    def run_scenario(self, steps, watch="", until=None):
        game = ProbeGame(PUSH + steps + watch)
        self.addCleanup(game.stop)
        if until is not None:
            game.wait_for_tick(until)
        return game

    def test_window_events_only_count_for_the_engine_window(self):
        game = self.run_scenario("""
def window_events(*kinds, other: false)
  id = FFI::TestHooks.window_id + (other ? 1 : 0)
  push(*kinds.map { |kind| ["window", kind, id] })
end

STEPS = {
  5 => ->(args) { window_events(12, 10) },
  15 => ->(args) { window_events(13, 11, other: true) },
  25 => ->(args) { window_events(13, 11) },
  35 => ->(args) { window_events(12, 10) },
}
""", until=45)
        ticks = game.ticks()
        changes = [(t, f.get("kfocus"), f.get("mfocus")) for t, f in sorted(ticks.items()) if t > 12 and
                   ("kfocus" in f or "mfocus" in f)]
        self.assertEqual([(k, m) for _, k, m in changes], [("false", "false"), ("true", "true")],
                         game.text()[-3000:])
        self.assertGreater(changes[0][0], 25, "an event for another window was taken for the engine's")

    def test_text_pieces_of_one_tick_are_kept_in_order(self):
        game = self.run_scenario("""
STEPS = {
  10 => ->(args) { push(["text", "\u00e9\u2713"], ["text", "b"]) },
  20 => ->(args) { push(["text", "c"]) },
}
""", until=30)
        texts = [bytes.fromhex(f["text"]).decode() for _, f in sorted(game.ticks().items()) if "text" in f]
        self.assertEqual(texts, ["\u00e9\u2713b", "c"])

    def test_wheel_events_add_up_within_a_tick_and_report_flipped_direction(self):
        game = self.run_scenario("""
STEPS = {
  10 => ->(args) { push(["mouse_wheel", 0, 1, 0, 0], ["mouse_wheel", 2, 3, 0, 0]) },
  20 => ->(args) { push(["mouse_wheel", 0, -1, 1, 0], ["mouse_wheel", 0, 5, 0, 1]) },
}
""", until=30)
        wheels = [fields["wheel"] for _, fields in sorted(game.ticks().items()) if "wheel" in fields]
        self.assertEqual(wheels, ["2,4,false", "0,-1,true"])

    def test_buttons_clicked_within_one_tick_are_seen_down_for_that_tick(self):
        # Button bits: left 1, middle 2, right 4.
        game = self.run_scenario("""
STEPS = {
  10 => ->(args) { push(["mouse_button_down", 3, 0], ["mouse_button_up", 3, 0]) },
  20 => ->(args) { push(["mouse_button_down", 2, 0], ["mouse_button_up", 2, 0]) },
  30 => ->(args) { push(["mouse_button_down", 1, 0]) },
  40 => ->(args) { push(["mouse_button_up", 1, 0], ["mouse_button_down", 3, 0], ["mouse_button_up", 3, 0]) },
}
""", until=50)
        # The probe prints the buttons only when they change.
        buttons, current = [], 0
        for t, fields in sorted(game.ticks().items()):
            current = int(fields.get("buttons", current))
            buttons.append((t, current))

        def seen(since, until):
            """The button states in order after the tick that pushed the events, runs of
            one state as one; the state before them is left out, as the events reach the
            game on the next tick or, on a busy machine, the one after."""
            before = next(b for t, b in reversed(buttons) if t <= since)
            states = [b for t, b in buttons if since < t < until]
            runs = [b for i, b in enumerate(states) if i == 0 or states[i - 1] != b]
            return runs[1:] if runs and runs[0] == before else runs

        self.assertEqual(seen(10, 20), [4, 0], f"a quick right click: {buttons[5:25]}")
        self.assertEqual(seen(20, 30), [2, 0], "a quick middle click")
        self.assertEqual(seen(30, 40), [1], "the left button held")
        self.assertEqual(seen(40, 50), [4, 0], "left released, right clicked quickly")

    def test_keys_pressed_and_released_within_one_tick(self):
        game = self.run_scenario(f"""
STEPS = {{
  10 => ->(args) {{ push(["key_down", 97, 0, 0], ["key_up", 97, 0, 0]) }},
  20 => ->(args) {{ push(["key_down", 98, 0, 0], ["key_down", 98, 0, 1], ["key_down", 98, 0, 1], ["key_up", 98, 0, 0],
                         ["key_down", 98, 0, 0]) }},
  30 => ->(args) {{ push(["key_up", 98, 0, 0], ["key_down", 98, 0, 0], ["key_down", 98, 0, 1]) }},
  40 => ->(args) {{ push(["key_up", 98, 0, 0]) }},
  50 => ->(args) {{ push(["key_down", {LSHIFT}, {KMOD_LSHIFT}, 0], ["key_down", 49, {KMOD_LSHIFT}, 0],
                         ["key_up", {LSHIFT}, 0, 0], ["key_up", 49, 0, 0]) }},
}}
""", until=62)
        ticks = game.ticks()
        timeline = {}
        for t, fields in sorted(ticks.items()):
            for field, state in (("kd", "down"), ("kh", "held"), ("ku", "up")):
                for name in names(fields, field):
                    timeline.setdefault(name, []).append((t, state))

        def states(name, since, until):
            """What the game saw of the key after a push and before the next, a run of held
            ticks as one; the key may still be held from before while the push travels."""
            seen = [state for t, state in timeline.get(name, []) if since < t < until]
            changes = [state for i, state in enumerate(seen) if state != "held" or i == 0 or seen[i - 1] != "held"]
            return changes[1:] if changes[:1] == ["held"] else changes

        self.assertEqual(states("a", 10, 20), ["down", "up"])
        self.assertEqual(states("b", 20, 30), ["down", "up", "down", "held"])
        self.assertEqual(states("b", 30, 40), ["up", "down", "held"])
        self.assertEqual(states("b", 40, 50), ["up"])
        self.assertEqual(states("exclamation_point", 50, 62), ["down", "up"])
        self.assertEqual(states("shift", 50, 62), ["down", "up"])
        self.assertEqual(states("one", 50, 62), ["up"])
        for name, events in timeline.items():
            tick_list = [t for t, _ in events]
            self.assertEqual(len(tick_list), len(set(tick_list)), f"{name} in two sets on one tick: {events}")

    def test_key_codes_and_modifiers_give_key_names(self):
        rows = [
            ((97, 0), "a"),
            ((97, KMOD_LSHIFT), "a,shift"),
            ((49, 0), "one"),
            ((49, KMOD_LSHIFT), "exclamation_point,shift"),
            ((49, KMOD_RSHIFT), "exclamation_point,shift"),
            ((49, KMOD_LSHIFT | KMOD_RSHIFT), "exclamation_point,shift"),
            ((49, KMOD_LSHIFT | KMOD_NUM), "exclamation_point,shift"),
            ((50, KMOD_LSHIFT | KMOD_CAPS), "at,shift"),
            ((50, KMOD_LSHIFT | KMOD_NUM | KMOD_CAPS), "at,shift"),
            ((50, KMOD_LSHIFT | KMOD_LCTRL), "control,shift,two"),
            ((51, KMOD_LSHIFT), "hash,shift"),
            ((53, KMOD_LSHIFT), "percent_sign,shift"),
            ((54, KMOD_LSHIFT), "circumflex,shift"),
            ((55, KMOD_LSHIFT), "ampersand,shift"),
            ((56, KMOD_LSHIFT), "asterisk,shift"),
            ((57, KMOD_LSHIFT), "open_round_brace,shift"),
            ((48, KMOD_LSHIFT), "close_round_brace,shift"),
            ((45, 0), "hyphen,minus"),
            ((45, KMOD_LSHIFT), "shift,underscore"),
            ((61, 0), "equal_sign"),
            ((61, KMOD_LSHIFT), "plus,shift"),
            ((91, KMOD_LSHIFT), "open_curly_brace,shift"),
            ((93, 0), "close_square_brace"),
            ((59, KMOD_LSHIFT), "colon,shift"),
            ((39, KMOD_LSHIFT), "double_quotation_mark,shift"),
            ((96, 0), "backtick"),
            ((96, KMOD_LSHIFT), "shift,tilde"),
            ((92, 0), "back_slash"),
            ((92, KMOD_LSHIFT), "pipe,shift"),
            ((44, KMOD_LSHIFT), "less_than,shift"),
            ((46, KMOD_LSHIFT), "greater_than,shift"),
            ((47, KMOD_LSHIFT), "question_mark,shift"),
            ((52, KMOD_LSHIFT), "dollar_sign,shift"),
            ((32, 0), "space"),
            ((13, 0), "enter"),
            ((8, 0), "backspace"),
            ((9, 0), "tab"),
            ((27, 0), "escape"),
            ((127, 0), "delete"),
            ((178, 0), "superscript_two"),
            ((167, 0), "section_sign"),
            ((186, 0), "ordinal_indicator"),
            ((LEFT, 0), "left"),
            ((UP, 0), "up"),
            ((HOME, 0), "home"),
            ((END, 0), "end"),
            ((PAGEUP, 0), "pageup"),
            ((PAGEDOWN, 0), "pagedown"),
            ((LSHIFT, KMOD_LSHIFT), "shift,shift_left"),
            ((RCTRL, KMOD_RCTRL), "control,control_right"),
            ((LALT, KMOD_LALT), "alt,alt_left"),
            ((RGUI, KMOD_RGUI), "meta,meta_right"),
            ((97, KMOD_LALT), "a,alt"),
            ((97, KMOD_LGUI), "a,meta"),
            ((122, KMOD_LCTRL | KMOD_LALT | KMOD_LGUI | KMOD_LSHIFT), "alt,control,meta,shift,z"),
            ((KP_1, 0), ""),
            ((F1, KMOD_LSHIFT), ""),
        ]
        table = ", ".join(f"[{code}, {mod}]" for (code, mod), _ in rows)
        game = self.run_scenario("""
STEPS = {}
""", watch=f"""
ROWS = [{table}]
# One row at a time: pressed and released together, the names read on the tick the
# press shows; a row without names gives up after a while.
WATCH = lambda do |args|
  keyboard = args.inputs.keyboard
  row = ($row ||= {{ index: 0, pushed_at: nil }})
  if row[:pushed_at]
    down = keyboard.key_down.truthy_keys
    return if down.empty? && args.tick_count - row[:pushed_at] < 20

    $probe[:row] = "#{{row[:index]}}:#{{down.sort.join('/')}}"
    row[:index] += 1
    row[:pushed_at] = nil
  elsif row[:index] < ROWS.length && keyboard.key.values.all?(&:empty?) && args.tick_count > 5
    code, mod = ROWS[row[:index]]
    push(["key_down", code, mod, 0], ["key_up", code, mod, 0])
    row[:pushed_at] = args.tick_count
  end
end
""")
        self.assertTrue(wait_for(lambda: any(f.get("row", "").startswith(f"{len(rows) - 1}:")
                                             for f in game.ticks().values()), timeout=60), game.text()[-3000:])
        seen = dict(f["row"].split(":", 1) for f in game.ticks().values() if "row" in f)
        for index, ((code, mod), expected) in enumerate(rows):
            with self.subTest(code=code, modifier=hex(mod)):
                self.assertEqual(seen[str(index)].replace("/", ","), expected)

    def test_keyboard_queries(self):
        game = self.run_scenario(f"""
STEPS = {{
  10 => ->(args) {{ push(["key_down", {LEFT}, 0, 0]) }},
  20 => ->(args) {{ push(["key_up", {LEFT}, 0, 0]) }},
  30 => ->(args) {{ push(["key_down", 100, 0, 0], ["key_down", 119, 0, 0]) }},
  40 => ->(args) {{ push(["key_up", 100, 0, 0], ["key_up", 119, 0, 0], ["key_down", 45, 0, 0]) }},
  50 => ->(args) {{ push(["key_up", 45, 0, 0], ["key_down", 97, {KMOD_LCTRL}, 0]) }},
  60 => ->(args) {{ push(["key_up", 97, {KMOD_LCTRL}, 0]) }},
}}
""", watch="""
WATCH = lambda do |args|
  keyboard = args.inputs.keyboard
  $probe[:left] = keyboard.left ? true : false
  $probe[:left_arrow] = keyboard.left_arrow ? true : false
  $probe[:lr] = "#{keyboard.left_right},#{keyboard.up_down},#{args.inputs.left_right},#{args.inputs.up_down}"
  vector = keyboard.directional_vector
  $probe[:vector] = "#{vector[:x].round(4)},#{vector[:y].round(4)}" if vector
  $probe[:angle] = keyboard.directional_angle.round(1) if vector
  if keyboard.key_down.hyphen
    $probe[:minus] = keyboard.minus.is_a?(Integer)
    $probe[:consumed] = "#{keyboard.key_down.hyphen!.is_a?(Integer)}/#{keyboard.key_down.hyphen!}/#{keyboard.key_down.hyphen}"
    begin
      keyboard.hoem
    rescue => e
      $probe[:error] = e.message.start_with?("* ERROR:\\n** :") && e.message.include?("\\n** :home raw_key 1073741898\\n") &&
                       e.message.end_with?("\\n\\nThere is no key on the keyboard called :hoem. " \\
                                           "Did you mean :home (raw_key 1073741898)?.\\nFull list of available keys =:points_up:=.\\n")
    end
  end
  $probe[:ctrl_a] = true if keyboard.ctrl_a
  $probe[:keys] = keyboard.keys[:down_or_held].sort.join("/") unless keyboard.keys[:down_or_held].empty?
end
""", until=70)
        ticks = game.ticks()
        left_down = ticks_with(ticks, "kd", "left")
        left_up = ticks_with(ticks, "ku", "left")
        self.assertEqual(len(left_down), 1)
        self.assertEqual(len(left_up), 1)
        for t in range(left_down[0] - 1, left_up[0] + 2):
            with self.subTest(tick=t):
                counts = left_down[0] < t <= left_up[0]
                self.assertEqual(ticks[t]["left"], "true" if counts else "false")
                self.assertEqual(ticks[t]["left_arrow"], "true" if counts else "false")
        diagonal = ticks_with(ticks, "kd", "d")[0]
        self.assertEqual(ticks[diagonal]["vector"], "0.7071,0.7071")
        self.assertEqual(ticks[diagonal]["angle"], "45.0")
        self.assertEqual(ticks[diagonal]["lr"], "1,1,1,1")
        self.assertEqual(ticks[diagonal]["keys"], "d/w")
        minus = ticks_with(ticks, "kd", "minus")[0]
        self.assertEqual(ticks[minus]["minus"], "true")
        self.assertEqual(ticks[minus]["consumed"], "true/false/false", "a! reads once, then the key is cleared")
        self.assertEqual(ticks[minus]["kd"], "minus")
        self.assertEqual(ticks[minus]["error"], "true", game.text()[-2000:])
        ctrl_a = [t for t in ticks if "ctrl_a" in ticks[t]]
        self.assertEqual(ctrl_a, ticks_with(ticks, "kd", "a"))

    def test_dropped_files_do_not_leak(self):
        # The first batch grows SDL's event queue; the second must leave no allocation behind.
        game = self.run_scenario("""
def drop_batch
  push(*(1..200).map { |i| ["drop_file", "/tmp/dropped/file#{i}.png"] })
end

STEPS = {
  10 => ->(args) { drop_batch },
  40 => ->(args) { $allocations = FFI::TestHooks.allocations },
  41 => ->(args) { drop_batch },
  80 => ->(args) { $probe[:grown] = FFI::TestHooks.allocations - $allocations },
}
""", until=82)
        grown = next(f["grown"] for f in game.ticks().values() if "grown" in f)
        self.assertLess(int(grown), 50, "SDL allocations left behind by 200 dropped files")

    def test_joystick_events_without_a_configuration_screen_do_not_disturb_the_game(self):
        game = self.run_scenario("""
STEPS = {
  10 => ->(args) { push(["joy_axis", 3, 1, -20000], ["joy_hat", 3, 0, 1], ["joy_button", 3, 2, 1], ["joy_button", 3, 2, 0],
                        ["joy_removed", 3], ["key_down", 97, 0, 0]) },
}
""", until=20)
        self.assertIn("Joystick jid 3 disconnected.", game.text())
        self.assertTrue(ticks_with(game.ticks(), "kd", "a"), "events after the joystick ones were lost")
        self.assertNotIn("Error", game.text())

    def test_quit_ends_the_game_after_the_tick_that_delivers_it(self):
        game = self.run_scenario("""
STEPS = {
  10 => ->(args) { push(["quit"], ["key_down", 113, 0, 0]) },
}
""")
        self.assertEqual(game.wait_exit(), 0, game.text()[-2000:])
        ticks = game.ticks()
        last = max(ticks)
        self.assertEqual(ticks_with(ticks, "kd", "q"), [last], "the key pushed after quit was not delivered")


if __name__ == "__main__":
    unittest.main()
