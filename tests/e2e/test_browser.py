"""The development pages in a real browser (Debian's chromium, headless, driven by
playwright-core from tests/browser) against the running game: the home page's links,
an evaluation round trip shown as text, the control panel's reset, an edit saved from
the editor and hot-reloaded with the game's state kept, the source backup's page with its
stylesheet and archive button, completion from the game's real state, and a page of
another origin that cannot reach eval or the log."""

import json
import os
import shutil
import subprocess
import unittest

from netgame import NetGame, free_port
from qzv import wait_for

BROWSER_DIR = os.path.join(os.path.dirname(__file__), "..", "browser")
MAIN = """def tick args
  args.state.player ||= { x: 10, hp: 3 }
  args.state.counter ||= 0
  args.state.counter += 1
  $zif.log_info("NET #{args.state.tick_count} version=one counter=#{args.state.counter}") if args.state.tick_count % 10 == 0
end
"""


@unittest.skipUnless(shutil.which("node") and os.path.exists(os.path.join(BROWSER_DIR, "node_modules", "playwright-core"))
                     and os.path.exists("/usr/bin/chromium"), "needs node, tests/browser's npm install and chromium")
class DevPagesInABrowser(unittest.TestCase):
    def test_a_person_using_the_pages(self):
        game = NetGame({"app/main.rb": MAIN})
        self.addCleanup(game.stop)
        game.wait_for_tick(30)
        home = f"http://127.0.0.1:{game.port}/?token={game.token}"
        done = subprocess.run(["node", "dev_pages.mjs", home, str(free_port())], cwd=BROWSER_DIR,
                              capture_output=True, text=True, timeout=240)
        self.assertEqual(done.returncode, 0, done.stderr)
        found = json.loads(done.stdout.strip().splitlines()[-1])
        self.assertNotIn("error", found, found)

        paths = {href.split("?")[0] for href in found["homeLinks"]}
        for route in ("/", "/corvel/log/", "/corvel/eval/", "/corvel/control_panel/", "/corvel/code/",
                      "/corvel/autocomplete/", "/corvel/changes/", "/docs.html", "/src_backup_changes.html"):
            self.assertIn(route, paths)
        for href, status in found["linkStatuses"].items():
            self.assertEqual(status, 200, href)

        self.assertEqual(found["evalText"], "<b>42</b>")
        self.assertEqual(found["evalBold"], 0)
        self.assertTrue(found["resetShown"])
        self.assertTrue(found["editorHadText"])
        self.assertTrue(found["saved"])
        self.assertIn("app/main.rb was saved, but it does not parse", found["saveError"])
        self.assertEqual(found["backupStylesheet"], 200)
        self.assertEqual(found["archiveRequest"]["token"], game.token)
        self.assertTrue(found["archiveRequest"]["type"].startswith("application/json"), found["archiveRequest"])
        # What the button sends, sent again: the route takes it (evaluating something harmless).
        sent = json.loads(found["archiveRequest"]["body"])
        self.assertEqual(sent, {"code": "$zif.open_game_dir"})
        status, _, body = game.request("POST", "/corvel/eval/", json.dumps({"code": "1 + 1"}).encode(),
                                       {"Content-Type": found["archiveRequest"]["type"]})
        self.assertEqual((status, body), (200, b"2"))
        self.assertTrue({"player", "counter"} <= set(found["completions"]), found["completions"])
        # Refused, unreadable (an opaque answer) or never sent; and the code never ran.
        for attempt in found["foreign"]:
            self.assertTrue(attempt == "blocked" or attempt.startswith(("status 403", "status 0 ")), attempt)
        status, _, body = game.request("POST", "/corvel/eval/", b'{"code":"$probe_ran.inspect"}',
                                       {"Content-Type": "application/json"})
        self.assertEqual((status, body), (200, b"nil"))

        # The save reloaded the game without losing its state: the counter goes on.
        def lines():
            return [line for line in game.text().splitlines() if "[Game] NET " in line]
        self.assertTrue(wait_for(lambda: any("version=two" in line for line in lines()), timeout=30))
        versions = lines()
        first_two = next(i for i, line in enumerate(versions) if "version=two" in line)
        counter = lambda line: int(line.rsplit("counter=", 1)[1])
        self.assertGreater(counter(versions[first_two]), counter(versions[first_two - 1]))


if __name__ == "__main__":
    unittest.main()
