"""Runs the real quartzvale executable on small game directories and reads back what
it printed, logged and wrote. Each run gets its own copy of the executable, because
the engine writes its logs next to itself during development."""

import os
import shutil
import signal
import subprocess
import tempfile
import time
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
        shutil.copy2(BINARY, self.binary)
        # The engine's files the build puts beside the executable: the fallback font that
        # games without a font.ttf use, and the controller configuration screen's picture.
        for asset in ("font.ttf", "quartzvale-controller.png"):
            path = os.path.join(os.path.dirname(BINARY), asset)
            if os.path.exists(path):
                shutil.copy2(path, os.path.join(self.install_dir, asset))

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
