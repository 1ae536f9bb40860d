"""Hostile inputs that used to stop, crash or escape a game: an image too large for the
device, a background sleep of weeks, a save whose tick count never reaches zero, a font
with scribbled glyph data, a log directory that is a symlink out of the installation.
The game must go on ticking and must quit when asked. Runs under the X server the
suite provides (OpenGL on llvmpipe, which takes textures up to 16384 pixels a side)."""

import os
import re
import resource
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zipfile
import zlib

from loopback_server import LoopbackServer
from netgame import ServerClient, free_port
from qzv import TIMING_SCALE, Workspace, read_text, terminate, wait_for


def png_claiming(width, height):
    """A small PNG whose header claims width x height: a few rows of zeros compressed,
    so the file is tiny while its decoded pixels would fill a gigabyte."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = zlib.compress(b"\0" * (width * 4 + 1) * 4)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", rows) + chunk(b"IEND", b""))


def scribbled_font():
    """DejaVu Sans with bytes overwritten all through its glyph outlines and their offsets."""
    with open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb") as f:
        font = bytearray(f.read())
    tables = struct.unpack(">H", font[4:6])[0]
    seed = 7
    for i in range(tables):
        tag, _, offset, length = struct.unpack(">4sIII", font[12 + 16 * i:28 + 16 * i])
        if tag in (b"glyf", b"loca", b"cmap", b"hmtx", b"GPOS"):
            for _ in range(200):
                seed = (seed * 1103515245 + 12345) % 2**31
                font[offset + seed % length] = seed >> 23 & 0xFF
    return bytes(font)


class RequestKeeper(LoopbackServer):
    """Keeps the head of every request; `/trickle` answers one byte of its body every
    quarter second for as long as the client stays, any other path answers at once, with
    a cookie."""

    def __init__(self):
        self.heads = []
        self.stopped = threading.Event()
        super().__init__()

    def answer(self, conn):
        with conn:
            try:
                head = b""
                while b"\r\n\r\n" not in head:
                    chunk = conn.recv(65536)
                    if not chunk:
                        return
                    head += chunk
                self.heads.append(head)
                if head.startswith(b"GET /trickle "):
                    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n")
                    while not self.stopped.wait(0.25):
                        conn.sendall(b"x")
                else:
                    conn.sendall(b"HTTP/1.1 200 OK\r\nSet-Cookie: session=c00c1e5ec2e7\r\nContent-Length: 2\r\n\r\nok")
            except OSError:
                pass  # the client left

    def received(self):
        return b"".join(self.heads)

    def stop(self):
        self.stopped.set()
        super().stop()


# Case code for the rows that send requests: $requests (name => progress Hash) started on
# tick 5 against the row's RequestKeeper, each logged once as it completes.
REPORT_REQUESTS = """
  ($requests || {}).each do |name, req|
    next if req[:told] || !req[:complete]
    req[:told] = true
    ZIF::Log.info("DONE #{name} code=#{req[:http_response_code]}")
  end"""
TOKEN = "7e57c0de" * 4

CROWD = 1100  # idle connections: more than the server's table and the kernel's backlog together


def idle_crowd_and_trickler(test, server):
    """An idle crowd and a peer that sends its head a byte at a time, more often than any
    old stall limit: a request with the token is still answered, and the trickler is
    dropped once its head's time is up."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = CROWD + 200
    if soft < wanted:
        if hard != resource.RLIM_INFINITY and hard < wanted:
            test.skipTest(f"needs {wanted} open files")
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))
    crowd = []
    try:
        for _ in range(CROWD):
            crowd.append(socket.create_connection(("127.0.0.1", server.port), timeout=20 * TIMING_SCALE))
        trickler = socket.create_connection(("127.0.0.1", server.port), timeout=20 * TIMING_SCALE)
        crowd.append(trickler)
        trickler.sendall(b"GET / HTTP/1.0\r\nX-Slow: ")
        status, _, _ = server.request("GET", "/")
        test.assertEqual(status, 200, "a request with the token while the crowd holds its connections")
        test.assertTrue(wait_for(lambda: trickled_out(trickler), timeout=30 * TIMING_SCALE, interval=0.5),
                        "the trickler kept its connection")
    finally:
        for conn in crowd:
            conn.close()
        resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def trickled_out(conn):
    """Sends one more byte of a head that never ends; True once the server has closed."""
    try:
        conn.sendall(b"x")
        return conn.recv(1, socket.MSG_DONTWAIT) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True  # reset: the server closed with our bytes unread


