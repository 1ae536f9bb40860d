"""Sound as a game hears it: the real executable plays what args.audio asks for, and
OpenAL Soft's wave writer (its "wave" backend, which writes the mixed output to a file
at real-time pace) shows what was actually mixed. The tests read that file back and
look for the expected tone and length. Runs under the X server of the test command."""

import math
import os
import shutil
import struct
import unittest

from qzv import FIXTURES, TIMING_SCALE, Workspace, read_text, run_game

SOUND_FIXTURES = os.path.join(FIXTURES, "audio")
METADATA = "devid=qzv\ndevtitle=QuartzVale\ngameid=audio\ngametitle=Audio\nversion=1.0\n"
RATE = 44100


def wav_tone(hz, seconds, rate=RATE, channels=1, amplitude=0.4):
    """A 16-bit PCM WAV file holding a sine."""
    frames = int(rate * seconds)
    data = b"".join(struct.pack("<h", int(amplitude * 32767 * math.sin(2 * math.pi * hz * i / rate))) * channels
                    for i in range(frames))
    block = channels * 2
    return (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt "
            + struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * block, block, 16)
            + b"data" + struct.pack("<I", len(data)) + data)


def fixture_bytes(name):
    with open(os.path.join(SOUND_FIXTURES, name), "rb") as f:
        return f.read()


