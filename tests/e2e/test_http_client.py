"""The HTTP client against a small loopback server that records the exact bytes of each
request: what is sent (user agent, content type, a binary body, a PUT that does not wait
for a go-ahead), what the game sees (codes, headers, body), redirects, cancel, and a
game that runs on without libcurl."""

import os
import shutil
import subprocess
import threading
import unittest

from loopback_server import LoopbackServer
from qzv import LoggedGame


class RecordingServer(LoopbackServer):
    """Answers by path; keeps every request's bytes."""

    def __init__(self):
        self.requests = {}
        self.release = threading.Event()
        super().__init__()

    def answer(self, conn):
        with conn:
            data = b""
            while b"\r\n\r\n" not in data:
                data += conn.recv(65536)
            head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1")
            length = 0
            for line in head.split("\r\n")[1:]:
                name, _, value = line.partition(":")
                if name.lower() == "content-length":
                    length = int(value)
            while len(data) - len(head) - 4 < length:
                data += conn.recv(65536)
            path = head.split(" ")[1]
            self.requests[path] = data
            answers = {
                "/ok": b"HTTP/1.1 200 OK\r\nX-Test: yes\r\nContent-Length: 5\r\n\r\nhello",
                "/redirect": b"HTTP/1.1 302 Found\r\nLocation: /landing\r\nX-Hop: 1\r\nContent-Length: 0\r\n\r\n",
                "/landing": b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nthere",
                "/final": b"HTTP/1.1 304 Not Modified\r\nX-Final: 1\r\n\r\n",
            }
            if path == "/slow":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc")
                self.release.wait(20)
                return
            conn.sendall(answers.get(path, b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"))

    def stop(self):
        self.release.set()
        super().stop()


def game_for(port):
    return {"data/upload.txt": "put\x00body", "app/main.rb": f"""
BASE = "http://127.0.0.1:{port}"
def report name, req
  $zif.log_info("NET #{{Kernel.tick_count}} name=#{{name}} code=#{{req[:http_response_code]}} complete=#{{req[:complete]}} " \\
                "read=#{{req[:response_read]}} data=#{{req[:response_data].inspect.delete(' ')}} " \\
                "hop=#{{req[:response_headers].key?('X-Hop')}} test=#{{req[:response_headers]['X-Test']}} " \\
                "status=#{{req[:response_headers].keys.first.to_s.delete(' ')}}")
end
def tick args
  if args.state.tick_count == 1
    started = {{
      ok: $zif.http_get(BASE + "/ok", ["X-Extra: 1"]),
      redirect: $zif.http_get(BASE + "/redirect"),
      final: $zif.http_get(BASE + "/final"),
      typed: $zif.http_get(BASE + "/typed", ["content-type: text/plain"]),
      body: $zif.http_post_body(BASE + "/body", "a\\0b\\xffc"),
      form: $zif.http_post(BASE + "/form", {{ a: 1 }}),
      put: $zif.http_put(BASE + "/put", "data/upload.txt"),
      slow: $zif.http_get(BASE + "/slow"),
    }}
    $requests = started
    $zif.log_info("NET 1 name=started nil=#{{started.select {{ |_, r| r.nil? }}.keys.join(',')}}")
  end
  return unless $requests
  $requests[:slow][:cancel] = true if args.state.tick_count == 30 && $requests[:slow]
  $requests.each do |name, req|
    next if req.nil? || req[:reported] || !req[:complete]
    req[:reported] = true
    report name, req
  end
  $zif.log_info("NET #{{args.state.tick_count}} name=alive") if args.state.tick_count % 30 == 0
end
"""}


class HttpClient(unittest.TestCase):
    def setUp(self):
        self.server = RecordingServer()
        self.addCleanup(self.server.stop)

    def results(self, game):
        """Each request's report by its name (several may end in one tick)."""
        found = {}
        for line in game.text().splitlines():
            if "[Game] NET " in line:
                fields = dict(part.split("=", 1) for part in line.split("[Game] NET ", 1)[1].split(" ") if "=" in part)
                found[fields.get("name")] = fields
        return found

    def test_requests_as_sent_and_as_seen(self):
        game = LoggedGame(game_for(self.server.port), "NET")
        self.addCleanup(game.stop)
        game.wait_for_tick(120)
        seen = self.results(game)
        self.assertEqual(seen["started"]["nil"], "")
        self.assertEqual(seen["ok"]["code"], "200")
        self.assertEqual(seen["ok"]["data"], '"hello"')
        self.assertEqual(seen["ok"]["test"], "yes")
        self.assertEqual(seen["ok"]["status"], "HTTP/1.1200OK")
        self.assertEqual((seen["redirect"]["code"], seen["redirect"]["data"], seen["redirect"]["hop"]), ("200", '"there"', "false"))
        self.assertEqual(seen["final"]["code"], "304")
        self.assertEqual((seen["slow"]["code"], seen["slow"]["complete"]), ("-1", "true"))

        sent = self.server.requests
        self.assertIn(b"\r\nUser-Agent: QuartzVale-", sent["/ok"])
        self.assertIn(b"\r\nX-Extra: 1\r\n", sent["/ok"])
        self.assertEqual(sent["/typed"].lower().count(b"content-type:"), 1)
        self.assertIn(b"\r\ncontent-type: text/plain\r\n", sent["/typed"])
        self.assertTrue(sent["/body"].endswith(b"\r\n\r\na\x00b\xffc"), sent["/body"])
        self.assertIn(b"Content-Length: 5\r\n", sent["/body"])
        self.assertIn(b'name="a"\r\n\r\n1\r\n', sent["/form"])
        self.assertIn(b"Content-Type: multipart/form-data; boundary=", sent["/form"])
        self.assertTrue(sent["/put"].startswith(b"PUT /put HTTP/1.1\r\n"), sent["/put"])
        self.assertTrue(sent["/put"].endswith(b"\r\n\r\nput\x00body"), sent["/put"])
        self.assertEqual(seen["put"]["code"], "200")
        # Every body goes with its head: nothing waits for a "100 Continue".
        for path, request in sent.items():
            self.assertNotIn(b"\r\nexpect:", request.lower(), path)

    @unittest.skipUnless(shutil.which("unshare") and os.geteuid() == 0, "hiding libcurl needs a private mount namespace")
    def test_without_libcurl_requests_fail_and_the_game_runs_on(self):
        curl = os.path.realpath("/usr/lib/x86_64-linux-gnu/libcurl.so.4")
        probe = subprocess.run(["unshare", "-m", "true"], capture_output=True)
        if probe.returncode != 0 or not os.path.exists(curl):
            self.skipTest("no private mount namespace here")
        game = LoggedGame(game_for(self.server.port), "NET")
        self.addCleanup(game.stop)
        game.proc.kill()
        game.proc.wait()
        game.out.close()
        game.out = open(game.out_path, "w")
        game.proc = subprocess.Popen(["unshare", "-m", "sh", "-c", f'mount --bind /dev/null "{curl}" && exec "$0" "$1"',
                                      game.ws.binary, game.game_dir], stdout=game.out, stderr=subprocess.STDOUT,
                                     cwd=game.ws.root)
        game.wait_for_tick(90)
        seen = self.results(game)
        self.assertEqual(seen["started"]["nil"], "ok,redirect,final,typed,body,form,put,slow")
        self.assertIn("Loading library 'libcurl.so.4' failed", game.text())
        self.assertEqual(self.server.requests, {})


if __name__ == "__main__":
    unittest.main()
