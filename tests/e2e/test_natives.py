"""The small natives of FFI::MRB, FFI::Compiler, FFI::Misc, FFI::CPtr and Array#value,
as a game sees them."""

import os
import re
import shutil
import signal
import subprocess
import unittest
import uuid

from qzv import Workspace, read_text, run_game, terminate, wait_for
from script_cases import case_results, cases_game


def run_cases(cases, before="", after="", **kwargs):
    """cases: (label, expression, expected) rows; returns {label: (expected, actual)} and the run."""
    result, ws = run_game({"app/main.rb": cases_game([(l, e) for l, e, _ in cases], before, after)}, **kwargs)
    try:
        actual = case_results(result.stdout)
        return {label: (expected, actual.get(label)) for label, _, expected in cases}, result
    finally:
        ws.cleanup()


class ScriptNatives(unittest.TestCase):
    CASES = [
        # MRB#parse checks syntax only.
        ("parse_ok", '$zif.ffi_mrb.parse("a = 1")', '=> "Syntax OK"'),
        ("parse_empty", '$zif.ffi_mrb.parse("")', '=> "Syntax OK"'),
        ("parse_does_not_run", '$zif.ffi_mrb.parse("$parsed_ran = true"); $parsed_ran', "=> nil"),
        # The parser's own wording is not ours to pin; where and how errors are reported is.
        ("parse_incomplete_first_line", '$zif.ffi_mrb.parse("a = (1 +")', re.compile(r'=> "line 1:8: syntax error[^"]*\\n"$')),
        ("parse_error_on_later_line", '$zif.ffi_mrb.parse("x = 1\\ny = [\\n")', re.compile(r'=> "line 3:0: [^"]+\\n"$')),
        ("parse_every_error_in_order", '$zif.ffi_mrb.parse("def f(a, a); end\\nfoo(")',
         re.compile(r'=> "line 1:11: duplicated argument name\\nline 2:4: [^"]+\\n"$')),
        ("parse_non_string", "$zif.ffi_mrb.parse(5)", '!! TypeError: "Integer cannot be converted to String"'),

        # MRB#eval runs at top level and lets exceptions through.
        ("eval_runs", '$zif.ffi_mrb.eval("$evaluated = 6 * 7")', "=> nil"),
        ("eval_effect", "$evaluated", "=> 42"),
        ("eval_defines_top_level_method", '$zif.ffi_mrb.eval("def from_eval; :defined; end"); from_eval', "=> :defined"),
        ("eval_raise_propagates", '$zif.ffi_mrb.eval("raise ArgumentError, \'from eval\'")', '!! ArgumentError: "from eval"'),
        ("eval_syntax_error_propagates", '$zif.ffi_mrb.eval("x = (")', '!! SyntaxError: "syntax error"'),
        ("eval_non_string", "$zif.ffi_mrb.eval(nil)", '!! TypeError: "nil cannot be converted to String"'),

        # Compiler#dump_codegen lists bytecode without running the code.
        ("dump_codegen", 'FFI::Compiler.new.dump_codegen("$dumped = :ran")', "=> nil"),
        ("dump_codegen_did_not_run", "$dumped", "=> nil"),

        # Array#value counts from the end for negative indexes and is nil outside.
        ("value_last", "[1, 2, 3].value(-1)", "=> 3"),
        ("value_first", "[1, 2, 3].value(0)", "=> 1"),
        ("value_past_end", "[1, 2, 3].value(3)", "=> nil"),
        ("value_before_start", "[1, 2, 3].value(-4)", "=> nil"),
        ("value_float_index", "[1, 2, 3].value(1.9)", "=> 2"),
        ("value_empty", "[].value(0)", "=> nil"),

        # FFI::Misc device queries and FFI::CPtr construction.
        ("device_size", "$zif.ffi_misc.device_size", "=> []"),
        ("device_size_first_two", "w, h = $zif.ffi_misc.device_size; [w, h]", "=> [nil, nil]"),
        ("device_size_arity", "$zif.ffi_misc.device_size(1)", '!! ArgumentError: "wrong number of arguments (given 1, expected 0)"'),
        ("cptr_new", "FFI::CPtr.new.class", "=> FFI::CPtr"),
        ("cptr_arity", "FFI::CPtr.new(1)", '!! ArgumentError: "wrong number of arguments (given 1, expected 0)"'),
    ]

    @classmethod
    def setUpClass(cls):
        cls.answers, cls.result = run_cases(cls.CASES)

    def test_engine_exits_cleanly(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)

    def test_each_native_answers_as_expected(self):
        for label, (expected, actual) in self.answers.items():
            with self.subTest(label=label):
                if isinstance(expected, re.Pattern):
                    self.assertRegex(actual or "", expected)
                else:
                    self.assertEqual(actual, expected)

    def test_dump_codegen_prints_the_bytecode_listing(self):
        self.assertRegex(self.result.stdout, r"irep 0x[0-9a-f]+ nregs=\d+")
        self.assertRegex(self.result.stdout, r"SETGV\s+\$dumped")