def terminal_controls_to_the_dev_server(test, server):
    """A request line and a header holding terminal controls (a 404 logs them, no token
    needed), and lines posted to the log with the token that ape the engine's own."""
    answer = server.raw(b"GET /nowhere\x1b[2J\rX HTTP/1.0\r\nHost: 127.0.0.1:%d\r\nX-Evil: \x1b]0;owned\x07\x9b6n\r\n\r\n"
                        % server.port)
    test.assertTrue(answer.startswith(b"HTTP/1.0 404 "), answer)
    status, _, body = server.request("POST", "/corvel/log/", body=b"posted\n- 000001 [Engine] Quit requested\x1b[8m\n")
    test.assertEqual((status, body), (200, b"ok"))


MB = 2**20


def wav_declaring(data_bytes):
    """The 44-byte header of a mono 16-bit WAV whose data chunk declares data_bytes."""
    fmt = struct.pack("<HHIIHH", 1, 1, 44100, 88200, 2, 16)
    return (b"RIFF" + struct.pack("<I", 36 + data_bytes) + b"WAVEfmt " + struct.pack("<I", 16) + fmt +
            b"data" + struct.pack("<I", data_bytes))


def write_sparse(root, files):
    """{relative path: (first bytes, length)}: files that long, holes after their first bytes."""
    for rel, (head, length) in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(head)
            f.truncate(length)


def peak_memory_mb(pid):
    """The running process's peak resident memory (VmHWM) so far, in MB."""
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:")) / 1024


# Starts the engine from a fresh, small interpreter and reports the engine's own peak:
# a child forked straight from the test process would count the test's memory as its own
# until it runs the engine.
SPAWN_AND_MEASURE = """
import os, sys
pid = os.fork()
if pid == 0:
    os.execv(sys.argv[1], sys.argv[1:])
_, status, usage = os.wait4(pid, 0)
sys.stderr.write(f"\\nPEAK_KB {usage.ru_maxrss}\\n")
code = os.waitstatus_to_exitcode(status)
sys.exit(code if code >= 0 else 128 - code)
"""


def run_to_the_end(ws, args, timeout):
    """Runs the engine until it exits: its exit status, stdout, stderr, and the peak resident
    memory of that process alone in MB (from wait4, so no moment of it is missed)."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        # Without a library the suite may preload into every process (the sanitized suite
        # preloads the OpenGL driver, ~90 MB resident), so the figure is the engine's own.
        env = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
        proc = subprocess.Popen([sys.executable, "-c", SPAWN_AND_MEASURE, ws.binary, *args],
                                stdout=out, stderr=err, cwd=ws.root, env=env)
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()  # and the engine it started, found by its path, which is this workspace's own
            subprocess.run(["pkill", "-KILL", "-f", ws.binary])
            proc.wait()
            raise AssertionError(f"quartzvale {' '.join(args)} did not end within {timeout} s")
        out.seek(0)
        err.seek(0)
        stderr, _, peak = err.read().rpartition("\nPEAK_KB ")
        return proc.returncode, out.read(), stderr, int(peak) / 1024


def replay_of_events(count, stopped_at=None):
    """A replay file of `count` recorded events, ten a tick, in the form the recorder writes."""
    lines = ["replay_version 2.0", f"stopped_at {count // 10 if stopped_at is None else stopped_at}", "seed 1",
             "recorded_at now"]
    for n in range(count):
        lines.append(f"[:mouse_move, {n % 1280}, {n % 720}, 2, {n + 1}, {n // 10}]" if n % 2 else
                     f"[:key_down_raw, {97 + n % 26}, 0, 2, {n + 1}, {n // 10}]")
    return "\n".join(lines) + "\n"


# Logs its tick count every 30 ticks (so a test sees that it still ticks), runs the
# case's code on tick 5, and quits on tick 150 unless the case waits for a signal.
GAME = """
def tick(args)
  ZIF::Log.info("TICKING #{args.tick_count}") if args.tick_count % 30 == 0
CODE
  $zif.request_quit if args.tick_count == 150 && !$wait_for_signal
