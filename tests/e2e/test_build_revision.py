"""The header naming the build is written on every build from the checked-out commit,
"unknown" where there is no git (a source tarball), and left untouched when its text
would not change, so an unchanged commit rebuilds nothing."""

import os
import shutil
import subprocess
import tempfile
import unittest

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(REPO, "cmake", "git_revision.cmake")


def git(*args):
    return subprocess.run(["git", *args], cwd=REPO, capture_output=True, text=True, check=True).stdout.strip()


class BuildRevision(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="qzv-revision-")
        self.addCleanup(shutil.rmtree, self.root)
        # A copy of the one file the script reads besides git, as a tarball has it.
        self.tarball = os.path.join(self.root, "tarball")
        os.makedirs(os.path.join(self.tarball, "corvel"))
        shutil.copy2(os.path.join(REPO, "corvel", "runtime.rb"), os.path.join(self.tarball, "corvel"))

    def write_header(self, source_dir, output):
        subprocess.run(["cmake", f"-DSOURCE_DIR={source_dir}", f"-DOUTPUT={output}", "-P", SCRIPT],
                       check=True, capture_output=True)
        with open(output, encoding="utf-8") as f:
            return f.read()

    @unittest.skipUnless(shutil.which("cmake") and shutil.which("git") and os.path.isdir(os.path.join(REPO, ".git")),
                         "needs cmake and a git checkout")
    def test_the_header_names_the_checked_out_commit_or_unknown_and_changes_only_with_it(self):
        cases = [
            ("a git checkout", REPO, git("rev-parse", "--short", "HEAD"), git("rev-parse", "HEAD")),
            ("a tarball", self.tarball, "unknown", "0" * 40),
        ]
        for name, source_dir, short, full in cases:
            with self.subTest(name):
                output = os.path.join(self.root, name.replace(" ", "_"), "core", "git_revision.h")
                text = self.write_header(source_dir, output)
                self.assertIn(f'#define QZV_GIT_HASH "{short}"\n', text)
                self.assertIn(f'#define QZV_GIT_REVISION "{full}"', text)
                self.assertRegex(text, r'#define QZV_VERSION "\d+\.\d+"\n')
                os.utime(output, (1_000_000_000, 1_000_000_000))
                self.assertEqual(self.write_header(source_dir, output), text)
                self.assertEqual(os.stat(output).st_mtime, 1_000_000_000, "an unchanged header is not rewritten")
                with open(output, "w", encoding="utf-8") as f:
                    f.write(text.replace(short, "stale", 1))
                self.assertEqual(self.write_header(source_dir, output), text, "a stale header is brought up to date")


if __name__ == "__main__":
    unittest.main()
