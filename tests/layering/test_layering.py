"""The host's modules include only modules below them; the checker catches a breach."""

import os
import tempfile
import unittest

from check_layers import violations

HOST = os.path.join(os.path.dirname(__file__), "..", "..", "host")


def tree(files):
    root = tempfile.mkdtemp(prefix="qzv-layers-")
    host = os.path.join(root, "host")
    for rel, text in files.items():
        path = os.path.join(host, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    return host


class Layering(unittest.TestCase):
    def test_the_host_keeps_its_layers(self):
        self.assertEqual(violations(os.path.abspath(HOST)), [])

    def test_the_checker_catches_each_kind_of_breach(self):
        cases = [
            ("core including render", {"core/a.cpp": '#include "render/b.h"\n', "render/b.h": ""}, "includes \"render/b.h\""),
            ("two modules on one floor", {"media/a.cpp": '#include "stream/b.h"\n', "stream/b.h": ""}, "from stream"),
            ("the VM below the script layer", {"render/a.cpp": "#include <mruby.h>\n"}, "<mruby.h>"),
            ("a folder with no floor", {"extra/a.cpp": ""}, "host/extra: a module with no floor"),
        ]
        for label, files, expected in cases:
            with self.subTest(label):
                found = violations(tree(files))
                self.assertEqual(len(found), 1, found)
                self.assertIn(expected, found[0])

    def test_lower_and_own_includes_pass(self):
        host = tree({"bindings/a.cpp": '#include "bindings/a.h"\n#include "core/log.h"\n#include <mruby.h>\n',
                     "bindings/a.h": "", "core/log.h": ""})
        self.assertEqual(violations(host), [])


if __name__ == "__main__":
    unittest.main()
