"""The development routes over loopback: the token, Host and Origin checks, evaluation,
completion from the live game, the editor's save with hot reload keeping the game's
state (a broken file saved, the game paused until the fix), escaped pages, every page's
links followed with the token, error statuses, the server on a port of the game's
choosing and on the next free one when its own is taken."""

import json
import os
import re
import socket
import unittest
from html.parser import HTMLParser
from urllib.parse import urljoin, urlsplit

from netgame import NetGame, free_port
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

    def paused(self):
        return self.post_json("/corvel/eval/", {"code": "$zif.paused?"})[2] == b"true"

    def test_the_editor_saves_even_a_broken_file_and_the_game_reloads_keeping_its_state(self):
        path = os.path.join(self.game.game_dir, "app", "main.rb")
        broken = "def tick args\n  oops(\n"
        status, fields, body = self.post_json("/corvel/code/update/?file=app/main.rb", {"code": broken})
        self.assertEqual(status, 200)
        self.assertTrue(fields["content-type"].startswith("text/plain"))
        self.assertIn(b"app/main.rb was saved, but it does not parse", body)
        self.assertIn(b"syntax error", body)
        self.assertEqual(read_text(path), broken)
        self.assertTrue(wait_for(self.paused, timeout=30), self.game.text()[-3000:])

        ticks = self.game.ticks()
        counter_before = int(ticks[max(ticks)]["counter"])
        status, fields, _ = self.post_json("/corvel/code/update/?file=app/main.rb", {"code": MAIN.replace("VERSION", "two")})
        self.assertEqual(status, 200)
        self.assertTrue(fields["content-type"].startswith("text/html"))
        self.assertTrue(wait_for(lambda: any(t.get("version") == "two" for t in self.game.ticks().values()), timeout=30),
                        self.game.text()[-3000:])
        self.assertFalse(self.paused())
        reloaded = [t for t in self.game.ticks().values() if t.get("version") == "two"]
        self.assertGreater(int(reloaded[0]["counter"]), counter_before)

    def test_every_page_works_through_its_own_links(self):
        """From the printed address, every href of every served page (links, stylesheets,
        the icon) is followed as a browser would and answers 200."""
        start = f"/?token={self.game.token}"
        seen, queue, pages = set(), [start], set()
        while queue:
            target = queue.pop(0)
            if target in seen:
                continue
            seen.add(target)
            status, fields, body = self.game.request("GET", target, token=False)
            with self.subTest(href=target):
                self.assertEqual(status, 200)
            if fields.get("content-type", "").startswith("text/html"):
                pages.add(urlsplit(target).path)
                for href in hrefs(body.decode()):
                    absolute = urlsplit(urljoin(f"http://127.0.0.1{target}", href))
                    queue.append(absolute.path + (f"?{absolute.query}" if absolute.query else ""))
        self.assertTrue({"/", "/docs.html", "/src_backup_changes.html", "/src_backup_index.html"} <= pages, pages)
        paths = {urlsplit(target).path for target in seen}
        self.assertTrue({"/docs.css", "/favicon.ico", "/src_backup.css", "/src_backup_app_main.rb"} <= paths, paths)
        _, _, docs = self.game.request("GET", "/docs.html", token=False)
        self.assertIn(b"<code>args.outputs.sprites</code>", docs)  # the entries that --docs writes
        self.assertNotIn(self.game.token.encode(), docs)


class HrefCollector(HTMLParser):
    """The href of every element (a, link) in a page, fragments left out."""

    def __init__(self):
        super().__init__()
        self.found = []

    def handle_starttag(self, tag, attrs):
        href = dict(attrs).get("href")
        if href and not href.startswith("#"):
            self.found.append(href)


def hrefs(html):
    collector = HrefCollector()
    collector.feed(html)
    return collector.found


class ServerPort(unittest.TestCase):
    def test_the_printed_address_answers_with_its_token(self):
        """The port the game names, and devserver.port's own when another program holds it."""
        taken = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        self.addCleanup(taken.close)
        chosen = free_port()
        cases = [
            ("the game's own port", "def tick args\n  $zif.start_server!(port: %d)\nend\n" % chosen, None, chosen),
            ("a taken port", "def tick args\nend\n", taken.getsockname()[1], None),
        ]
        for name, main, port, expected in cases:
            with self.subTest(name):
                game = NetGame({"app/main.rb": main}, port=port)
                self.addCleanup(game.stop)
                address = re.search(r"Development server: http://127\.0\.0\.1:(\d+)/\?token=", game.text())
                game.port = int(address.group(1))
                if expected:
                    self.assertEqual(game.port, expected)
                else:
                    self.assertNotEqual(game.port, port)
                    self.assertIn(f"Port {port} is taken", game.text())
                for path in ("/", "/corvel/log/", "/corvel/code/"):
                    self.assertEqual(game.request("GET", path)[0], 200, path)
                status, _, body = game.request("POST", "/corvel/eval/", b'{"code":"6 * 7"}', {"Content-Type": "application/json"})
                self.assertEqual((status, body), (200, b"42"))
                game.stop()


if __name__ == "__main__":
    unittest.main()
