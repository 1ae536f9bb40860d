"""Game controllers and joysticks end to end. Virtual devices are plugged in from the game
through $zif.test_controllers (SDL's virtual joystick driver), so their buttons, sticks
and hats take the road a real pad's do: the render thread polls them, the game hears of
them on the following ticks. The game logs, per tick, what its controllers saw. Runs on
the X server of DISPLAY (the test suite's Xvfb)."""

import os
import re
import subprocess
import unittest
from unittest import mock

from qzv import TIMING_SCALE, LoggedGame, XServer, read_text, wait_for
from test_window import window_pixels

HARNESS = """
$seen = {}

def pads
  $zif.test_controllers
end

def keys(set)
  set.truthy_keys.map(&:to_s).sort.join(",")
end

def tick(args)
  step = Object.const_defined?(:STEPS) && STEPS[args.tick_count]
  step.call(args) if step
  args.inputs.controllers.each_with_index do |c, i|
    n = i + 1
    { "d#{n}" => keys(c.key_down), "h#{n}" => keys(c.key_held), "u#{n}" => keys(c.key_up) }.each do |name, value|
      $seen[name] = value unless value.empty?
    end
    $seen["c#{n}"] = 1 if c.connected
  end
  WATCH.call(args) if Object.const_defined?(:WATCH)
  ZIF::Log.info("PAD #{args.tick_count} #{$seen.map { |k, v| "#{k}=#{v}" }.join(' ')}")
  $seen = {}
end
"""


class PadGame(LoggedGame):
    """A game made of the harness and a scenario."""

    def __init__(self, scenario, files=None):
        game_files = {"app/main.rb": HARNESS + scenario,
                      "metadata/game_metadata.txt": "gameid=hello-SDL\ngametitle=Pads\n"}
        game_files.update(files or {})
        super().__init__(game_files, "PAD")


def with_name(ticks, field, name):
    return [t for t, fields in sorted(ticks.items()) if name in fields.get(field, "").split(",")]


def first_with(ticks, field, value=None):
    return next(t for t, fields in sorted(ticks.items()) if field in fields and (value is None or fields[field] == value))


class ControllerCase(unittest.TestCase):
    def game(self, scenario, until=None, files=None):
        game = PadGame(scenario, files)
        self.addCleanup(game.stop)
        if until is not None:
            game.wait_for_tick(until)
        return game

    def assert_one_press(self, ticks, player, name):
        """Down on one tick, held on every tick after it up to the one tick it is up; answers (down, up)."""
        down = with_name(ticks, f"d{player}", name)
        held = with_name(ticks, f"h{player}", name)
        up = with_name(ticks, f"u{player}", name)
        self.assertEqual(len(down), 1, f"{name} down on ticks {down}")
        self.assertEqual(len(up), 1, f"{name} up on ticks {up}")
        self.assertEqual(held, list(range(down[0] + 1, up[0])), f"{name} held on ticks {held}")
        return down[0], up[0]


