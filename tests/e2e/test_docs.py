"""Built-in documentation: the console's docs command and quartzvale --docs, and the
checked-in docs/api.md kept the same as what --docs writes."""

import os
import unittest

from qzv import Workspace, read_text, run_game

REPO = os.path.join(os.path.dirname(__file__), "..", "..")

CONSOLE_GAME = r'''
def tick(args)
  return unless args.tick_count == 1
  [%q(docs "sprite"), "docs", "docs_search 'intersect'", "wizards.itch.restart"].each do |cmd|
    ZIF::Log.info("CMD #{cmd}\n#{ZIF::ConsoleEvaluator.evaluate(cmd)}\nEND")
  end
  ZIF::Log.info("NONE #{Kernel.__docs_search_results__('zzzunknown').inspect}")
  ZIF::Log.info("SAME #{args.wizards.equal?($wizards)}")
  $zif.request_quit
end
'''


def between(text, start, end="\nEND"):
    return text.split(start, 1)[1].split(end, 1)[0]


class ConsoleDocs(unittest.TestCase):
    def test_docs_answers_an_index_and_entries_with_examples(self):
        result, ws = run_game({"app/main.rb": CONSOLE_GAME})
        self.addCleanup(ws.cleanup)
        self.assertEqual(result.returncode, 0, result.stderr)
        log = result.log_file()
        sprite = between(log, 'CMD docs "sprite"\n')
        self.assertTrue(sprite.startswith("* "), sprite)
        self.assertIn("** args.outputs.sprites\n", sprite)
        self.assertIn('#+begin_src ruby\n  args.outputs.sprites << { x: 100', sprite)
        index = between(log, "CMD docs\n")
        for line in ("** outputs", "- args.outputs.sprites", "** geometry", "** audio", "- args.wizards.package"):
            self.assertIn(line, index)
        self.assertIn("** Geometry.intersect_rect?(a, b)", between(log, "CMD docs_search 'intersect'\n"))
        self.assertIn("args.wizards.package", between(log, "CMD wizards.itch.restart\n"))
        self.assertIn('NONE ["* No results found."]', log)
        self.assertIn("SAME true", log)


class MarkdownExport(unittest.TestCase):
    def setUp(self):
        self.ws = Workspace()
        self.addCleanup(self.ws.cleanup)
        self.result = self.ws.run(["--docs"], timeout=60)
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        self.written = read_text(os.path.join(self.ws.root, "docs", "api.md"))

    def test_docs_option_writes_one_markdown_file_with_the_sprite_entry(self):
        self.assertIn(f"Documentation written to {self.ws.root}/docs/api.md", self.result.stdout)
        self.assertTrue(self.written.startswith("# QuartzVale script API\n"))
        self.assertIn("### `args.outputs.sprites`\n\nImages drawn this frame", self.written)
        self.assertIn('```ruby\nargs.outputs.sprites << { x: 100', self.written)

    def test_checked_in_api_md_matches_the_library(self):
        checked_in = read_text(os.path.join(REPO, "docs", "api.md"))
        self.assertTrue(checked_in == self.written,
                        "docs/api.md is stale: regenerate it with `quartzvale --docs` from the repository root")


if __name__ == "__main__":
    unittest.main()
