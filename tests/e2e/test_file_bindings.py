"""FFI::File: scripts read through the mounted game, write below the game or base
directory, and never reach outside them: escaping paths and symlinks are refused
before the disk is touched, and whole-file writes replace files atomically."""

import os
import unittest

from qzv import Workspace
from script_cases import case_results, cases_game, ruby_str

GAME_FILES = {
    "data/hello.txt": "hi there",
    "data/nested/deep.txt": "deep",
    "data/bytes.bin": b"\x00\x01\xffA",
}


class FileBindings(unittest.TestCase):
    """One engine run over a game that holds a few files and a symlink pointing out of it."""

    @classmethod
    def setUpClass(cls):
        cls.ws = ws = Workspace()
        cls.outside = os.path.join(ws.root, "outside.txt")
        with open(cls.outside, "w") as f:
            f.write("secret")
        cls.game = ws.add_game(dict(GAME_FILES, **{"app/main.rb": ""}))
        os.symlink(cls.outside, os.path.join(cls.game, "link.txt"))
        os.symlink(cls.outside, os.path.join(ws.install_dir, "root_link.txt"))
        cls.hello_inode = os.stat(os.path.join(cls.game, "data/hello.txt")).st_ino
        cls.hello_mtime = int(os.stat(os.path.join(cls.game, "data/hello.txt")).st_mtime)

        cls.cases = cls.case_table()
        with open(os.path.join(cls.game, "app/main.rb"), "w") as f:
            f.write(cases_game([(label, expr) for label, expr, _ in cls.cases], before="    f = $zif.ffi_file"))
        cls.result = ws.run([cls.game], game_dir=cls.game)
        cls.results = case_results(cls.result.stdout)

    @classmethod
    def tearDownClass(cls):
        cls.ws.cleanup()

    @classmethod
    def case_table(cls):
        root = cls.ws.root
        outside = ruby_str(cls.outside)
        return [
            # Reading through the virtual file system.
            ("read_text", 'f.read("data/hello.txt")', '=> "hi there"'),
            ("read_binary", 'f.read("data/bytes.bin").bytes', "=> [0, 1, 255, 65]"),
            ("read_missing", 'f.read("data/none.txt")', "=> nil"),
            ("path_exists_file", 'f.path_exists("data/hello.txt")', "=> true"),
            ("path_exists_dir", 'f.path_exists("data/nested")', "=> true"),
            ("path_exists_missing", 'f.path_exists("data/none.txt")', "=> false"),
            ("mtime_file", 'f.mtime("data/hello.txt")', f"=> {cls.hello_mtime}"),
            ("mtime_missing", 'f.mtime("data/none.txt")', "=> -1"),
            ("stat_keys", 'f.stat("data/hello.txt").keys',
             "=> [:path, :file_size, :mod_time, :create_time, :access_time, :readonly, :file_type]"),
            ("stat_file", 'f.stat("data/hello.txt").values_at(:file_size, :mod_time, :readonly, :file_type)',
             f"=> [8, {cls.hello_mtime}, false, :regular]"),
            ("stat_keeps_path_object", 'p = "data"; f.stat(p)[:path].equal?(p)', "=> true"),
            ("stat_dir", 'f.stat("data/nested")[:file_type]', "=> :directory"),
            ("stat_missing", 'f.stat("data/none.txt")', "=> nil"),
            ("stat_non_string", "f.stat(42)", "!! TypeError: "),
            ("list_dir", 'f.list("data").sort', '=> ["bytes.bin", "hello.txt", "nested"]'),
            ("list_dir_trailing_slash", 'f.list("data/").sort', '=> ["bytes.bin", "hello.txt", "nested"]'),
            ("list_missing", 'f.list("data/none")', "=> []"),
            ("get_game_dir", "f.get_game_dir", f"=> {ruby_str(cls.game)}"),
            ("get_base_dir", "f.get_base_dir", f"=> {ruby_str(cls.ws.install_dir + '/')}"),

            # Writing real files below the game directory (write, append) or base directory (*_root).
            ("write_empty_into_new_dirs", 'f.write("made/sub/empty.txt", "")', "=> true"),
            ("write_replaces", 'f.write("data/hello.txt", "replaced")', "=> true"),
            ("write_then_read", 'f.write("made/round.txt", "abc") && f.read("made/round.txt")', '=> "abc"'),
            ("write_binary", 'f.write("made/bin.dat", "\\x00\\xff")', "=> true"),
            ("append_creates_then_appends", 'f.append("made/log.txt", "one") && f.append("made/log.txt", "two")', "=> true"),
            ("write_root", 'f.write_root("rooted/r.txt", "root")', "=> true"),
            ("append_root", 'f.append_root("rooted/r.txt", "+more")', "=> true"),
            ("write_over_directory", 'f.write("data/nested", "x")', "=> false"),
            ("write_wrong_arity", 'f.write("made/x.txt")', '!! ArgumentError: "wrong number of arguments (given 1, expected 2)"'),

            # Deleting through the write directory (the installation directory in development).
            ("delete_existing", 'f.write_root("doomed.txt", "x") && f.delete("doomed.txt")', "=> nil"),
            ("delete_missing", 'f.delete("none.txt")', '!! RuntimeError: "Error occurred in delete_file: PHYSFS_ERR_NOT_FOUND"'),
            ("delete_escaping", 'f.delete("../outside.txt")',
             '!! RuntimeError: "Error occurred in delete_file: PHYSFS_ERR_BAD_FILENAME"'),

            # Paths that would leave the roots, refused with the native's "nothing" answer.
            ("read_parent", 'f.read("../outside.txt")', "=> nil"),
            ("read_absolute", f"f.read({outside})", "=> nil"),
            ("read_system_absolute", 'f.read("/etc/passwd")', "=> nil"),
            ("read_backslash", 'f.read("data\\\\hello.txt")', "=> nil"),
            ("read_empty_component", 'f.read("data//hello.txt")', "=> nil"),
            ("read_inner_parent", 'f.read("data/../data/hello.txt")', "=> nil"),
            ("read_symlink", 'f.read("link.txt")', "=> nil"),
            ("read_nul", 'f.read("data/hello.txt\\0.png")', '!! ArgumentError: "string contains null byte"'),
            ("path_exists_parent", 'f.path_exists("../outside.txt")', "=> false"),
            ("mtime_parent", 'f.mtime("../outside.txt")', "=> -1"),
            ("stat_absolute", f"f.stat({outside})", "=> nil"),
            ("list_parent", 'f.list("..")', "=> []"),
            ("list_absolute", 'f.list("/")', "=> []"),
            ("write_parent", 'f.write("../escape.txt", "x")', "=> false"),
            ("write_absolute", f'f.write({ruby_str(os.path.join(root, "abs.txt"))}, "x")', "=> false"),
            ("write_backslash", 'f.write("made\\\\back.txt", "x")', "=> false"),
            ("write_empty_component", 'f.write("made//double.txt", "x")', "=> false"),
            ("write_empty_path", 'f.write("", "x")', "=> false"),
            ("write_trailing_slash", 'f.write("made/", "x")', "=> false"),
            ("write_nul", 'f.write("made/nul.txt\\0x", "x")', '!! ArgumentError: "string contains null byte"'),
            ("write_root_parent", 'f.write_root("../up.txt", "x")', "=> false"),
            ("append_parent", 'f.append("../escape.txt", "x")', "=> false"),
            ("append_root_absolute", f'f.append_root({ruby_str(os.path.join(root, "abs.txt"))}, "x")', "=> false"),
            ("write_symlink", 'f.write("link.txt", "pwned")', "=> false"),
            ("append_symlink", 'f.append("link.txt", "pwned")', "=> false"),
            ("write_root_symlink", 'f.write_root("root_link.txt", "pwned")', "=> false"),
        ]

    def game_file(self, rel):
        return os.path.join(self.game, rel)

    def read_bytes(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_engine_ran_every_case(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        self.assertEqual(sorted(self.results), sorted(label for label, _, _ in self.cases), self.result.stdout[-2000:])

    def test_each_native_answers_as_expected(self):
        for label, expr, expected in self.cases:
            with self.subTest(label=label, expr=expr):
                if expected.endswith(": "):
                    self.assertTrue(self.results.get(label, "").startswith(expected), self.results.get(label))
                else:
                    self.assertEqual(self.results.get(label), expected)

    def test_written_files_hold_exactly_the_data(self):
        cases = [
            (self.game_file("made/sub/empty.txt"), b""),
            (self.game_file("data/hello.txt"), b"replaced"),
            (self.game_file("made/round.txt"), b"abc"),
            (self.game_file("made/bin.dat"), b"\x00\xff"),
            (self.game_file("made/log.txt"), b"onetwo"),
            (os.path.join(self.ws.install_dir, "rooted/r.txt"), b"root+more"),
        ]
        for path, data in cases:
            with self.subTest(path=path):
                self.assertEqual(self.read_bytes(path), data)

    def test_whole_file_write_replaces_the_file_and_leaves_no_temporary_files(self):
        self.assertNotEqual(os.stat(self.game_file("data/hello.txt")).st_ino, self.hello_inode,
                            "the file was truncated in place instead of being replaced")
        leftovers = [os.path.join(d, n) for top in (self.ws.root,) for d, _, names in os.walk(top)
                     for n in names if n.endswith(".tmp")]
        self.assertEqual(leftovers, [])

    def test_refused_paths_leave_the_disk_untouched(self):
        root = self.ws.root
        for path in [os.path.join(root, "escape.txt"), os.path.join(root, "abs.txt"), os.path.join(root, "up.txt"),
                     self.game_file("made\\back.txt"), self.game_file("made/double.txt"),
                     os.path.join(self.ws.install_dir, "doomed.txt")]:
            with self.subTest(path=path):
                self.assertFalse(os.path.lexists(path))
        self.assertEqual(self.read_bytes(self.outside), b"secret")
        self.assertTrue(os.path.islink(self.game_file("link.txt")))
        self.assertTrue(os.path.islink(os.path.join(self.ws.install_dir, "root_link.txt")))
        self.assertEqual(os.path.isdir(self.game_file("data/nested")), True)


class DefaultGameInsideInstallation(unittest.TestCase):
    def test_game_files_are_written_read_and_deleted_under_the_same_name(self):
        ws = Workspace()
        try:
            game = os.path.join(ws.install_dir, "mygame")
            os.makedirs(os.path.join(game, "app"))
            with open(os.path.join(game, "app/main.rb"), "w") as f:
                f.write(cases_game([
                    ("write", 'f.write("notes.txt", "n")'),
                    ("read", 'f.read("notes.txt")'),
                    ("delete", 'f.delete("mygame/notes.txt")'),
                    ("exists_after_delete", 'f.path_exists("notes.txt")'),
                ], before="    f = $zif.ffi_file"))
            result = ws.run([])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(case_results(result.stdout),
                             {"write": "=> true", "read": '=> "n"', "delete": "=> nil", "exists_after_delete": "=> false"})
            self.assertFalse(os.path.exists(os.path.join(game, "notes.txt")))
        finally:
            ws.cleanup()


if __name__ == "__main__":
    unittest.main()