class Controllers(ControllerCase):
    def test_presses_reach_each_player_tick_by_tick_a_tick_after_the_poll(self):
        game = self.game("""
STEPS = {
  5 => ->(args) { $one = pads.attach(vendor: 0x1234, product: 1); $two = pads.attach(vendor: 0x1234, product: 2) },
  30 => ->(args) { $one.press(:a); $one.axis(:left_x, 30000); $two.press(:b) },
  40 => ->(args) { $one.release(:a) },
  46 => ->(args) { $two.release(:b); $one.press(:directional_up) },
  52 => ->(args) { $one.release(:directional_up) },
}
WATCH = ->(args) { $seen["lx1"] = args.inputs.controller_one.left_analog_x_raw }
""", until=70)
        ticks = game.ticks()
        self.assertLess(first_with(ticks, "c1"), 30)
        self.assertLess(first_with(ticks, "c2"), 30)
        stick_seen = first_with(ticks, "lx1", "30000")
        a_down, a_up = self.assert_one_press(ticks, 1, "a")
        self.assertEqual(a_down, stick_seen + 1, "a press polled with the stick must reach the game one tick later")
        self.assertEqual(with_name(ticks, "d1", "right"), [stick_seen + 1])
        self.assertIn(a_up - a_down, (9, 10, 11), "a held for ten ticks")
        b_down, b_up = self.assert_one_press(ticks, 2, "b")
        self.assertIn(b_down, (a_down - 1, a_down, a_down + 1))
        self.assertFalse(with_name(ticks, "d1", "b") + with_name(ticks, "h1", "b"), "player two's button reached player one")
        # The D-pad presses both up and directional_up; up still counts on the tick it is released.
        up_down, up_up = self.assert_one_press(ticks, 1, "directional_up")
        self.assertEqual(self.assert_one_press(ticks, 1, "up"), (up_down, up_up))

    def test_unplugging_frees_the_slot_and_the_next_controller_takes_it(self):
        game = self.game("""
STEPS = {
  5 => ->(args) { $pads = (1..3).map { |i| pads.attach(vendor: 0x1234, product: i) } },
  25 => ->(args) { $pads[1].detach },
  45 => ->(args) { $pads << pads.attach(vendor: 0x1234, product: 4) },
  65 => ->(args) { $pads[3].press(:x) },
  70 => ->(args) { $pads << pads.attach(vendor: 0x1234, product: 5) << pads.attach(vendor: 0x1234, product: 6) },
}
""", until=90)
        ticks = game.ticks()
        connected = lambda t: "".join(str(n) for n in range(1, 5) if f"c{n}" in ticks[t])
        self.assertEqual(connected(20), "123")
        gone = next(t for t in sorted(ticks) if t > 25 and connected(t) == "13")
        back = next(t for t in sorted(ticks) if t > gone and connected(t) == "123")
        self.assertLess(back, 65)
        self.assertTrue(with_name(ticks, "d2", "x"), "the new controller did not become player two")
        self.assertEqual(connected(89), "1234")
        text = game.text()
        self.assertIn("This was player two's controller.", text)
        self.assertEqual(text.count("  Assigned to: player 2"), 2)
        self.assertIn("No available controller slots, ignoring.", text)

    def test_a_stick_or_trigger_counts_from_20001(self):
        cases = [  # axis, value, what player one then holds
            ("left_x", 20000, ""), ("left_x", 20001, "right"), ("left_x", -20000, ""), ("left_x", -20001, "left"),
            ("left_y", -20001, "up"), ("right_y", 20001, "down"), ("right_x", -32768, "left"),
            ("left_trigger", 20000, ""), ("left_trigger", 20001, "l2"), ("right_trigger", 32767, "r2"),
        ]
        steps = ",\n".join(f"  {20 + 12 * i} => ->(args) {{ $pad.axis(:{axis}, {value}) }},\n"
                           f"  {30 + 12 * i} => ->(args) {{ $pad.axis(:{axis}, 0) }}"
                           for i, (axis, value, _) in enumerate(cases))
        game = self.game(f"STEPS = {{\n  5 => ->(args) {{ $pad = pads.attach(vendor: 1, product: 1) }},\n{steps}\n}}\n",
                         until=40 + 12 * len(cases))
        ticks = game.ticks()
        for i, (axis, value, held) in enumerate(cases):
            with self.subTest(axis=axis, value=value):
                self.assertEqual(ticks[28 + 12 * i].get("h1", ""), held)

    def test_sticks_reach_the_game_in_whole_thousands(self):
        game = self.game("""
STEPS = {
  5 => ->(args) { $one = pads.attach(vendor: 1, product: 1); $two = pads.attach(vendor: 1, product: 2) },
  20 => ->(args) { $one.axis(:left_x, 1999) },
  25 => ->(args) { $one.axis(:left_x, 1500) },
  30 => ->(args) { $one.axis(:left_x, 2000) },
  35 => ->(args) { $one.axis(:left_y, -1500) },
  40 => ->(args) { $one.axis(:left_x, 32767) },
  45 => ->(args) { $one.axis(:left_x, -20000) },
  50 => ->(args) { $one.axis(:right_y, 5000) },
  60 => ->(args) { $one.axis(:right_y, 0); $two.axis(:right_x, -8000) },
}
WATCH = lambda do |args|
  args.inputs.controllers.each_with_index do |c, i|
    shown = [c.left_analog_x_raw, c.left_analog_y_raw, c.right_analog_x_raw, c.right_analog_y_raw,
             c.left_analog_x_perc, c.left_analog_y_perc, c.right_analog_x_perc].join("/")
    $seen["s#{i + 1}"] = shown if shown != ($shown ||= {})[i]
    $shown[i] = shown
    $seen["a#{i + 1}"] = 1 if c.active
  end
end
""", until=75)
        ticks = game.ticks()
        changes = [f["s1"] for _, f in sorted(ticks.items()) if "s1" in f]
        self.assertEqual(changes, [
            "0/0/0/0/0.0/0.0/0.0",
            "1000/0/0/0/0.0/0.0/0.0",             # 1999 -> 1000; 1500 quantises the same: no event
            "2000/0/0/0/0.0/0.0/0.0",
            "2000/1000/0/0/0.0/0.0/0.0",          # y is turned so that up is positive
            "32000/1000/0/0/1.0/0.0/0.0",
            "-20000/1000/0/0/-0.5/0.0/0.0",
            "-20000/1000/0/-5000/-0.5/0.0/0.0",
            "-20000/1000/0/0/-0.5/0.0/0.0",
        ])
        self.assertEqual([f["s2"] for _, f in sorted(ticks.items()) if "s2" in f][1:], ["0/0/-8000/0/0.0/0.0/-0.25"])
        # Player one's right stick y marks the controller active on every tick it is off centre.
        off_centre = first_with(ticks, "s1", "-20000/1000/0/-5000/-0.5/0.0/0.0")
        centred = next(t for t, f in sorted(ticks.items()) if t > off_centre and "s1" in f)
        self.assertGreater(centred - off_centre, 5)
        self.assertTrue(all("a1" in ticks[t] for t in range(off_centre, centred)))
        self.assertNotIn("a1", ticks[centred + 1])

    def test_a_malformed_mapping_line_is_named_and_start_up_goes_on(self):
        game = self.game("", files={"metadata/game_controller_mappings.txt":
                                    "03000000aaaa0000bbbb000000000000,Good Pad,a:b0,platform:Linux,\n"
                                    "03000000aaaa0000bbbb00000000000,Short Guid,a:b0,platform:Linux,\n"},
                         until=5)
        self.assertIn("metadata/game_controller_mappings.txt line 2: not a controller mapping, skipped", game.text())

    def test_test_controllers_refuse_what_no_pad_has(self):
        game = self.game("""
$zif.disable_controller_config! # the joystick would take the screen over

def attempt
  yield
  "none"
rescue ArgumentError => e
  e.message.split(" (").first.tr(" ", "_")
end

STEPS = {
  5 => lambda do |args|
    pad = pads.attach(vendor: 1, product: 1)
    stick = pads.attach_joystick(vendor: 2, product: 2, axes: 2, hats: 1, buttons: 3)
    $seen["name"] = attempt { pad.press(:z) }
    $seen["range"] = attempt { pad.axis(:left_x, 40000) }
    $seen["number"] = attempt { stick.press(3) }
    $seen["hat"] = attempt { stick.hat(0, 5) }
    $seen["vendor"] = attempt { pads.attach(vendor: 0x10000, product: 1) }
    pad.detach
    $seen["detached"] = attempt { pad.press(:a) }
  end
}
""", until=8)
        fields = game.ticks()[5]
        self.assertEqual(fields["name"], "a_test_controller_has_no_button_:z")
        self.assertTrue(fields["range"].startswith("left_x_takes_an_Integer_from_-32768_to_32767"), fields["range"])
        self.assertEqual(fields["number"], "this_joystick's_buttons_are_numbered_0_to_2,_not_3")
        self.assertTrue(fields["hat"].startswith("hat_value_must_be_one_of"))
        self.assertTrue(fields["vendor"].startswith("vendor:"))
        self.assertEqual(fields["detached"], "this_test_controller_was_detached")


