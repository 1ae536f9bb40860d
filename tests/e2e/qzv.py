"""Runs the real quartzvale executable on small game directories and reads back what
it printed, logged and wrote. Each run gets its own copy of the executable, because
the engine writes its logs next to itself during development."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from dataclasses import dataclass

BINARY = os.environ.get("QZV_BINARY", os.path.join(os.path.dirname(__file__), "..", "..", "build", "quartzvale"))
FIXTURES = os.environ.get("QZV_FIXTURES", os.path.join(os.path.dirname(__file__), "..", "fixtures"))
# How many times slower than a plain build the engine under test runs (a sanitized build
# draws a frame several times slower): tests that space scripted input by ticks, so that
# each lands in its own render frame, space it this much wider.
TIMING_SCALE = int(os.environ.get("QZV_TIMING_SCALE", "1"))


@dataclass
class Run:
    returncode: int
    stdout: str
    stderr: str
    install_dir: str
    game_dir: str

    def log_file(self, gameid="hello-SDL"):
        return self.log_file_at(os.path.join("logs", f"{gameid}.log"))

    def log_file_at(self, relative_path):
        return read_text(os.path.join(self.install_dir, relative_path))


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def write_files(root, files):
    for rel, content in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(path, mode) as f:
            f.write(content)


class Workspace:
    """A temporary installation directory holding a copy of the executable."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="qzv-e2e-")
        self.install_dir = os.path.join(self.root, "bin")
        os.makedirs(self.install_dir)
        self.binary = os.path.join(self.install_dir, "quartzvale")
        shutil.copy2(BINARY, self.binary)  # alone: the engine's own font and pictures are compiled in

    def add_game(self, files, name="game", fixture=None):
        game_dir = os.path.join(self.root, name)
        if fixture:
            shutil.copytree(os.path.join(FIXTURES, fixture), game_dir)
        os.makedirs(game_dir, exist_ok=True)
        write_files(game_dir, files)
        return game_dir

    def start(self, args, env=None):
        full_env = dict(os.environ)
        full_env.update(env or {})
        return subprocess.Popen([self.binary, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                cwd=self.root, env=full_env, text=True, errors="replace")

    def run(self, args, timeout=30, env=None, game_dir=""):
        proc = self.start(args, env)
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
            raise AssertionError(f"quartzvale did not end within {timeout} s\nstdout:\n{out}\nstderr:\n{err}")
        return Run(proc.returncode, out, err, self.install_dir, game_dir)

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def run_game(files, extra_args=(), fixture=None, timeout=30, env=None):
    """Runs a game given as {relative path: content}; returns the Run and the workspace."""
    ws = Workspace()
    game_dir = ws.add_game(files, fixture=fixture)
    result = ws.run([game_dir, *extra_args], timeout=timeout, env=env, game_dir=game_dir)
    return result, ws


def wait_for(predicate, timeout=20, interval=0.1):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(interval)
    return False


def terminate(proc, sig=signal.SIGTERM, timeout=20):
    proc.send_signal(sig)
    out, err = proc.communicate(timeout=timeout)
    return proc.returncode, out, err


class LoggedGame:
    """A game started with its output in a file that is read back while it runs. Lines
    the game logs as "[Game] MARKER <tick> name=value ..." read as {tick: {name: value}}."""

    def __init__(self, files, marker, fixture=None, env=None, args=()):
        self.ws = Workspace()
        self.marker = f"[Game] {marker} "
        self.game_dir = self.ws.add_game(files, fixture=fixture)
        self.out_path = os.path.join(self.ws.root, "stdout.txt")
        self.out = open(self.out_path, "w")
        self.proc = subprocess.Popen([self.ws.binary, self.game_dir, *args], stdout=self.out, stderr=subprocess.STDOUT,
                                     cwd=self.ws.root, env=dict(env or os.environ, QZV_TEST_HOOKS="1"))

    def text(self):
        return read_text(self.out_path)

    def ticks(self):
        """Every tick logged so far. The game may be writing while this reads: a last line
        without its line feed is not complete yet and is left for the next read."""
        seen = {}
        text = self.text()
        for line in text[:text.rfind("\n") + 1].splitlines():
            if self.marker in line:
                parts = line.split(self.marker, 1)[1].split(" ")
                seen[int(parts[0])] = dict(part.split("=", 1) for part in parts[1:] if "=" in part)
        return seen

    def last_tick(self):
        ticks = self.ticks()
        return max(ticks) if ticks else -1

    def wait_for_tick(self, tick, timeout=30):
        if not wait_for(lambda: self.last_tick() >= tick, timeout=timeout):
            raise AssertionError(f"the game did not reach tick {tick}:\n" + self.text()[-4000:])
        return self.ticks()

    def wait_for_text(self, text, timeout=30):
        if not wait_for(lambda: text in self.text(), timeout=timeout):
            raise AssertionError(f"never logged {text!r}:\n" + self.text()[-4000:])

    def stop(self):
        if self.out.closed:
            return
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()
        self.ws.cleanup()


class XServer:
    """A private Xvfb, so that input sent with xdotool reaches no one else's windows."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24",
                                      "-nolisten", "tcp"], pass_fds=(write_fd,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            self.display = ":" + f.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.display)

    def xdotool(self, *args):
        done = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True, timeout=30)
        if done.returncode != 0:
            raise AssertionError(f"xdotool {args} failed: {done.stderr}")
        return done.stdout.strip()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class ModuleXServer:
    """The private X server of one test module: `xserver = ModuleXServer()`, then
    `setUpModule = xserver.start` and `tearDownModule = xserver.stop`. The module is
    skipped where Xvfb or xdotool is missing."""

    def __init__(self):
        self.server = None

    def start(self):
        if not shutil.which("Xvfb") or not shutil.which("xdotool"):
            raise unittest.SkipTest("needs Xvfb and xdotool")
        self.server = XServer()

    def stop(self):
        if self.server:
            self.server.stop()
            self.server = None

    @property
    def env(self):
        return self.server.env

    def xdotool(self, *args):
        return self.server.xdotool(*args)