def host_ipv4_addresses():
    out = subprocess.run(["ip", "-o", "-4", "addr"], capture_output=True, text=True).stdout
    return [a for a in re.findall(r"inet (\d+\.\d+\.\d+\.\d+)/", out) if not a.startswith("127.")]


class LocalAddress(unittest.TestCase):
    GAME = cases_game([("ip", "$zif.ffi_misc.get_local_ip_address")])

    def test_answers_a_non_loopback_ipv4_address_of_this_host(self):
        addresses = host_ipv4_addresses()
        if not addresses:
            self.skipTest("this host has no IPv4 address besides loopback")
        result, ws = run_game({"app/main.rb": self.GAME})
        try:
            answer = case_results(result.stdout).get("ip", "")
            self.assertIn(answer[4:-1], addresses, answer)
        finally:
            ws.cleanup()

    def test_is_nil_when_only_loopback_exists(self):
        if not shutil.which("unshare") or subprocess.run(["unshare", "-rn", "true"]).returncode != 0:
            self.skipTest("no unprivileged network namespaces here")
        ws = Workspace()
        try:
            game = ws.add_game({"app/main.rb": self.GAME})
            # A fresh network namespace has only "lo"; SDL's dummy video needs no X connection.
            proc = subprocess.run(["unshare", "-rn", ws.binary, game], capture_output=True, text=True, timeout=30,
                                  cwd=ws.root, env=dict(os.environ, SDL_VIDEODRIVER="dummy"))
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertEqual(case_results(proc.stdout).get("ip"), "=> nil")
        finally:
            ws.cleanup()


CLIPBOARD_OWNER = """
import sys, tkinter
root = tkinter.Tk()
root.withdraw()
root.clipboard_clear()
root.clipboard_append(sys.argv[1])
root.update()
print("owning", flush=True)
root.mainloop()
"""


class WindowSystem(unittest.TestCase):
    """Clipboard and window title on a private X server, so no one else's clipboard interferes."""

    @classmethod
    def setUpClass(cls):
        if not shutil.which("Xvfb") or not shutil.which("xdotool"):
            raise unittest.SkipTest("needs Xvfb and xdotool")
        read_fd, write_fd = os.pipe()
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                    pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            cls.display = ":" + f.readline().strip()
        cls.env = {"DISPLAY": cls.display}

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.terminate()
        cls.xvfb.wait(timeout=10)

    def test_clipboard_text_is_read_and_empty_clipboard_reads_as_empty_string(self):
        game = {"app/main.rb": cases_game([("clip", "$zif.ffi_misc.getclipboard.bytes")])}
        result, ws = run_game(game, env=self.env)
        ws.cleanup()
        self.assertEqual(case_results(result.stdout).get("clip"), "=> []")

        text = "h\u00e9llo clip"
        owner = subprocess.Popen(["python3", "-c", CLIPBOARD_OWNER, text], stdout=subprocess.PIPE,
                                 text=True, env=dict(os.environ, **self.env))
        try:
            self.assertEqual(owner.stdout.readline().strip(), "owning")
            result, ws = run_game(game, env=self.env)
            ws.cleanup()
            self.assertEqual(case_results(result.stdout).get("clip"), f"=> {list(text.encode())}")
        finally:
            owner.kill()
            owner.wait()
            owner.stdout.close()

    def test_window_title_changes_while_the_game_runs(self):
        title = f"QZV title {uuid.uuid4().hex[:8]}"
        ws = Workspace()
        try:
            game = ws.add_game({"app/main.rb": f"""
def tick(args)
  if args.tick_count == 0
    $zif.ffi_misc.set_window_title({title!r})
    ZIF::Log.info("title requested")
  end
end
"""})
            proc = ws.start([game], env=self.env)
            log_path = os.path.join(ws.install_dir, "logs", "hello-SDL.log")
            self.assertTrue(wait_for(lambda: os.path.exists(log_path) and "title requested" in read_text(log_path)))
            found = wait_for(lambda: subprocess.run(["xdotool", "search", "--name", title], capture_output=True,
                                                    env=dict(os.environ, **self.env)).returncode == 0, timeout=10)
            code, out, err = terminate(proc, signal.SIGTERM)
            self.assertTrue(found, f"no window titled {title!r}")
            self.assertEqual(code, 0, err)
        finally:
            ws.cleanup()


if __name__ == "__main__":
    unittest.main()
