"""The built-in reference: every Ruby example in it runs in the engine (an example that
shows an error raises exactly that error), and every public method of the documented
objects has an entry or is listed below as internal, with the reason."""

import unittest

from qzv import run_game

# Runs each example inside the game's tick, as the body of a block that takes args;
# an example that defines tick is run as top-level code and its tick called once.
EXAMPLES_GAME = r'''
def docs_example_outcome(entry, args)
  if entry.example.include?("def tick")
    eval(entry.example)
    tick(args)
    eval("def tick(args); docs_runner_tick(args); end")
  else
    eval("->(args) {\n#{entry.example}\n}").call(args)
  end
  entry.raises ? "FAILED: #{entry.raises} was not raised" : "OK"
rescue Exception => e
  return "OK" if entry.raises && e.class.name == entry.raises

  "FAILED: #{e.class}: #{e.message.lines.first(4).join.strip}"
end

def docs_runner_tick(args)
  return unless args.tick_count == 1

  ruby = ZIF::Docs.entries.reject(&:shell)
  ZIF::Log.info("EXAMPLES #{ruby.length}")
  ruby.each { |entry| ZIF::Log.info("EXAMPLE #{entry.name} => #{docs_example_outcome(entry, args)}") }
  ZIF::Log.info("EXAMPLES DONE")
  $zif.request_quit
end

def tick(args)
  docs_runner_tick(args)
end
'''

METADATA = "devid=docs\ndevtitle=Docs\ngameid=examples\ngametitle=Examples\nversion=1.0\n"
RUBY_OWN = "Ruby's own Kernel function"
# What each documented object answers that games do not call, and why.
INTERNAL = {
    "args": {
        "respond_to_missing?": "Ruby's hook beside method_missing",
        "corvel": "a former name that raises, naming args.zif",
        "game": "a former name that raises, naming args.state",
        "string": "answers the String class for the console's completion",
        "autocomplete_methods": "the names the console's completion offers first",
    },
    "args.outputs": {
        "reserved": "the engine's own overlay collection (console, notifications)",
        "reserved=": "the engine's own overlay collection",
        "static_reserved": "the engine's own overlay collection",
        "static_reserved=": "the engine's own overlay collection",
        "clear_non_static_reserved": "empties the engine's overlay collection after each frame",
        "new_collection": "builds a collection for the constructor",
        "background_color_error": "builds the text of background_color='s error",
        "static_triangles=": "a former collection that raises, naming what to use",
    },
    "args.inputs": {},
    "Geometry": {},
    "args.easing": {},
    "args.layout": {},
    "args.wizards": {},
    "$replay": {},
    "Kernel": {name: RUBY_OWN for name in (
        "Array", "Float", "Hash", "Integer", "String", "block_given?", "caller", "const_defined?", "eval", "fail",
        "format", "iterator?", "lambda", "proc", "raise", "sprintf", "puts", "print", "p", "loop", "rand", "srand",
        "require", "sleep", "exit", "catch", "throw", "binding", "open", "gets", "local_variables", "__method__",
        "singleton_method_added", "respond_to?", "printf", "putc", "warn", "pp", "load", "at_exit", "`")},
}

COMPLETENESS_GAME = r'''
CHECKED = {
  "args" => ->(args) { args }, "args.outputs" => ->(args) { args.outputs }, "args.inputs" => ->(args) { args.inputs },
  "Geometry" => ->(args) { Geometry }, "args.easing" => ->(args) { args.easing }, "args.layout" => ->(args) { args.layout },
  "args.wizards" => ->(args) { args.wizards }, "$replay" => ->(args) { $replay }, "Kernel" => ->(args) { Kernel }
}.freeze
INTERNAL = %s

# "Geometry.angle_to(from, to)" documents angle_to on Geometry; "args.outputs[name]" [] on args.outputs;
# "docs(words)", without a receiver, a Kernel function.
def documented_receiver_and_method(name)
  call = name.split("(", 2)[0].split(" ", 2)[0]
  return [call.split("[", 2)[0], "[]"] if call.end_with?("]")
  return [Kernel.respond_to?(call) ? "Kernel" : "", call] unless call.include?(".")

  receiver, _, method = call.rpartition(".")
  [receiver, method]
end

def tick(args)
  return unless args.tick_count == 1

  documented = Hash.new { |hash, key| hash[key] = [] }
  ZIF::Docs.entries.each do |entry|
    receiver, method = documented_receiver_and_method(entry.name)
    documented[receiver] << method
    documented[receiver].concat(entry.also)
  end
  CHECKED.each do |receiver, object_of|
    object = object_of.call(args)
    methods = object.is_a?(Module) ? object.singleton_methods : object.public_methods - Object.instance_methods
    methods = methods.map(&:to_s).reject { |name| name.start_with?("__") }.uniq.sort
    internal = INTERNAL[receiver] || {}
    (methods - documented[receiver] - internal.keys).each { |name| ZIF::Log.info("UNDOCUMENTED #{receiver} #{name}") }
    (documented[receiver] - methods).each { |name| ZIF::Log.info("NO SUCH METHOD #{receiver} #{name}") if object.is_a?(Module) && !object.respond_to?(name) }
    ZIF::Log.info("CHECKED #{receiver} #{methods.length}")
  end
  $zif.request_quit
end
'''


class Reference(unittest.TestCase):
    def test_every_ruby_example_runs_and_an_error_example_raises_its_error(self):
        result, ws = run_game({"app/main.rb": EXAMPLES_GAME, "metadata/game_metadata.txt": METADATA}, timeout=120)
        self.addCleanup(ws.cleanup)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        out = result.stdout
        self.assertIn("EXAMPLES DONE", out, out[-3000:])
        total = int(out.split("EXAMPLES ", 1)[1].split("\n", 1)[0])
        outcomes = [line.split("EXAMPLE ", 1)[1] for line in out.splitlines() if "] EXAMPLE " in line]
        self.assertEqual(len(outcomes), total, "every example reports")
        failed = [outcome for outcome in outcomes if not outcome.endswith("=> OK")]
        self.assertEqual(failed, [], "\n".join(failed))

    def test_every_public_method_of_the_documented_objects_has_an_entry_or_a_reason(self):
        for receiver, methods in INTERNAL.items():
            for name, reason in methods.items():
                self.assertTrue(reason.strip(), f"{receiver} {name} needs a reason")
        ruby_internal = "{" + ", ".join(
            f'"{receiver}" => {{' + ", ".join(f'"{name}" => true' for name in methods) + "}"
            for receiver, methods in INTERNAL.items()) + "}"
        result, ws = run_game({"app/main.rb": COMPLETENESS_GAME % ruby_internal}, timeout=60)
        self.addCleanup(ws.cleanup)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        out = result.stdout
        for receiver in INTERNAL:
            self.assertIn(f"CHECKED {receiver} ", out, out[-3000:])
        missing = [line.split("] ", 1)[1] for line in out.splitlines() if "] UNDOCUMENTED " in line or "] NO SUCH METHOD " in line]
        self.assertEqual(missing, [], "\n".join(missing))


if __name__ == "__main__":
    unittest.main()
