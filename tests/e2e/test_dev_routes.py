"""The development routes over loopback: the token, Host and Origin checks, evaluation,
completion from the live game, the editor's save with hot reload keeping the game's
state, escaped pages, error statuses."""

import json
import os
import time
import unittest

from netgame import NetGame
from qzv import read_text, wait_for

MAIN = """# marker: </textarea><script>alert(1)</script>
def tick args
  args.state.player ||= { x: 10, hp: 3 }
  args.state.counter ||= 0
  args.state.counter += 1
  $zif.log_info("NET #{args.state.tick_count} version=VERSION counter=#{args.state.counter}") if args.state.tick_count % 20 == 0
end
"""

PROTECTED = ["/", "/corvel/log/", "/corvel/eval/", "/corvel/control_panel/", "/corvel/code/", "/corvel/autocomplete/",
             "/corvel/code/edit/?file=app/main.rb", "/corvel/changes/"]


class DevRoutes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.game = NetGame({"app/main.rb": MAIN.replace("VERSION", "one")})
        cls.game.wait_for_tick(20)

    @classmethod
    def tearDownClass(cls):
        cls.game.stop()

    def post_json(self, path, data, content_type="application/json", **kwargs):
        return self.game.request("POST", path, json.dumps(data).encode(), {"Content-Type": content_type}, **kwargs)

    def test_the_log_prints_the_address_with_the_token(self):
        self.assertIn(f"http://127.0.0.1:{self.game.port}/?token={self.game.token}", self.game.text())

    def test_routes_need_the_token_a_loopback_host_and_no_foreign_origin(self):
        good_host = f"127.0.0.1:{self.game.port}"
        cases = [
            ("no token", {}, False, 403),
            ("wrong token", {"X-QuartzVale-Token": "0" * 32}, False, 403),
            ("foreign host", {"Host": f"evil.example:{self.game.port}"}, True, 403),
            ("foreign origin", {"Origin": "http://evil.example"}, True, 403),
            ("null origin", {"Origin": "null"}, True, 403),
            ("same origin", {"Origin": f"http://{good_host}"}, True, 200),
            ("localhost by name", {"Host": f"localhost:{self.game.port}"}, True, 200),
            ("token", {}, True, 200),
        ]
        for path in PROTECTED:
            for name, headers, token, expected in cases:
                with self.subTest(path=path, case=name):
                    status, fields, _ = self.game.request("GET", path, headers=headers, token=token)
                    self.assertEqual(status, expected)
                    self.assertNotIn("access-control-allow-origin", fields)
        status, _, _ = self.game.request("GET", f"/corvel/log/?token={self.game.token}", token=False)
        self.assertEqual(status, 200)

    def test_eval_answers_text_for_json_in_any_letter_case(self):
        cases = [
            ("application/json", "1 + 1", 200, b"2"),
            ("Application/JSON; charset=UTF-8", "[1, 2].sum", 200, b"3"),
            ("application/json", "raise 'broken here'", 200, b"broken here"),
            ("application/json", "$args.state.player.hp", 200, b"3"),
            ("text/plain", "1 + 1", 415, None),
        ]
        for content_type, code, status, body in cases:
            with self.subTest(content_type=content_type, code=code):
                got_status, fields, got_body = self.post_json("/corvel/eval/", {"code": code}, content_type)
                self.assertEqual(got_status, status)
                self.assertTrue(fields["content-type"].startswith("text/plain"))
                if body is not None:
                    self.assertEqual(got_body, body)

    def test_completion_lists_the_games_state(self):
        text = "def tick args\n  args.state.\nend"
        status, _, body = self.post_json("/corvel/autocomplete/", {"index": 27, "text": text})
        self.assertEqual(status, 200)
        self.assertTrue({"player", "counter"} <= set(body.decode().split("\n")), body)
        _, _, body = self.post_json("/corvel/autocomplete/", {"index": 24, "text": "x = 1\nargs.state.player.\n"})
        self.assertEqual(set(body.decode().split("\n")), {"x", "hp"})

    def test_pages_escape_the_games_text(self):
        status, fields, body = self.game.request("GET", "/corvel/code/edit/?file=app/main.rb")
        self.assertEqual(status, 200)
        self.assertIn(b"&lt;/textarea&gt;&lt;script&gt;alert(1)&lt;/script&gt;", body)
        self.assertNotIn(b"<script>alert(1)", body)
        self.assertIn(self.game.token.encode(), body)

    def test_failures_answer_error_statuses(self):
        cases = [
            ("GET", "/corvel/code/edit/?file=metadata/game_metadata.txt", 404),
            ("GET", "/corvel/code/edit/?nothing=1", 400),
            ("GET", "/nowhere", 404),
            ("HEAD", "/", 404),
        ]
        for method, path, expected in cases:
            with self.subTest(path=path):
                self.assertEqual(self.game.request(method, path)[0], expected)
        status, _, _ = self.post_json("/corvel/code/update/?file=metadata/cvars.txt", {"code": "x"})
        self.assertEqual(status, 404)
        self.assertFalse(os.path.exists(os.path.join(self.game.game_dir, "metadata", "cvars.txt")))

    def test_the_editor_saves_and_the_game_reloads_keeping_its_state(self):
        path = os.path.join(self.game.game_dir, "app", "main.rb")
        before = read_text(path)
        status, _, body = self.post_json("/corvel/code/update/?file=app/main.rb", {"code": "def tick args\n  oops(\n"})
        self.assertEqual(status, 422)
        self.assertIn(b"was not saved", body)
        self.assertEqual(read_text(path), before)

        ticks = self.game.ticks()
        counter_before = int(ticks[max(ticks)]["counter"])
        status, _, _ = self.post_json("/corvel/code/update/?file=app/main.rb", {"code": MAIN.replace("VERSION", "two")})
        self.assertEqual(status, 200)
        self.assertTrue(wait_for(lambda: any(t.get("version") == "two" for t in self.game.ticks().values()), timeout=30),
                        self.game.text()[-3000:])
        reloaded = [t for t in self.game.ticks().values() if t.get("version") == "two"]
        self.assertGreater(int(reloaded[0]["counter"]), counter_before)


if __name__ == "__main__":
    unittest.main()