end
"""


# Every number that once made a sprite take gigabytes, as sizes, places, anchors and
# tiles, on a texture of two texels (two colours) and on the one-texel default; the frame
# of tick 60 is captured, so a row knows the render thread drew these.
ABSURD_SPRITES = """  $wait_for_signal = true
  target = args.outputs[:two_texels]
  target.w = 2
  target.h = 1
  target.solids << {x: 0, y: 0, w: 1, h: 1, r: 255}
  [Float::INFINITY, -Float::INFINITY, 1e308, -1e308, 0x7FFF_FFFF_FFFF_FFFF, 16777216, Float::NAN].each_with_index do |n, i|
    args.outputs.sprites << {x: 0, y: 10 * i, w: n, h: 50, path: :two_texels}
    args.outputs.sprites << {x: Float::NAN, y: Float::NAN, w: n, h: -n, angle: 45 * i, flip_horizontally: i.odd?,
                             anchor_x: n, angle_anchor_y: n, tile_x: 0, tile_y: 0, tile_w: 1, tile_h: 1}
  end
  args.outputs.screenshots << {x: 0, y: 0, w: 1280, h: 720, path: "drawn.png"} if args.tick_count == 60"""


class HostileLimits(unittest.TestCase):
    CASES = [
        # ---- images, fonts, files, settings -------------------------------------------
        {
            "name": "a 16385x16385 image is refused from its header and the game keeps its pace",
            "files": {"sprites/huge.png": png_claiming(16385, 16385)},
            "code": "  args.outputs.sprites << {x: 0, y: 0, w: 100, h: 100, path: 'sprites/huge.png'}",
            "args": [],
            "log": "Image 'sprites/huge.png' is 16385x16385, larger than the largest texture this device takes",
            "log_once": True,
        },
        {
            "name": "a background sleep of 4294967295 ms still draws and quits on request",
            "files": {},
            "code": "",
            "args": ["--set", "renderer.background_sleep", "4294967295"],
        },
        {
            "name": "a background sleep of -1 still quits on SIGTERM",
            "files": {},
            "code": "  $wait_for_signal = true",
            "args": ["--set", "renderer.background_sleep", "-1"],
            "signal": True,
        },
        {
            "name": "a save with tick_count -2000000000 is refused and the game keeps ticking",
            "files": {"game_state.txt": "{:entity_id=>1, :tick_count=>-2000000000, :score=>41}"},
            "code": """  if args.tick_count == 5
    args.state.score = 7
    begin
      $zif.load_state
    rescue => e
      ZIF::Log.info("REFUSED #{e.message.lines[1]}")
    end
    ZIF::Log.info("SCORE #{args.state.score}")
  end""",
            "args": [],
            "log": "REFUSED The saved state in game_state.txt has a tick_count of -2000000000, outside -1..",
            "also": "SCORE 7",
        },
        {
            "name": "labels in a font with scribbled glyph data draw without reading outside it",
            "files": {"fonts/scribbled.ttf": scribbled_font(), "fonts/cut.ttf": scribbled_font()[:3000]},
            "code": """  args.outputs.labels << {x: 10, y: 700, text: "Hello AV To gjpq \u00c5 %@", font: 'fonts/scribbled.ttf', size_px: 40}
  args.outputs.labels << {x: 10, y: 600, text: "Hello", font: 'fonts/cut.ttf'}
  args.outputs.labels << {x: 10, y: 500, text: "Hello " * 5, font: 'fonts/scribbled.ttf', size_enum: 20}""",
            "args": [],
            "log": "Font 'fonts/cut.ttf' is bogus or corrupt",
        },
        {
            "name": "a logs directory that is a symlink out of the installation is not written through",
            "files": {},
            "code": "",
            "args": [],
            "symlinked_logs": True,
            "log": "Failed to open logfile 'logs/hello-SDL.log'",
        },
        # ---- drawing -------------------------------------------------------------------
        *[{
            "name": f"14 sprites a tick of absurd size and place draw in bounded memory ({driver} renderer)",
            "files": {},
            "code": ABSURD_SPRITES,
            "args": ["--set", "renderer.driver", driver],
            "drawn": "drawn.png",
            "max_memory_mb": 1024,
            "signal": True,
            "ends_within": 2,
        } for driver in ("software", "opengl")],
        # ---- record and replay ---------------------------------------------------------
        {
            "name": "a replay of 500,000 events loads while the game ticks, and SIGTERM during the load ends --verify as interrupted",
            "files": {"big.txt": replay_of_events(500_000)},
            # Ticks of 100 ms spread the load over many frames, so the signal lands inside it.
            "code": "  started = Time.now.to_f\n  nil while Time.now.to_f - started < 0.1",
            "args": ["--replay", "big.txt", "--verify"],
            "ticked_by": "Loading the replay big.txt: line",  # told between frames while the load goes on
            "signal": True,
            "status": 1,
            "log": "Replay verification interrupted while loading big.txt, at line ",
        },
        {
            "name": "a --verify of a day-long replay ended by SIGTERM fails, saying how far it got",
            "files": {"day.txt": replay_of_events(0, stopped_at=5_184_000)},
            "code": "  $wait_for_signal = true",
            "args": ["--replay", "day.txt", "--verify"],
            "signal": True,
            "status": 1,
            "log": "Replay verification interrupted at tick ",
            "also": " of 5184000 (0%) of day.txt, 0 game state(s) matching until then.",
        },
        # ---- development server and logs -----------------------------------------------
        {
            "name": "an idle crowd of connections and a trickler leave a request with the token answered",
            "files": {},
            "code": "  $wait_for_signal = true",
            "args": ["--set", "log.level", "info"],  # a debug line per connection would fill the unread stdout pipe
            "signal": True,
            "live": idle_crowd_and_trickler,
            "log": "to make way for newer ones",
            "also": "sent no complete request head within 10 s, dropping.",
        },
        {
            "name": "terminal controls in a request line, a header and posted log lines are logged escaped and marked",
            "files": {},
            "code": "  $wait_for_signal = true",
            "args": [],
            "signal": True,
            "live": terminal_controls_to_the_dev_server,
            "logged": ["[HTTPServer] [from dev server 127.0.0.1] URI: /nowhere\\x1B[2J\\rX",
                       "[HTTPServer] [from dev server 127.0.0.1]   X-Evil: \\x1B]0;owned\\x07\\x9B6n",
                       "[Game] [from dev server 127.0.0.1] posted",
                       "[Game] [from dev server 127.0.0.1] - 000001 [Engine] Quit requested\\x1B[8m"],
            "absent": ["\x1b", "\x07", "\n- 000001 [Engine] Quit requested"],
        },
        {
            "name": "a replay line holding terminal controls is quoted escaped",
            "files": {"bad.txt": "replay_version 2.0\nstopped_at 10\nseed 1\nrecorded_at now\n[:key_down\x1b[2J\r, 1]\n"},
            "code": "",
            "args": ["--replay", "bad.txt"],
            "logged": ["[:key_down\\x1B[2J\\r, 1]"],
            "absent": ["\x1b"],
        },
        # ---- HTTP client ---------------------------------------------------------------
        {
            "name": "a request header holding CR LF is refused and nothing injected reaches the server",
            "files": {},
            "code": """  if args.tick_count == 5
    $requests = {refused: $zif.http_get("http://127.0.0.1:PORT/inject", ["X-Ok: 1\\r\\nX-Injected: 1"]),
                 clean: $zif.http_get("http://127.0.0.1:PORT/clean", ["X-Ok: 1"])}
  end""" + REPORT_REQUESTS,
            "args": [],
            "server": True,
            "log": "The request header 'X-Ok' holds a line break (CR or LF); the request was refused.",
            "also": "DONE refused code=-1",
            "server_saw": b"GET /clean ",
            "server_never_saw": b"X-Injected",
        },
        {
            "name": "the development server's token and a cookie stay out of the spam-level log",
            "files": {},
            "code": f"""  if args.tick_count == 5
    $requests = {{token: $zif.http_get("http://127.0.0.1:PORT/token", ["X-QuartzVale-Token: {TOKEN}"])}}
  end""" + REPORT_REQUESTS,
            "args": ["--set", "log.level", "spam"],
            "server": True,
            "log": "CURLINFO_HEADER_OUT: 'X-QuartzVale-Token: (not shown)'",
            "also": "CURLINFO_HEADER_IN: 'Set-Cookie: (not shown)'",
            "absent": [TOKEN, "c00c1e5ec2e7"],
            "server_saw": f"X-QuartzVale-Token: {TOKEN}".encode(),
        },
        {
            "name": "a request still running at quit is cancelled and freed",
            "files": {},
            "code": """  $requests = {trickle: $zif.http_get("http://127.0.0.1:PORT/trickle")} if args.tick_count == 5""" + REPORT_REQUESTS,
            "args": [],
            "server": True,
            "log": "[1] Cancelled at quit.",
            "absent": ["DONE trickle"],
            "server_saw": b"GET /trickle ",
        },
        {
            "name": "a server trickling bytes is cut off at http.timeout_seconds",
            "files": {},
            "code": """  $wait_for_signal = true
  $requests = {trickle: $zif.http_get("http://127.0.0.1:PORT/trickle")} if args.tick_count == 5""" + REPORT_REQUESTS + """
  $zif.request_quit if args.tick_count >= 150 && $requests[:trickle][:complete]""",
            "args": ["--set", "http.timeout_seconds", "2"],
            "server": True,
            "log": "[1] The request failed: Timeout was reached (http.timeout_seconds is 2).",
            "also": "DONE trickle code=-1",
        },
        # ---- packaging and sounds ------------------------------------------------------
        {
            "name": "a WAV whose header declares 1.5 GB is refused from its header, before it is read",
            "files": {},
            "sparse_files": {"sounds/huge.wav": (wav_declaring(1_500_000_000), 44 + 1_500_000_000)},
            "code": "  $wait_for_signal = true\n  args.outputs.sounds << 'sounds/huge.wav' if args.tick_count == 5",
            "args": [],
            "signal": True,
            "log": "sounds/huge.wav: The audio file decodes to more than 1024 MB; refused.",
            "max_memory_mb": 800,
        },
    ]

    # ---- packaging and sounds ----------------------------------------------------------
    # Packaging is a command rather than a ticking game: its own table, each row run to
    # the end with the exit status it must give.
    NESTED_40 = "/".join(["d"] * 40)
    PACKAGE_CASES = [
        {
            "name": "a 200 MB file is streamed into the package in bounded memory",
            "files": {},
            "sparse_files": {"sounds/big.bin": (b"", 200 * MB)},
            "status": 0,
            "zipped": {"sounds/big.bin": 200 * MB},
            "max_memory_mb": 100,
        },
        {
            "name": "40 nested directories are packaged",
            "files": {NESTED_40 + "/deep.txt": "deep"},
            "status": 0,
            "zipped": {NESTED_40 + "/deep.txt": 4},
        },
        {
            "name": "130 nested directories stop packaging, saying where",
            "files": {"/".join(["d"] * 130) + "/deep.txt": "deep"},
            "status": 1,
            "stderr": "/d/d/d' is nested more than 128 directories deep.",
        },
        {
            "name": "names the engine's file system can't open are named as left out, the rest packaged",
            "files": {"sounds/a\\b.wav": "x", "c:d.txt": "y", "ok.txt": "ok"},
            "status": 0,
            "stdout": ["Left out of the package: c:d.txt (a name holding '\\' or ':'",
                       "Left out of the package: sounds/a\\b.wav (a name holding '\\' or ':'"],
            "zipped": {"ok.txt": 2},
            "unzipped": ["c:d.txt", "sounds/a\\b.wav"],
        },
    ]

    def test_hostile_limits_keep_the_game_ticking(self):
        for case in self.CASES:
            with self.subTest(case["name"]):
                self.run_case(case)

    def test_hostile_game_directories_package_in_bounded_memory_or_say_why_not(self):
        metadata = "devid=d\ndevtitle=Dev\ngameid=hostile\ngametitle=Hostile\nversion=1\n"
        for case in self.PACKAGE_CASES:
            with self.subTest(case["name"]):
                ws = Workspace()
                try:
                    game_dir = ws.add_game({"app/main.rb": GAME.replace("CODE", ""),
                                            "metadata/game_metadata.txt": metadata, **case["files"]})
                    write_sparse(game_dir, case.get("sparse_files", {}))
                    code, out, err, peak_mb = run_to_the_end(ws, [game_dir, "--package"], timeout=60 * TIMING_SCALE)
                    self.assertEqual(code, case["status"], f"stdout:\n{out}\nstderr:\n{err}")
                    for text in case.get("stdout", []):
                        self.assertIn(text, out)
                    self.assertIn(case.get("stderr", ""), err)
                    self.assertLess(peak_mb, case.get("max_memory_mb", 1000))
                    archive = os.path.join(ws.root, "dist", "hostile-1-linux-x86_64.tar.gz")
                    self.assertEqual(os.path.exists(archive), case["status"] == 0, out + err)
                    if case["status"] != 0:
                        continue
                    # The system's tar unpacks a large archive much faster than tarfile.
                    subprocess.run(["tar", "-xzf", archive, "-C", ws.root, "hostile/engine/game.zip"], check=True)
                    with zipfile.ZipFile(os.path.join(ws.root, "hostile", "engine", "game.zip")) as game:
                        self.assertIsNone(game.testzip())  # every entry's checksum holds
                        for name, size in case.get("zipped", {}).items():
                            self.assertEqual(game.getinfo(name).file_size, size, name)
                        for name in case.get("unzipped", []):
                            self.assertNotIn(name, game.namelist())
                finally:
                    ws.cleanup()

    def run_case(self, case):
        ws = Workspace()
        server = RequestKeeper() if case.get("server") else None
        code = case["code"].replace("PORT", str(server.port)) if server else case["code"]
        game_dir = ws.add_game({"app/main.rb": GAME.replace("CODE", code), **case["files"]})
        write_sparse(game_dir, case.get("sparse_files", {}))
        outside = os.path.join(ws.root, "outside")
        if case.get("symlinked_logs"):
            os.makedirs(outside)
            os.symlink(outside, os.path.join(ws.install_dir, "logs"))
        live_args = ["--set", "devserver.port", str(free_port())] if "live" in case else []
        proc = ws.start([game_dir, *case["args"], *live_args])
        try:
            log = os.path.join(ws.install_dir, "logs", "hello-SDL.log")
            # Ticks 0..120 at 60 a second take two seconds; a stalled game logs none past 0.
            # Without a log file, the game quitting by itself on tick 150 shows it ticked.
            ticked_by = case.get("ticked_by", "TICKING 120")
            ticked = case.get("symlinked_logs") or wait_for(
                lambda: os.path.exists(log) and ticked_by in read_text(log), timeout=20)
            if "live" in case and ticked:
                self.run_live_step(case["live"], log)
            # A file the row's frames have the render thread write (a screenshot) shows they were drawn.
            drawn = "drawn" not in case or wait_for(
                lambda: os.path.exists(os.path.join(game_dir, case["drawn"])), timeout=20 * TIMING_SCALE)
            peak_mb = 0
            if "max_memory_mb" in case and ticked:  # read while it runs, once it logged what the row expects
                wait_for(lambda: case.get("log", "") in read_text(log), timeout=20)
                peak_mb = peak_memory_mb(proc.pid)
            if case.get("signal"):
                started = time.time()
                code, out, err = terminate(proc, timeout=20)
                ends_within = case["ends_within"] * TIMING_SCALE if "ends_within" in case else 10
                self.assertLess(time.time() - started, ends_within, "SIGTERM took too long to end the game")
            else:
                out, err = proc.communicate(timeout=20)
                code = proc.returncode
            self.assertTrue(ticked, f"the game stopped ticking\nstdout:\n{out}\nstderr:\n{err}")
            self.assertTrue(drawn, f"the row's frames were never drawn\nstderr:\n{err[-3000:]}")
            self.assertEqual(code, case.get("status", 0), f"stdout:\n{out[-3000:]}\nstderr:\n{err}")
            for key in ("log", "also"):
                if key in case:
                    self.assertIn(case[key], out)
            self.assertIn(ticked_by, out)
            self.assertLess(peak_mb, case.get("max_memory_mb", 1), "peak resident memory in MB")
            if case.get("symlinked_logs"):
                self.assertEqual(os.listdir(outside), [], "nothing may be written through the link")
            if case.get("log_once"):
                self.assertEqual(out.count(case["log"]), 1, out)
            logged = read_text(log) if os.path.exists(log) else ""
            for text in case.get("logged", []):
                self.assertIn(text, out)
                self.assertIn(text, logged)
            for text in case.get("absent", []):
                self.assertNotIn(text, out)
                self.assertNotIn(text, logged)
            if "server_saw" in case:
                self.assertIn(case["server_saw"], server.received())
            if "server_never_saw" in case:
                self.assertNotIn(case["server_never_saw"], server.received())
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
            if server:
                server.stop()
            ws.cleanup()

    def run_live_step(self, step, log):
        """The row's step against the running game's development server (address and token
        read from the log); the game must still be ticking afterwards."""
        found = re.search(r"Development server: http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32})", read_text(log))
        self.assertIsNotNone(found, read_text(log)[-3000:])
        step(self, ServerClient(int(found.group(1)), found.group(2)))
        before = last_ticking(log)
        self.assertTrue(wait_for(lambda: last_ticking(log) > before, timeout=20), "the game stopped ticking")


def last_ticking(log):
    counts = re.findall(r"TICKING (\d+)", read_text(log))
    return int(counts[-1]) if counts else -1


if __name__ == "__main__":
    unittest.main()
