"""Standard Ruby keeps working inside the engine. mruby 3.1.0's own test files run
under plain `mruby` and inside the engine (`--eval FILE --no-tick` on a game that does
nothing; SDL's dummy video driver, so no display is needed), and every assertion that
passes under plain mruby must pass in the engine too, except those in ALLOWED.

From tests/compat: QZV_BINARY=../../build/quartzvale python3 -m unittest -v test_compat_mruby
`python3 test_compat_mruby.py [test files]` prints every difference instead.
QZV_MRUBY_TESTS names the directory of mruby's test files."""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from qzv import Workspace  # noqa: E402

SUITE = os.environ.get("QZV_MRUBY_TESTS", os.path.join(HERE, "mruby-3.1.0-tests"))
MRUBY = os.environ.get("QZV_MRUBY", shutil.which("mruby") or "mruby")
WORKERS = 2

# Left out: they need files, sockets and the test driver's C helpers, and the engine
# takes File and IO out of the VM on purpose (games use its confined file access).
SKIPPED = ("mrbgems/mruby-io/", "mrbgems/mruby-socket/")

# (file, assertion) => what still goes wrong in the engine: the failing parts of the
# assertion ("Assertion[1]") or the exception raised ("Class: message").
ALLOWED = {
    # The engine removes Kernel#` (and File, IO, open, system), which would reach
    # outside its confined file access; the test aliases Kernel#`.
    ("test/t/syntax.rb", "External command execution."): "NameError: undefined method '`' for class Kernel",
    # Game files and ticks run inside a call from C (the host's protected call), and
    # mruby cannot transfer to a fiber across a C frame.
    ("mrbgems/mruby-fiber/test/fiber.rb", "Fiber#transfer"): "FiberError: can't cross C function boundary",
    ("mrbgems/mruby-fiber/test/fiber.rb", "Transfer to self."): "FiberError: can't cross C function boundary",
    ("mrbgems/mruby-fiber/test/fiber.rb", "Resume transferred fiber"): "FiberError: can't cross C function boundary",
    ("mrbgems/mruby-fiber/test/fiber.rb", "Break nested fiber with root fiber transfer"):
        "FiberError: can't cross C function boundary",
    ("mrbgems/mruby-fiber/test/fiber.rb", "CRuby Fiber#transfer test."): "FiberError: can't cross C function boundary",
    # The library's Array#product without arguments pairs the list with itself; only
    # that first check differs, the other forms must pass.
    ("mrbgems/mruby-array-ext/test/array.rb", "Array#product"): "Assertion[1]",
}

LINE = re.compile(r"@@compat (OK|FAIL|SKIP|WARN) (\".*\")$", re.M)
WHY = re.compile(r"@@compat-why (\".*\")$", re.M)


def suite_files():
    found = glob.glob("test/t/*.rb", root_dir=SUITE) + glob.glob("mrbgems/*/test/*.rb", root_dir=SUITE)
    return sorted(f for f in found if not f.startswith(SKIPPED))


def harness():
    """mruby's assertion harness with the stand-ins before it and the recorder after."""
    text = b""
    for path in (os.path.join(HERE, "prelude.rb"), os.path.join(SUITE, "test", "assert.rb"),
                 os.path.join(HERE, "recorder.rb")):
        with open(path, "rb") as f:
            text += f.read() + b"\n"
    return text


def file_text(test_file):
    """The test file as it is (its lines keep their numbers), then the end mark."""
    with open(os.path.join(SUITE, test_file), "rb") as f:
        return f.read() + b"\ncompat_finish\n"


def ruby_string(literal):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), literal[1:-1])


def results(output):
    """{assertion name: (status, what failed)} and whether the file ran to its end."""
    statuses = LINE.findall(output)
    whys = iter(WHY.findall(output))
    found = {ruby_string(name): (status, signature(next(whys, '""')) if status == "FAIL" else "")
             for status, name in statuses}
    return found, "@@compat-end" in output


def signature(why):
    """What failed, without values, addresses or backtraces."""
    text = ruby_string(why)
    if text.startswith("Fail: "):
        return ", ".join(re.findall(r"^ - (Assertion\[[\d-]+\])", text, re.M))
    first = text.split("\n", 1)[0]
    return f"{first.split(': ', 1)[0]}: {first.split(' => ', 1)[-1]}"


def run_plain(test_file, scratch):
    path = os.path.join(scratch, test_file)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(file_text(test_file))
    proc = subprocess.run([MRUBY, "-r", "harness.rb", test_file], cwd=scratch, capture_output=True,
                          text=True, errors="replace", timeout=60)
    return proc.stdout


def run_engine(test_file, workspace):
    # The engine loads the game's main file first, then the --eval file.
    files = {"app/main.rb": harness() + b"def tick(args)\nend\n", test_file: file_text(test_file)}
    game = workspace.add_game(files, name=test_file.replace("/", "_")[:-3])
    run = workspace.run([game, "--eval", test_file, "--no-tick"], timeout=60, env={"SDL_VIDEODRIVER": "dummy"})
    return run.stdout + run.stderr


def compare(files):
    """Per file: whether plain mruby ran it to its end, and every assertion that passes
    there but not in the engine as (assertion, engine status, what failed)."""
    workspace = Workspace()
    scratch = tempfile.mkdtemp(prefix="qzv-compat-")
    with open(os.path.join(scratch, "harness.rb"), "wb") as f:
        f.write(harness())

    def one(test_file):
        plain, plain_done = results(run_plain(test_file, scratch))
        engine_output = run_engine(test_file, workspace)
        engine, engine_done = results(engine_output)
        differences = [(name, *engine.get(name, ("MISSING", "MISSING")))
                       for name, (status, _) in plain.items() if status == "OK" and engine.get(name, ("",))[0] != "OK"]
        if plain_done and not engine_done:
            differences.append(("(the rest of the file)", "ABORTED", engine_output[-1500:]))
        return test_file, plain_done, differences

    try:
        with ThreadPoolExecutor(max_workers=WORKERS) as pool:
            return list(pool.map(one, files))
    finally:
        workspace.cleanup()
        shutil.rmtree(scratch, ignore_errors=True)


class CompatMruby(unittest.TestCase):
    def test_what_passes_under_plain_mruby_passes_in_the_engine(self):
        self.assertTrue(os.path.isfile(os.path.join(SUITE, "test", "assert.rb")),
                        f"mruby's test files are not at {SUITE} (set QZV_MRUBY_TESTS)")
        compared = compare(suite_files())
        with self.subTest("plain mruby runs every core test file to its end (the harness works)"):
            self.assertEqual([f for f, done, _ in compared if f.startswith("test/t/") and not done], [])
        differences = {(f, name): (status, what) for f, _, found in compared for name, status, what in found}
        unexpected = [f"{f}: {name}: passes under plain mruby, {status} in the engine: {what}"
                      for (f, name), (status, what) in sorted(differences.items()) if ALLOWED.get((f, name)) != what]
        self.assertEqual(unexpected, [], "\n".join(unexpected))
        stale = [key for key in ALLOWED if key not in differences]
        self.assertEqual(stale, [], "these allowed differences are gone: take them out of ALLOWED")


if __name__ == "__main__":
    for test_file, _, found in compare(sys.argv[1:] or suite_files()):
        for name, status, what in found:
            print(f"{test_file}: {name}: {status}: {what}")