# The configuration screen's own tick runs while the game's is skipped: the scenario
# drives it from there. Each step waits until the screen has heard the one before (a
# joystick event or a key it acts on), then a few ticks more, so that however slowly the
# render thread polls, a press and its release never arrive in one poll.
CONFIG_DRIVER = """
module ScreenDriver
  def rawjoystick_axis(*given)
    @heard = true
    super
  end

  def rawjoystick_hat(*given)
    @heard = true
    super
  end

  def rawjoystick_button(*given)
    @heard = true
    super
  end

  def rawjoystick_disconnected(*given)
    @heard = true
    super
  end

  def __handle_keys__(keys)
    @heard = true if keys.space || keys.escape || keys.backspace
    super
  end

  def tick(args)
    if target && @driven_since.nil?
      @driven_since = Kernel.global_tick_count
      @next_step = 0
      @step_at = @driven_since + DRIVE_START
      @heard = true
      ZIF::Log.info("SCREEN guid=#{target[1][:guid]}")
    end
    if @driven_since
      now = Kernel.global_tick_count
      @step_at = now + DRIVE[@next_step - 1][0] if @heard && @step_at.nil?
      if @next_step < DRIVE.size && @step_at && now >= @step_at
        @heard = false
        @step_at = nil
        DRIVE[@next_step][1].call(args)
        @next_step += 1
      end
      if @last_part != current_part || @last_trying != playing_around
        ZIF::Log.info("SCREEN part=#{current_part} trying=#{playing_around} bindings=#{bindings.inspect}")
      end
      @last_part = current_part
      @last_trying = playing_around
    end
    super
  end
end
ZIF::Controller::Config.prepend(ScreenDriver)

def key(code)
  FFI::TestHooks.push([["key_down", code, 0, 0], ["key_up", code, 0, 0]])
end

def button(n)
  ->(args) { $stick.press(n) }
end

def unbutton(n)
  ->(args) { $stick.release(n) }
end

def axis(n, value)
  ->(args) { $stick.axis(n, value) }
end

def hat(value)
  ->(args) { $stick.hat(0, value) }
end
"""