def read_wave(path):
    """(rate, channels, left-channel samples in -1..1) of the wave writer's 16-bit output.
    A data size of zero (the writer did not get to patch its header) means "to the end"."""
    with open(path, "rb") as f:
        blob = f.read()
    pos, rate, channels, data = 12, 0, 0, b""
    while pos + 8 <= len(blob):
        tag, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:] if tag == b"data" and size == 0 else blob[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            channels, rate = struct.unpack("<HI", body[2:8])
        elif tag == b"data":
            data = body
            break
        pos += 8 + size + (size & 1)
    count = len(data) // (2 * channels)
    samples = struct.unpack(f"<{count * channels}h", data[:count * channels * 2])
    return rate, channels, [s / 32768.0 for s in samples[::channels]]


def heard(samples, rate):
    """(seconds that sound, the tone they hold in Hz): swings from clearly above zero to
    clearly below, between the first and last of them."""
    loud = [i for i, s in enumerate(samples) if abs(s) > 0.01]
    if not loud:
        return 0.0, 0.0
    side, swings, first, last = 0, 0, None, None
    for i, s in enumerate(samples):
        now = 1 if s > 0.02 else -1 if s < -0.02 else 0
        if now and now != side:
            first = i if side == 0 else first
            last = i
            swings += side != 0
            side = now
    hz = swings / 2 / ((last - first) / rate) if swings > 1 else 0.0
    return (loud[-1] - loud[0] + 1) / rate, hz


class WaveCapture:
    """A workspace whose executable mixes into a wave file instead of a sound card."""

    def __init__(self):
        self.ws = Workspace()
        self.out = os.path.join(self.ws.root, "mixed.wav")
        conf = os.path.join(self.ws.root, "alsoft.conf")
        with open(conf, "w") as f:
            f.write(f"[general]\nsample-type = int16\nchannels = stereo\nfrequency = {RATE}\n"
                    f"[wave]\nfile = {self.out}\n")
        self.env = {"ALSOFT_DRIVERS": "wave", "ALSOFT_CONF": conf}

    def run(self, files, timeout=60):
        game_dir = self.ws.add_game(files)
        return self.ws.run([game_dir], timeout=timeout, env=self.env, game_dir=game_dir)

    def cleanup(self):
        self.ws.cleanup()


def game(body, extra=None):
    files = {"metadata/game_metadata.txt": METADATA, "app/main.rb": body}
    files.update(extra or {})
    return files


def logged(result, prefix):
    """The text after "prefix " in the game's log lines, in order."""
    marker = f"[Game] {prefix} "
    return [line.split(marker, 1)[1] for line in result.stdout.splitlines() if marker in line]


# Starts one sound at tick 10 and quits at tick 80, after it has played out.
PLAY_ONE = """
def tick(args)
  args.audio[:sound] = {{ input: {input} }} if args.tick_count == 10
  sound = args.audio[:sound]
  ZIF::Log.info("ENTRY #{{args.tick_count}} #{{sound && sound[:length]}}") if args.tick_count > 10
  $zif.request_quit if args.tick_count == 80
end
"""

SINE_FEED = """
class SineFeed
  def initialize(hz, blocks)
    @hz, @blocks, @phase = hz, blocks, 0
  end

  def call
    return nil if @blocks <= 0

    @blocks -= 1
    Array.new(2048) { (@phase += 1; Math.sin(2 * Math::PI * @hz * @phase / 44100.0) * 0.4) }
  end
end
"""


class SoundsAreMixed(unittest.TestCase):
    # (what, input expression, extra files, tone, seconds)
    ROWS = [
        ("WAV", '"sounds/a440.wav"', {"sounds/a440.wav": wav_tone(440, 0.5)}, 440, 0.5),
        ("Ogg Vorbis", '"sounds/tone.ogg"', {"sounds/tone.ogg": fixture_bytes("tone440_mono.ogg")}, 440, 0.5),
        ("MP3", '"sounds/tone.mp3"', {"sounds/tone.mp3": fixture_bytes("tone880_stereo.mp3")}, 880, 0.5),
        ("procedural", "[1, 44100, SineFeed.new(550, 10)]", {}, 550, 10 * 2048 / RATE),
    ]

    def test_each_kind_of_sound_is_mixed_at_its_tone_for_its_length(self):
        for what, expression, extra, hz, seconds in self.ROWS:
            with self.subTest(what):
                capture = WaveCapture()
                try:
                    result = capture.run(game(SINE_FEED + PLAY_ONE.format(input=expression), extra))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    rate, channels, left = read_wave(capture.out)
                    self.assertEqual((rate, channels), (RATE, 2))
                    sounding, tone = heard(left, rate)
                    self.assertAlmostEqual(sounding, seconds, delta=0.05)
                    self.assertAlmostEqual(tone, hz, delta=hz * 0.03)
                    # Played out: the entry is gone within a few ticks of the sound's end (the
                    # sound plays in real time; a sanitized build's ticks may fall behind it).
                    entries = [e.split() + [""] for e in logged(result, "ENTRY")]
                    length = float(entries[0][1]) or seconds  # a stream has no length of its own
                    gone = next(int(tick) for tick, value, *_ in entries if value == "")
                    self.assertAlmostEqual(gone - 10, length * 60, delta=4 * TIMING_SCALE)
                finally:
                    capture.cleanup()


class AudioTable(unittest.TestCase):
    def run_game(self, body, extra=None, env=None):
        result, ws = run_game(game(body, extra), env=env or {"ALSOFT_DRIVERS": "null"})
        self.addCleanup(ws.cleanup)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result

    def test_a_started_entry_gains_its_handle_length_and_playtime(self):
        result = self.run_game("""
def tick(args)
  args.audio[:coin] = { input: "coin.wav" } if args.tick_count == 0
  coin = args.audio[:coin]
  ZIF::Log.info("COIN #{coin[:cptr].class} #{coin[:length]} #{coin[:playtime].round(2)}") if coin && args.tick_count == 1
  $zif.request_quit if args.tick_count == 3
end
""", {"coin.wav": wav_tone(440, 1.0)})
        self.assertEqual(logged(result, "COIN"), ["FFI::CPtr 1.0 0.0"])

    def test_entries_that_cannot_play_vanish_in_the_same_frame_and_the_game_goes_on(self):
        wav = wav_tone(440, 0.2)
        rows = {
            "truncated.wav": wav[:30],
            "corrupt.ogg": b"OggS" + bytes(range(256)) * 8,
            "noise.mp3": bytes((i * 7919) % 251 for i in range(5000)),
            "notes.wav": b"these are not the sounds you are looking for\n",
        }
        body = """
FILES = %s
def tick(args)
  FILES.each { |f| args.audio[f] = { input: "sounds/" + f } } if args.tick_count == 0
  args.audio[:missing] = { input: "sounds/none.wav" } if args.tick_count == 0
  args.audio[:shape] = { input: [1, 44100] } if args.tick_count == 0
  ZIF::Log.info("KEYS #{args.tick_count} #{args.audio.keys.size}") if args.tick_count <= 1
  $zif.request_quit if args.tick_count == 30
end
""" % repr(list(rows)).replace("'", '"')
        result = self.run_game(body, {f"sounds/{name}": data for name, data in rows.items()})
        self.assertEqual(logged(result, "KEYS"), ["0 6", "1 0"])
        for name in rows:
            self.assertIn(f"sounds/{name}: Unsupported or corrupted audio file.", result.stdout)
        self.assertIn("sounds/none.wav: Couldn't read the audio file.", result.stdout)
        self.assertIn("args.audio[:shape]: input must be", result.stdout)

    def test_legacy_music_starts_once_and_sounds_take_increasing_keys(self):
        result = self.run_game("""
def tick(args)
  if (1..4).cover?(args.tick_count)
    args.outputs.sounds << "music.ogg"
    args.outputs.sounds << "blip.wav"
  end
  music = args.audio[:ZIF_LEGACY_AUDIO_API_MUSIC]
  ZIF::Log.info("MUSIC #{music[:cptr].object_id} #{music[:looping]}") if music && args.tick_count.between?(3, 5)
  ZIF::Log.info("SOUNDS #{args.audio.keys.select { |k| k.to_s.include?("SOUND") }.inspect}") if args.tick_count == 5
  $zif.stop_music if args.tick_count == 6
  ZIF::Log.info("STOPPED #{args.audio.key?(:ZIF_LEGACY_AUDIO_API_MUSIC)}") if args.tick_count == 7
  $zif.request_quit if args.tick_count == 8
end
""", {"music.ogg": fixture_bytes("tone440_mono.ogg"), "blip.wav": wav_tone(880, 1.0)})
        music = logged(result, "MUSIC")
        self.assertEqual(len(music), 3)
        self.assertEqual(len(set(music)), 1, "the music was restarted")
        self.assertTrue(music[0].endswith(" true"))
        self.assertEqual(logged(result, "SOUNDS"), [
            "[" + ", ".join(f":ZIF_LEGACY_AUDIO_API_SOUND_{n}" for n in range(1, 5)) + "]"])
        self.assertEqual(logged(result, "STOPPED"), ["false"])
        self.assertEqual(result.stdout.count("Load new audio file: blip.wav"), 1)

    def test_an_audio_table_that_is_not_a_hash_becomes_an_empty_one(self):
        result = self.run_game("""
def tick(args)
  args.audio[:music] = { input: "music.ogg", looping: true } if args.tick_count == 0
  args.audio = 5 if args.tick_count == 2
  ZIF::Log.info("AUDIO #{args.audio.inspect}") if args.tick_count == 3
  $zif.request_quit if args.tick_count == 4
end
""", {"music.ogg": fixture_bytes("tone440_mono.ogg")})
        self.assertEqual(logged(result, "AUDIO"), ["{}"])

    def test_without_any_audio_device_the_game_runs_on_a_silent_one_and_says_so_in_one_line(self):
        # No driver at all; and the usual drivers probed with nothing to find, as on a
        # machine without a sound card (their complaints reach the log at spam level only).
        nowhere = {"ALSOFT_DRIVERS": "pulse,alsa", "PULSE_SERVER": "unix:/nonexistent", "ALSA_CONFIG_PATH": "/dev/null"}
        for env, probed in (({"ALSOFT_DRIVERS": "no-such-driver"}, False), (nowhere, True)):
            with self.subTest(env=env):
                result = self.run_game("""
def tick(args)
  args.audio[:music] = { input: "music.ogg", looping: true } if args.tick_count == 0
  ZIF::Log.info("PLAYING #{args.audio[:music][:playtime] > 0}") if args.tick_count == 30
  $zif.request_quit if args.tick_count == 30
end
""", {"music.ogg": fixture_bytes("tone440_mono.ogg"), "metadata/cvars.txt": "log.level = spam\n"}, env=env)
                self.assertEqual(result.stdout.count("No audio device could be opened; sound plays on a silent device."), 1)
                self.assertEqual(logged(result, "PLAYING"), ["true"])
                self.assertNotIn("ALSA lib", result.stderr)
                self.assertNotIn("AL lib", result.stderr)
                self.assertEqual("[Audio] ALSA: " in result.stdout, probed, result.stdout[-3000:])


# Drives the sample game: a star put on the ship at tick 60 is caught, quit at tick 150.
SAMPLE_DRIVER = """
alias sample_tick tick
def tick(args)
  args.state.stars << args.state.ship.merge(speed: 0) if args.tick_count == 60
  sample_tick(args)
  blip = args.audio[:catch]
  ZIF::Log.info("BLIP #{blip[:length].round(2)}") if blip && blip[:cptr] && !$blip_seen
  $blip_seen ||= blip && blip[:cptr]
  $zif.request_quit if args.tick_count == 150
end
"""


class SampleGame(unittest.TestCase):
    def test_the_music_loops_and_catching_a_star_plays_the_blip(self):
        capture = WaveCapture()
        self.addCleanup(capture.cleanup)
        sample = os.path.join(os.path.dirname(__file__), "..", "..", "mygame")
        game_dir = os.path.join(capture.ws.root, "mygame")
        shutil.copytree(sample, game_dir)
        with open(os.path.join(game_dir, "app", "main.rb"), "a") as f:
            f.write(SAMPLE_DRIVER)
        result = capture.ws.run([game_dir], timeout=60, env=capture.env,
                                game_dir=game_dir)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(logged(result, "BLIP"), ["0.12"])
        rate, _, left = read_wave(capture.out)
        sounding, _ = heard(left, rate)
        self.assertGreater(sounding, 2.0, "the music was not mixed")


if __name__ == "__main__":
    unittest.main()
