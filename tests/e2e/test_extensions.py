"""Native extensions: the sample extension (samples/extension, built beside the
executable) loaded by a fixture game from its directory and from a zipped game, its
methods and the engine's type-check messages as scripts see them, nothing left in the
write directory, and a library planted in the per-user write directory never loaded."""

import os
import re
import shutil
import unittest
import zipfile

from qzv import BINARY, Workspace
from script_cases import case_results, cases_game, err, ok

SAMPLE = os.path.join(os.path.dirname(BINARY), "samples", "sample_extension.so")
SYSTEM_LIBRARY = "/lib/x86_64-linux-gnu/libz.so.1"  # a real library without the entry point

CASES = [
    ("loaded", '$zif.dlopen("native/sample_extension")', ok("true")),
    ("scale", "SampleExtension.scale(1.5, 2.0)", ok("3.0")),
    ("scale_wants_floats", "SampleExtension.scale(1, 2.0)", re.compile(r'^!! TypeError: ".*Integer.*Float')),
    ("pick", "[SampleExtension.pick(true, 1, 2), SampleExtension.pick(false, 1, 2), SampleExtension.pick(nil, 1, 2)]",
     ok("[1, 2, 2]")),
    ("pick_integer", "SampleExtension.pick(5, 1, 2)", err("TypeError", "wrong argument type Fixnum (expected true or false)")),
    ("pick_symbol", "SampleExtension.pick(:yes, 1, 2)", err("TypeError", "wrong argument type Symbol (expected true or false)")),
    ("pick_string", 'SampleExtension.pick("yes", 1, 2)', err("TypeError", "wrong argument type String (expected true or false)")),
    ("counter", "c = SampleExtension::Counter.new; [SampleExtension.bump(c), SampleExtension.bump(c)]", ok("[1, 2]")),
    ("counter_nil", "SampleExtension.bump(nil)",
     err("TypeError", "wrong argument type nil (expected SampleExtension::Counter)")),
    ("counter_other", "SampleExtension.bump(Object.new)",
     err("TypeError", "wrong argument type Object (expected SampleExtension::Counter)")),
    ("missing", '$zif.dlopen("native/none")', ok("false")),
    ("outside_the_game", '[$zif.dlopen("../native/sample_extension"), $zif.dlopen("/native/sample_extension")]',
     ok("[false, false]")),
    ("no_entry_point", '$zif.dlopen("native/plain")', ok("false")),
]


PLANTED_GAME = """
def tick(args)
  return unless args.tick_count == 0

  puts "PLANTED #{$zif.dlopen("native/planted")}"
  shadowed = $zif.dlopen("native/sample_extension")
  puts "SHADOWED #{shadowed} #{shadowed && SampleExtension.scale(1.5, 2.0)}"
  $zif.request_quit
end
"""


def library_files():
    with open(SAMPLE, "rb") as f:
        sample = f.read()
    with open(SYSTEM_LIBRARY, "rb") as f:
        plain = f.read()
    return {"native/sample_extension.so": sample, "native/plain.so": plain}


def leftovers(directory):
    """Shared objects or cache folders anywhere below directory."""
    found = []
    for root, dirs, files in os.walk(directory):
        found += [os.path.join(root, d) for d in dirs if d == "quartzvale-sharedobjs"]
        found += [os.path.join(root, f) for f in files if f.endswith(".so")]
    return found


@unittest.skipUnless(os.path.exists(SAMPLE), f"the sample extension is not built ({SAMPLE})")
class ExtensionsLoad(unittest.TestCase):
    def setUp(self):
        self.ws = Workspace()
        self.addCleanup(self.ws.cleanup)

    def test_fixture_game_loads_the_sample_in_place(self):
        game = self.ws.add_game(library_files(), fixture="extension_game")
        result = self.ws.run([game], timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        self.assertIn("SampleExtension is ready", result.stdout)
        self.assertIn("EXTENSION loaded=true scale=3.0", result.stdout)
        loaded_from = os.path.realpath(os.path.join(game, "native", "sample_extension.so"))
        self.assertEqual(re.findall(r"load_shared_object (\S+)", result.stdout), [loaded_from])
        self.assertEqual(leftovers(self.ws.install_dir), [])  # the write directory during development

    def test_extension_methods_and_type_checks(self):
        files = dict(library_files(), **{"app/main.rb": cases_game([(label, expr) for label, expr, _ in CASES])})
        result = self.ws.run([self.ws.add_game(files)], timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        answers = case_results(result.stdout)
        for label, expr, expected in CASES:
            with self.subTest(case=label, expr=expr):
                if isinstance(expected, re.Pattern):
                    self.assertRegex(answers.get(label) or "", expected)
                else:
                    self.assertEqual(answers.get(label), expected)
        self.assertIn("has no qzv_extension_init", result.stdout)

    def test_from_a_zipped_game_through_a_private_copy(self):
        source = self.ws.add_game(library_files(), name="unpacked", fixture="extension_game")
        archive = os.path.join(self.ws.root, "game.zip")
        with zipfile.ZipFile(archive, "w") as z:
            for root, _, files in os.walk(source):
                for name in files:
                    path = os.path.join(root, name)
                    z.write(path, os.path.relpath(path, source))
        shutil.rmtree(source)
        result = self.ws.run([archive], timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        self.assertIn("EXTENSION loaded=true scale=3.0", result.stdout)
        copy = re.search(r"load_shared_object (\S*/quartzvale-sharedobjs/obj-\d+-0-[0-9a-f]{16}\.so)", result.stdout)
        self.assertIsNotNone(copy, result.stdout[-3000:])
        self.assertTrue(copy.group(1).startswith(os.path.realpath(self.ws.install_dir) + "/"), copy.group(1))
        self.assertEqual(leftovers(self.ws.install_dir), [])

    def test_library_planted_in_the_write_directory_is_not_loaded(self):
        files = library_files()
        # A production build logs warnings and what the game puts, not info lines.
        files["app/main.rb"] = PLANTED_GAME
        files["metadata/game_metadata.txt"] = "devtitle=QZV\ngameid=extgame\ngametitle=Ext Game\nversion=1\n"
        files["metadata/cvars.txt"] = "log.stdout=true\n"
        files["metadata/QUARTZVALE_PRODUCTION_BUILD"] = ""
        game = self.ws.add_game(files)
        data_home = os.path.join(self.ws.root, "xdg")
        planted = os.path.join(data_home, "Ext Game", "native")
        os.makedirs(planted)
        shutil.copy(SAMPLE, os.path.join(planted, "planted.so"))
        # Were this one loaded instead of the game's own, it would have no entry point.
        shutil.copy(SYSTEM_LIBRARY, os.path.join(planted, "sample_extension.so"))
        result = self.ws.run([game], env={"XDG_DATA_HOME": data_home}, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        self.assertIn("PLANTED false", result.stdout)
        self.assertIn("Not loading native/planted.so from the write directory", result.stdout)
        self.assertIn("SHADOWED true 3.0", result.stdout)
        self.assertNotIn("has no qzv_extension_init", result.stdout)

if __name__ == "__main__":
    unittest.main()
