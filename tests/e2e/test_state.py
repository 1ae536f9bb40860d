"""Game state: open entities and nil punning, strict entities, and saving and loading
args.state. Loading never runs code found in a saved file, and a save that would not
load back is reported as a failure instead of being written."""

import ast
import glob
import os
import unittest

from qzv import read_text, run_game

# Helpers every game below starts with: `check` logs one named result for the test to
# read back, `attempt` turns an exception into text so that one tick can try many things.
HELPERS = """
def check(name, value)
  ZIF::Log.info("CHECK #{name}=#{value.inspect}")
end

def attempt
  yield
rescue Exception => e
  "#{e.class}: #{e.message}"
end
"""


def checks(stdout):
    """The game's CHECK lines as {name: value text}."""
    found = {}
    for line in stdout.splitlines():
        if "CHECK " in line:
            name, value = line.split("CHECK ", 1)[1].split("=", 1)
            found[name] = value
    return found


def text_of(value_text):
    """The string a CHECK line shows as a Ruby string literal (which escapes "#" before
    "{" and writes bytes above 127 as \\x escapes)."""
    raw = ast.literal_eval(value_text.replace("\\#", "#"))
    return raw.encode("latin-1").decode("utf-8")


class OpenEntitiesAndNilPunning(unittest.TestCase):
    GAME = HELPERS + """
def tick(args)
  s = args.state
  s.score ||= 10
  s.score ||= 99
  s.reads ||= []
  s.reads << attempt { s.enemy.hp.inspect }
  if args.tick_count == 0
    s.player.x = 5
    check "player", [s.player.class, s.player.entity_name, s.player.x]
    check "index_with_symbol", [s.items[:a], s.items.class]
    check "index_with_number", attempt { s.boxes[0] }
    check "boxes_after_index", s.boxes
    check "chain_read", s.a.b.c
    s.a.b.c = 1
    check "chain_write", [s.a.class, s.a.b.class, s.a.b.c]
    check "own_writer_after_read", (s.hero.hp ||= 3)
    check "own_writer_value", s.hero.hp
    held = s.nothing
    s.cleared = nil
    check "call_after_nil_write", attempt { held.size }
    check "plain_nil", attempt { nil.size }
    check "arithmetic_on_unset", s.counter.ticks + 1
    check "entity_arithmetic", attempt { s + 1 }
    check "entity_predicate", attempt { s.alive? }
    mob = s.new_entity(:mob, { hp: 3 }) { |m| m.speed = 2 }
    check "new_entity", [mob.entity_type, mob.hp, mob.speed, mob.new?, mob.created_at_elapsed]
    check "attribute_names", mob.attributes.keys.sort
    check "entity_equals_its_id", [mob == mob.entity_id, mob == mob.entity_id + 1]
    grid = s.new_entity(:grid)
    grid[0] = :corner
    2.times { grid.as_hash }
    check "indexed_entity", [grid[0], grid.__contains_array_indexers__]
    tagged = s.with_meta([1], :tag)
    check "metadata", [s.meta(tagged), s.meta([1]), attempt { s.meta!([2]) }.lines.first]
    box = s.new_entity_strict(:box, { w: 1 }) { |b| b.h = 2 }
    check "strict_declared", [box.w, box.h, box[:w], box.is_a?(ZIF::StrictEntity), box.is_a?(:box)]
    check "strict_write_undeclared", attempt { box.depth = 3 }
    check "strict_read_undeclared", attempt { box.depth }
    check "strict_index_undeclared", attempt { box[:depth] = 1 }
    check "strict_same_type_again", s.new_entity_strict(:box, { w: 5 }).w
    check "strict_type_is_fixed", attempt { s.new_entity_strict(:box, { depth: 1 }) }
  end
  if args.tick_count == 6
    check "score", s.score
    check "enemy_reads", s.reads
    check "enemy", s.enemy
    $zif.request_quit
  end
end
"""

    @classmethod
    def setUpClass(cls):
        cls.result, ws = run_game({"app/main.rb": cls.GAME})
        ws.cleanup()
        cls.checks = checks(cls.result.stdout)

    def test_game_ran_to_the_end(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        self.assertIn("score", self.checks, self.result.stdout[-3000:])

    def test_values(self):
        cases = [
            ("score", "10"),  # set by the first ||= and kept
            ("player", "[ZIF::OpenEntity, :player, 5]"),  # a write through an unset attribute creates it
            ("boxes_after_index", "nil"),
            ("chain_read", "nil"),
            ("chain_write", "[ZIF::OpenEntity, ZIF::OpenEntity, 1]"),
            ("own_writer_after_read", "3"),
            ("own_writer_value", "3"),
            ("arithmetic_on_unset", "nil"),
            ("new_entity", "[:mob, 3, 2, true, 0]"),
            ("attribute_names", "[:entity_keys_by_ref, :hp, :speed]"),
            ("entity_equals_its_id", "[true, false]"),
            ("indexed_entity", "[:corner, true]"),
            ("metadata", '[:tag, nil, "RuntimeError: * ERROR:\\n"]'),
            ("strict_declared", "[1, 2, 1, true, true]"),
            ("strict_same_type_again", "5"),
            ("enemy", "nil"),  # reads never create the entity
        ]
        for name, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(self.checks.get(name), expected)

    def test_as_hash_of_an_entity_with_array_indexers_advises_once(self):
        self.assertEqual(self.result.stdout.count("This dynamic entity contains array indexers."), 1)

    def test_indexing_an_unset_attribute(self):
        self.assertEqual(self.checks.get("index_with_symbol"), "[nil, ZIF::OpenEntity]")
        self.assertTrue(text_of(self.checks["index_with_number"]).startswith("NoMethodError"))
        self.assertIn("* ERROR: Ambiguous indexor invocation.", self.result.stdout)
        self.assertIn("args.state.boxes ||= []", self.result.stdout)

    def test_errors_that_stay_errors(self):
        cases = [
            ("call_after_nil_write", "NoMethodError"),  # writing nil ends the punning
            ("plain_nil", "NoMethodError"),  # nil that did not come from an entity
            ("entity_arithmetic", "NoMethodError"),
            ("entity_predicate", "NoMethodError"),
        ]
        for name, error in cases:
            with self.subTest(name=name):
                self.assertTrue(text_of(self.checks[name]).startswith(error), self.checks[name])

    def test_repeated_reads_through_an_unset_attribute_warn_then_raise(self):
        reads = ast.literal_eval(self.checks["enemy_reads"])
        self.assertEqual(reads[:5], ["nil"] * 5)
        self.assertEqual(len(reads), 7)
        for failure in reads[5:]:
            self.assertTrue(failure.startswith("RuntimeError: * ERROR:\nThe method hp was invoked on enemy"), failure)
            self.assertIn("has reached it's\ninvocation limit", failure)
        self.assertEqual(self.result.stdout.count("* WARNING: Method invocation on a nil value detected."), 1)
        self.assertIn("The method hp with args [] was invoked on enemy within args.state", self.result.stdout)

    def test_strict_entity_rejects_undeclared_attributes(self):
        for name in ("strict_write_undeclared", "strict_read_undeclared", "strict_index_undeclared",
                     "strict_type_is_fixed"):
            with self.subTest(name=name):
                message = text_of(self.checks[name])
                self.assertTrue(message.startswith(
                    "RuntimeError: * ERROR:\nThe *strict* entity with name :box doesn't have the property depth."),
                    message)
                self.assertIn("args.state.new_entity_strict(:box) do ... end.", message)


class StateNamesAreNames(unittest.TestCase):
    """Any name an attribute is given reads back as its value, whatever Object answers
    under that name; the entity's own methods and Ruby's object protocol stay methods."""

    NAMES = ["log", "print", "p", "puts", "format", "raise", "test", "display", "sleep", "select", "load", "open"]
    HOLDERS = [("state", "args.state"), ("entity", "args.state.player"), ("new_entity", "mob")]

    def test_names_from_the_table_read_back_on_state_entities_and_new_entities(self):
        fresh = ", ".join(f"fresh.{name}" for name in self.NAMES)
        lines = ["mob = args.state.new_entity(:mob)", "fresh = args.state.new_entity(:fresh)",
                 f'check "unset", [{fresh}]']
        for label, holder in self.HOLDERS:
            lines += [f"{holder}.{name} = {index}" for index, name in enumerate(self.NAMES)]
            lines.append(f'check "{label}", [' + ", ".join(f"{holder}.{name}" for name in self.NAMES) + "]")
        body = "\n    ".join(lines)
        game = HELPERS + f"""
def tick(args)
  if args.tick_count == 0
    {body}
    s = args.state
    check "index", [s[:log], s.player[:format]]
    check "ruby_answers", [s.class, s.object_id == s.__id__, mob.class, mob.object_id == mob.__id__]
    check "with_arguments", [s.format("%03d", 7), attempt {{ s.raise("raised") }}]
    check "own_methods", [mob.new?, mob.as_hash[:log], s.player.attributes[:puts], mob.to_s.include?("format")]
    check "own_method_as_name", attempt {{ mob.to_s = 1 }}
    box = s.new_entity_strict(:box, {{ log: 1, raise: 2 }})
    check "strict", [box.log, box.raise, box[:raise], attempt {{ box.depth }}.lines.first]
    $zif.request_quit
  end
end
"""
        result, ws = run_game({"app/main.rb": game})
        self.addCleanup(ws.cleanup)
        found = checks(result.stdout)
        values = "[" + ", ".join(str(index) for index in range(len(self.NAMES))) + "]"
        cases = [
            ("unset", "[" + ", ".join(["nil"] * len(self.NAMES)) + "]"),
            *[(label, values) for label, _ in self.HOLDERS],
            ("index", "[0, 4]"),
            ("ruby_answers", "[ZIF::OpenEntity, true, ZIF::OpenEntity, true]"),
            ("with_arguments", '["007", "RuntimeError: raised"]'),
            ("own_methods", "[true, 0, 3, true]"),
            ("own_method_as_name", '"RuntimeError: * ERROR: ~to_s~ cannot name an attribute: every entity answers '
                                   "~to_s~ itself, so ~entity.to_s~ would never read the value back.\\nPick another "
                                   'name, or write and read it with ~entity[:to_s]~.\\n"'),
            ("strict", '[1, 2, 2, "RuntimeError: * ERROR:\\n"]'),
        ]
        for name, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(found.get(name), expected, result.stdout[-3000:])


class SaveAndLoad(unittest.TestCase):
    GAME = HELPERS + """
def tick(args)
  s = args.state
  if args.tick_count == 2 && !$loaded
    shared = [1, 2, 3]
    s.list_a = shared
    s.list_b = shared
    hero = s.new_entity(:hero, { hp: 7 })
    s.hero = hero
    s.party = [hero, s.new_entity(:mage, { mp: 3 })]
    s.world.leader = hero
    hero.home = s.world
    $text = "quote \\" backslash \\\\ line\\nbreak \\#{not code} tab\\t \\u00e9 \\x01"
    s.text = $text.dup
    s.sym = :"odd symbol"
    s.ratio = 0.1 + 0.2
    s.numbers = [2**40, -5, 0, -0.5, 1.0e-7, 6.02e23]
    s.mixed = { true => false, nil => [nil], "key" => :value, 3 => 4.5, [1] => {} }
    s.crate = s.new_entity_strict(:crate, { w: 3, h: 4 })
    s.crate_again = s.crate
    $saved_ids = [s.entity_id, hero.entity_id]
    check "save", $zif.save_state
  end
  if args.tick_count == 4 && !$loaded
    $loaded = true
    s.list_a = :changed
    s.hero = nil
    s.text = "changed"
    loaded = $zif.load_state
    s = args.state
    check "load_replaces_state", [loaded.equal?(s), $state.equal?(s)]
    check "tick_count", [args.tick_count, Kernel.tick_count]
    check "shared_list", [s.list_a, s.list_a.equal?(s.list_b)]
    check "shared_entity", [s.hero.hp, s.hero.equal?(s.party[0]), s.world.leader.equal?(s.hero), s.hero.home.equal?(s.world)]
    check "fresh_ids", [s.entity_id == $saved_ids[0], s.hero.entity_id == $saved_ids[1]]
    check "text", s.text == $text
    check "values", [s.sym, s.numbers[0, 3], s.mixed, s.party[1].mp]
    check "floats_close", [(s.ratio - 0.3).abs < 1e-12, (s.numbers[3] + 0.5).abs < 1e-12,
                           (s.numbers[4] / 1.0e-7 - 1).abs < 1e-12, (s.numbers[5] / 6.02e23 - 1).abs < 1e-12]
    check "strict", [s.crate.is_a?(ZIF::StrictEntity), s.crate.w, s.crate.h, s.crate.equal?(s.crate_again)]
    check "strict_stays_strict", attempt { s.crate.depth = 1 }
    literal = $zif.deserialize_state("{score: 3, player: {entity_id: 9, x: 1}, 'label': [:a]}")
    check "literal_text", [literal.class, literal.score, literal.player.class, literal.player.x, literal.label]
    check "missing_file", $zif.deserialize_state("no_such_save.txt")
    check "large_state", $zif.serialize_state({ blob: "x" * 25_000 }).length > 20_000
    $zif.request_quit
  end
end
"""

    def test_round_trip_keeps_values_and_shared_references(self):
        result, ws = run_game({"app/main.rb": self.GAME})
        try:
            self.assertEqual(result.returncode, 0, result.stderr)
            found = checks(result.stdout)
            cases = [
                ("save", "true"),
                ("load_replaces_state", "[true, true]"),
                ("tick_count", "[2, 2]"),  # the saved tick comes back with the state
                ("shared_list", "[[1, 2, 3], true]"),
                ("shared_entity", "[7, true, true, true]"),
                ("fresh_ids", "[false, false]"),
                ("values", '[:"odd symbol", [1099511627776, -5, 0], '
                           '{true=>false, nil=>[nil], "key"=>:value, 3=>4.5, [1]=>{}}, 3]'),
                ("floats_close", "[true, true, true, true]"),
                ("strict", "[true, 3, 4, true]"),
                ("literal_text", "[ZIF::OpenEntity, 3, ZIF::OpenEntity, 1, [:a]]"),
                ("missing_file", "nil"),
                ("text", "true"),
                ("large_state", "true"),
            ]
            for name, expected in cases:
                with self.subTest(name=name):
                    self.assertEqual(found.get(name), expected, result.stdout[-3000:])
            self.assertIn("doesn't have the property depth", text_of(found["strict_stays_strict"]))
            self.assertIn("* WARNING:\nThe serialization result of zif.serialize_state was larger than 20,000 characters.",
                          result.stdout)

            saved = read_text(os.path.join(ws.root, "game", "game_state.txt"))
            stamped = glob.glob(os.path.join(ws.root, "game", "game_state_*.txt"))
            self.assertEqual(len(stamped), 1)
            self.assertEqual(read_text(stamped[0]), saved)
            self.assertTrue(saved.startswith("{:entity_id=>"), saved[:200])
            self.assertIn(":entity_ref=>", saved)
            self.assertIn(f"State with length of {len(saved)} saved to file game_state.txt.", result.stdout)
        finally:
            ws.cleanup()


class LoadingNeverRunsCode(unittest.TestCase):
    PAYLOADS = [
        '{:a=>ZIF::Log.info("PAYLOAD RAN")}',
        '{:a=>1}.tap { ZIF::Log.info("PAYLOAD RAN") }',
        '{:a=>"#{ZIF::Log.info(\'PAYLOAD RAN\')}"}',
        '[1]; ZIF::Log.info("PAYLOAD RAN")',
        '{:a=>$zif.write_file("pwned.txt", "x")}',
        '{:quit=>$zif.request_quit}',
        '{:a=>`touch pwned.txt`}',
        '{:entity_id=>1, :x=>eval("ZIF::Log.info(\'PAYLOAD RAN\')")}',
        'ZIF::Log.info("PAYLOAD RAN") || {}',
        '{:a=>1,\n:b=>File.open("pwned.txt", "w")}',
    ]

    def test_saved_files_holding_code_are_rejected_without_running_it(self):
        files = {f"payloads/{i}.txt": payload for i, payload in enumerate(self.PAYLOADS)}
        files["game_state.txt"] = self.PAYLOADS[1]
        files["app/main.rb"] = HELPERS + f"""
def tick(args)
  return unless args.tick_count == 1

  args.state.score = 41
  {len(self.PAYLOADS)}.times do |i|
    check "payload_#{{i}}", attempt {{ $zif.deserialize_state("payloads/#{{i}}.txt") }}
  end
  check "load_state", attempt {{ $zif.load_state }}
  check "state_kept", args.state.score
  ZIF::Log.info("PAYLOADS DONE")
  $zif.request_quit
end
"""
        result, ws = run_game(files)
        try:
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("PAYLOADS DONE", result.stdout)
            # The payload texts appear inside the error messages; a payload that ran
            # would have logged its marker as a line of its own.
            self.assertNotRegex(result.stdout, r"\[Game\] PAYLOAD RAN")
            self.assertEqual(result.stdout.count("Quit requested"), 1, "the request_quit payload ran")
            self.assertFalse(os.path.exists(os.path.join(ws.root, "game", "pwned.txt")))
            found = checks(result.stdout)
            for i in range(len(self.PAYLOADS)):
                with self.subTest(payload=self.PAYLOADS[i]):
                    message = text_of(found[f"payload_{i}"])
                    self.assertTrue(message.startswith("RuntimeError: Failed to eval: "), message)
                    self.assertIn("Serialization data may be corrupt.", message)
            self.assertIn("Failed to eval", text_of(found["load_state"]))
            self.assertEqual(found["state_kept"], "41")
        finally:
            ws.cleanup()


class SavesThatWouldNotLoadBack(unittest.TestCase):
    OLD_SAVE = "{:entity_id=>1, :score=>41}"

    def test_unsaveable_state_is_reported_and_the_old_save_is_kept(self):
        game = HELPERS + """
def tick(args)
  return unless args.tick_count == 1

  s = args.state
  circular = [1]
  circular << circular
  unsaveable = {
    object: Object.new, lambda: -> { 1 }, infinity: 1.0 / 0, not_a_number: 0.0 / 0,
    circular_list: circular, range: (1..3)
  }
  unsaveable.each do |name, value|
    s.bad = value
    check "save_#{name}", $zif.save_state
    check "text_#{name}", $zif.serialize_state(s)
  end
  s.bad = nil
  check "outside_game_dir", $zif.serialize_state("../escaped_state.txt", s)
  check "old_save_loads", $zif.load_state.score
  $zif.request_quit
end
"""
        result, ws = run_game({"app/main.rb": game, "game_state.txt": self.OLD_SAVE})
        try:
            self.assertEqual(result.returncode, 0, result.stderr)
            found = checks(result.stdout)
            for name in ("object", "lambda", "infinity", "not_a_number", "circular_list", "range"):
                with self.subTest(value=name):
                    self.assertEqual(found.get(f"save_{name}"), "false")
                    self.assertEqual(found.get(f"text_{name}"), "nil")
            self.assertIn("The game state could not be saved to game_state.txt: an Object has no literal form",
                          result.stdout)
            self.assertIn("contains itself", result.stdout)
            self.assertEqual(found.get("outside_game_dir"), "nil")
            self.assertIn("The game state could not be written to ../escaped_state.txt", result.stdout)
            self.assertFalse(os.path.exists(os.path.join(ws.root, "escaped_state.txt")))
            self.assertEqual(found.get("old_save_loads"), "41")
            self.assertEqual(read_text(os.path.join(ws.root, "game", "game_state.txt")), self.OLD_SAVE)
            self.assertEqual(glob.glob(os.path.join(ws.root, "game", "game_state_*.txt")), [])
            self.assertNotIn("saved to file", result.stdout)
        finally:
            ws.cleanup()


if __name__ == "__main__":
    unittest.main()
