"""Entity ids are unique for the whole run, across resets and beside args.state's own
id, so the state text never has to stand in for a duplicate. The game state an
exception export writes is state text too: the literal-only parser that loads saves
reads it back, whatever the game kept in its state."""

import os
import unittest

from qzv import Workspace, read_text, terminate, wait_for

GAME = """
def ids_in(value, found = [])
  case value
  when Hash
    found << value[:entity_id] if value.key?(:entity_id)
    value.each_value { |v| ids_in(v, found) }
  when Array then value.each { |v| ids_in(v, found) }
  end
  found
end

def report(name, args, entities)
  ids = ([args.state] + entities).map(&:entity_id)
  written = ids_in(ZIF::StateTextParser.parse(args.state.to_s))
  ZIF::Log.info("IDS #{name} #{[ids.uniq.length == ids.length, written.sort == ids.sort].inspect}")
end

def tick(args)
  s = args.state
  if args.tick_count == 0 && !$was_reset
    s.things = 4.times.map { |i| s.new_entity(:thing, { n: i }) }
    s.box = s.new_entity_strict(:box, { w: 1 })
    report("first", args, s.things + [s.box])
    $kept = s.things[0]
    $zif.reset_next_tick
    $was_reset = true
  elsif args.tick_count == 0
    s.kept = $kept
    s.more = 3.times.map { s.new_entity(:more) }
    report("after_reset", args, [s.kept] + s.more)
    s.enemy.hp = 1 # nil punning counts this call of hp= under :__thrash_count__
    s.sym = :"odd symbol"
  elsif args.tick_count == 2
    args.temp_state.object = Object.new
    args.temp_state.not_a_number = 0.0 / 0
    raise "kaboom"
  end
end
"""

READER = """
def tick(args)
  text = $zif.read_file("exported.txt").split("Game State:\\n", 2)[1]
  state = ZIF::StateTextParser.parse(text)
  ZIF::Log.info("PARSED #{state.keys.inspect}")
  ZIF::Log.info("STATE #{[state[:state][:enemy][:hp], state[:state][:sym], state[:state][:__thrash_count__] == { enemy: { :"hp=" => 1 } }].inspect}")
  ZIF::Log.info("TEMP #{state[:temp_state][:object].class} #{state[:temp_state][:not_a_number].inspect}")
  $zif.request_quit
end
"""


class EntityIdsAndExports(unittest.TestCase):
    def test_ids_stay_unique_and_the_exported_state_parses_back(self):
        ws = Workspace()
        self.addCleanup(ws.cleanup)
        proc = ws.start([ws.add_game({"app/main.rb": GAME})])
        current = os.path.join(ws.install_dir, "logs", "exceptions", "current.txt")
        self.assertTrue(wait_for(lambda: os.path.exists(current)), "no export written")
        code, out, err = terminate(proc)
        self.assertEqual(code, 0, err)
        self.assertIn("IDS first [true, true]", out)
        self.assertIn("IDS after_reset [true, true]", out)

        exported = read_text(current)
        self.assertIn("# * EXCEPTION: kaboom", exported)
        self.assertNotRegex(exported, r":\w+==>", "a symbol ending in = was written unquoted")

        reader = ws.add_game({"app/main.rb": READER, "exported.txt": exported}, name="reader")
        result = ws.run([reader], game_dir=reader)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("PARSED [:state, :temp_state, :inputs, :passes, :outputs, :grid]", result.stdout)
        self.assertIn('STATE [1, :"odd symbol", true]', result.stdout)
        # Values without a literal form are kept as their inspect text.
        self.assertIn('TEMP String "NaN"', result.stdout)


if __name__ == "__main__":
    unittest.main()