SPACE, ESCAPE, BACKSPACE = 32, 27, 8


def config_steps(actions, start=100):
    """The driver's list: each step of each action (a Ruby lambda, or a key code) with the
    ticks to wait once the screen has heard it — a few within an action, more after it."""
    rows = []
    for action in actions:
        parts = action if isinstance(action, list) else [action]
        for i, part in enumerate(parts):
            code = f"->(args) {{ key({part}) }}" if isinstance(part, int) else part
            rows.append(f"  [{6 if i < len(parts) - 1 else 10}, {code}],")
    return f"DRIVE_START = {start}\nDRIVE = [\n" + "\n".join(rows) + "\n]\n"


WALK = [  # part by part, what the player does
    ["button(0)", "unbutton(0)"],                               # A
    ["button(1)", "unbutton(1)"],                               # B
    ["button(2)", "unbutton(2)"],                               # X
    ["button(0)", "unbutton(0)", "button(3)", "unbutton(3)"],  # Y: b0 belongs to A and is refused
    ["axis(0, -32768)", "axis(0, 0)"],                          # left stick left
    ["axis(0, 32767)", "axis(0, 0)"],                           # left stick right: leftx:a0
    ["axis(1, 32767)", "axis(1, 0)"],                           # left stick up reads positive
    ["axis(1, -32768)", "axis(1, 0)"],                          # left stick down: lefty:a1~
    ["button(4)", "unbutton(4)"],                               # left stick button
    ["axis(2, -15000)", "axis(2, 0)", "axis(2, -32768)", "axis(2, 0)"],  # right stick left: halfway binds nothing
    ["axis(2, 32767)", "axis(2, 0)"],                           # right stick right
    SPACE,                                                      # right stick up: skipped
    ["axis(3, 32767)", "axis(3, 0)"],                           # right stick down, alone: +righty:+a3
    ["button(5)", "unbutton(5)"],                               # right stick button
    ["button(6)", "unbutton(6)"],                               # left shoulder
    ["axis(4, 32767)", "axis(4, -32768)"],                      # left trigger, resting at -32768, pressed once
    ["button(7)", "unbutton(7)"],                               # right shoulder
    ["button(8)", "unbutton(8)"],                               # right trigger
    ["hat(1)", "hat(0)"], ["hat(2)", "hat(0)"], ["hat(4)", "hat(0)"], ["hat(8)", "hat(0)"],  # D-pad
    ["button(9)", "unbutton(9)"],                               # back
    ["button(10)", "unbutton(10)"],                             # guide
    ["button(11)", "unbutton(11)"],                             # start
]
EXPECTED_BINDINGS = ("a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1~,leftstick:b4,rightx:a2,+righty:+a3,rightstick:b5,"
                     "leftshoulder:b6,lefttrigger:+a4,rightshoulder:b7,righttrigger:b8,dpup:h0.1,dpright:h0.2,"
                     "dpdown:h0.4,dpleft:h0.8,back:b9,guide:b10,start:b11")
PLUG_STICK = """
STEPS = {
  5 => ->(args) {
    $stick = pads.attach_joystick(vendor: 0x1111, product: 0x2222, name: "Odd, Stick", axes: 5, hats: 1, buttons: 13)
    $stick.axis(4, -32768)
  },
}
"""


class ConfigurationScreen(ControllerCase):
    def test_an_unknown_joystick_is_walked_through_saved_and_becomes_player_one(self):
        try_out = ["button(12)", "unbutton(12)", SPACE]  # an input no control has: the try-out binds nothing
        game = self.game(PLUG_STICK + CONFIG_DRIVER + config_steps(WALK + [try_out]) + """
WATCH = ->(args) { $stick.press(0) if args.inputs.controller_one.connected && args.tick_count % 20 == 0 }
""")
        game.wait_for_text("SCREEN guid=")
        guid = re.search(r"SCREEN guid=([0-9a-f]{32})", game.text()).group(1)
        paused = max(game.ticks())
        game.wait_for_text("  Assigned to: player 1", timeout=60 * TIMING_SCALE)
        mapping = f"{guid},Odd  Stick,platform:Linux,{EXPECTED_BINDINGS}"
        self.assertIn(f"SCREEN part=24 trying=true", game.text())
        self.assertNotIn("b12", game.text(), "the try-out stage bound an input")
        self.assertEqual(read_text(os.path.join(game.ws.install_dir, "user_controller_mappings.txt")), mapping + "\n")
        # While the screen showed, the game's tick did not run; after the fade it runs again
        # and the joystick is player one's controller, its button 0 now the A button.
        resumed = game.wait_for_tick(paused + 30, timeout=30)
        self.assertTrue(with_name(resumed, "d1", "a"))

    def test_the_screen_shows_its_prompt(self):
        # On its own X server: on the shared one another test's window may lie over the
        # screen, and a window dump shows whatever is on top.
        xserver = XServer()
        self.addCleanup(xserver.stop)
        with mock.patch.dict(os.environ, {"DISPLAY": xserver.display}):
            self.assert_prompt_drawn()

    def assert_prompt_drawn(self):
        stall = [["button(0)", "unbutton(0)"]] + [[]] * 40  # A, then a long wait on the B button
        game = self.game(PLUG_STICK + CONFIG_DRIVER + config_steps(stall) + """
ZIF::Log.info("PROMPT_WIDTH=#{$zif.calcstringbox('Please press the B button.')[0].round}")
""")
        game.wait_for_text("SCREEN part=1 ")
        window = subprocess.run(["xdotool", "search", "--name", "^Pads$"], capture_output=True, text=True,
                                check=True).stdout.split()[0]
        width, height, pixel = window_pixels(window)
        scale = width / 1280

        def dark_columns(canvas_top, canvas_bottom):
            rows = range(int((720 - canvas_top) * scale), int((720 - canvas_bottom) * scale))
            return [x for x in range(int(380 * scale), int(900 * scale))
                    if any(max(pixel(x, y)) < 90 for y in rows)]

        prompt = dark_columns(600, 530)
        self.assertTrue(prompt, "no text where the prompt goes")
        expected = int(re.search(r"PROMPT_WIDTH=(\d+)", game.text()).group(1)) * scale
        self.assertAlmostEqual((prompt[-1] - prompt[0]), expected, delta=8 * scale)
        self.assertAlmostEqual((prompt[0] + prompt[-1]) / 2, 640 * scale, delta=6 * scale)
        self.assertEqual(min(pixel(int(640 * scale), int(700 * scale))), 255, "the screen is not white around the picture")

    def test_unplugging_the_joystick_being_configured_ends_the_screen(self):
        game = self.game(PLUG_STICK + CONFIG_DRIVER + config_steps([["button(0)"], ["->(args) { $stick.detach }"]]))
        game.wait_for_text("SCREEN part=1 ")
        paused = max(game.ticks())
        game.wait_for_text("disconnected.")
        game.wait_for_tick(paused + 20, timeout=20)
        self.assertFalse(os.path.exists(os.path.join(game.ws.install_dir, "user_controller_mappings.txt")))

    def test_a_disabled_screen_leaves_the_game_ticking(self):
        game = self.game("$zif.disable_controller_config!\n" + PLUG_STICK, until=150)
        self.assertIn("Opened joystick 'Odd, Stick'", game.text())
        self.assertEqual(sorted(game.ticks())[:151], list(range(151)))


if __name__ == "__main__":
    unittest.main()
