"""The HTTP server seen from the wire: raw sockets and curl on loopback against a game
that answers its own requests. Byte-exact heads, bodies that arrive in pieces, bad
Content-Length headers, the size limit, HEAD, every port tried already taken, 503 at
shutdown, 404 at once for what a production game leaves unanswered."""

import os
import re
import socket
import subprocess
import unittest

from netgame import NetGame, free_port
from qzv import wait_for

REVISION = re.compile(rb"Server: quartzvale-httpd/[0-9a-f]{40}\r\n")

# Answers what the test asks for in the path: /status/<code>/<body>, /echo (the body
# back), /headers (a caller Content-Type in lower case, a Content-Length to drop, a
# header holding a line break). Everything else is left to the development routes.
GAME = {"app/main.rb": r'''
def tick args
  args.inputs.http_requests.each do |req|
    parts = req.uri.split("/")
    case parts[1]
    when "status" then req.respond(parts[2].to_i, parts[3].to_s)
    when "echo" then req.respond(200, "#{req.method} #{req.raw_body.bytesize} #{req.raw_body}", { "content-type" => "text/plain" })
    when "headers" then req.respond(200, "ok", { "content-type" => "text/x-test", "Content-Length" => "99", "X-Evil" => "a\r\nSet-Cookie: b" })
    when "header_values" then req.respond(200, req.headers.map { |k, v| "#{k}=[#{v}]" }.join(";"), { "Content-Type" => "text/plain" })
    when "quit" then req.respond(200, "bye"); $zif.request_quit
    end
  end
end
'''}


def hold_ports(count):
    """Listening sockets on count consecutive loopback ports, as another program would hold them."""
    while True:
        holders = []
        try:
            first = free_port()
            for port in range(first, first + count):
                holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                holders.append(holder)
                holder.bind(("127.0.0.1", port))
                holder.listen(1)
            return holders
        except OSError:
            for holder in holders:
                holder.close()


def strip_revision(answer):
    return REVISION.sub(b"Server: quartzvale-httpd/REV\r\n", answer)


class ServerOnTheWire(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.game = NetGame(GAME)

    @classmethod
    def tearDownClass(cls):
        cls.game.stop()

    def get(self, path, extra=b""):
        return self.game.raw(b"GET " + path + b" HTTP/1.0\r\nHost: 127.0.0.1\r\n" + extra + b"\r\n")

    def test_heads_are_byte_exact(self):
        cases = [
            (b"/status/200/hi", b"HTTP/1.0 200 happy face\r\nServer: quartzvale-httpd/REV\r\n"
             b"Content-Type: text/html; charset=utf-8\r\nCross-Origin-Embedder-Policy: require-corp\r\n"
             b"Cross-Origin-Opener-Policy: same-origin\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi"),
            (b"/status/404/no", b"HTTP/1.0 404 sad face\r\nServer: quartzvale-httpd/REV\r\n"
             b"Content-Type: text/html; charset=utf-8\r\nCross-Origin-Embedder-Policy: require-corp\r\n"
             b"Cross-Origin-Opener-Policy: same-origin\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno"),
            # The caller's type (any letter case) replaces the default; its Content-Length
            # is dropped, and so is a header that would smuggle a line break.
            (b"/headers", b"HTTP/1.0 200 happy face\r\nServer: quartzvale-httpd/REV\r\n"
             b"Cross-Origin-Embedder-Policy: require-corp\r\nCross-Origin-Opener-Policy: same-origin\r\n"
             b"Content-Length: 2\r\nConnection: close\r\ncontent-type: text/x-test\r\n\r\nok"),
        ]
        for path, expected in cases:
            with self.subTest(path=path):
                self.assertEqual(strip_revision(self.get(path)), expected)

    def test_head_request_gets_the_head_with_the_bodys_length(self):
        answer = self.game.raw(b"HEAD /status/200/hello HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")
        self.assertTrue(answer.endswith(b"Content-Length: 5\r\nConnection: close\r\n\r\n"), answer)

    def test_header_values_start_after_the_colon_and_its_blanks(self):
        answer = self.get(b"/header_values", b"A: one\r\nB:two\r\nC:\r\nD:   three  \r\nA: again\r\n")
        body = answer.split(b"\r\n\r\n", 1)[1].decode()
        for field in ("A=[again]", "B=[two]", "C=[]", "D=[three]"):
            self.assertIn(field, body.split(";"))

    def test_a_body_in_pieces_arrives_whole(self):
        answer = self.game.raw(b"POST /echo HTTP/1.0\r\nHost: x\r\nContent-Length: 10\r\n\r\n012",
                               pieces=(b"3456", b"789"))
        self.assertTrue(answer.endswith(b"\r\n\r\nPOST 10 0123456789"), answer)

    def test_a_head_in_pieces_arrives_whole(self):
        answer = self.game.raw(b"GET /status/200/x HT", pieces=(b"TP/1.0\r\nHost: 1", b"27.0.0.1\r", b"\n\r\n"))
        self.assertTrue(answer.endswith(b"\r\n\r\nx"), answer)

    def test_bad_lengths_close_without_an_answer(self):
        cases = {
            "two lengths": b"Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc",
            "not a number": b"Content-Length: 3x\r\n\r\nabc",
            "negative": b"Content-Length: -3\r\n\r\nabc",
            "huge": b"Content-Length: 99999999999999999999999999\r\n\r\nabc",
            "over the limit": b"Content-Length: 524289\r\n\r\nabc",
        }
        for name, tail in cases.items():
            with self.subTest(name):
                self.assertIsNone(self.game.raw(b"POST /echo HTTP/1.0\r\nHost: x\r\n" + tail))
        # The log is written a moment after the connection closed.
        for line in ("sent more than one Content-Length", "sent a bogus Content-Length", "wants to send too much data"):
            self.game.wait_for_text(line, timeout=10)

    def test_requests_over_512_kib_are_dropped_and_under_it_served(self):
        huge_header = b"X-Big: " + b"x" * (600 * 1024) + b"\r\n"
        self.assertIsNone(self.game.raw(b"POST /echo HTTP/1.0\r\nHost: x\r\n" + huge_header + b"\r\n"))
        head = b"POST /echo HTTP/1.0\r\nHost: x\r\nContent-Length: %d\r\n\r\n"
        fits = b"y" * (524288 - len(head % 500000) - 1)
        answer = self.game.raw((head % len(fits)) + fits)
        self.assertIn(b"POST %d yyyy" % len(fits), answer)

    def test_curl_and_ipv6_loopback(self):
        done = subprocess.run(["curl", "-s", "-i", f"http://127.0.0.1:{self.game.port}/status/201/curl"],
                              capture_output=True, timeout=30)
        self.assertTrue(done.stdout.startswith(b"HTTP/1.0 201 happy face\r\n"), done.stdout)
        if socket.has_ipv6 and os.path.exists("/proc/net/if_inet6"):
            answer = self.game.raw(b"GET /status/200/six HTTP/1.0\r\nHost: [::1]\r\n\r\n", family=socket.AF_INET6, host="::1")
            self.assertTrue(answer.endswith(b"six"), answer)

    def test_a_burst_of_connections_is_served(self):
        socks = []
        for _ in range(100):
            conn = socket.create_connection(("127.0.0.1", self.game.port), timeout=20)
            conn.sendall(b"GET /status/200/burst HTTP/1.0\r\nHost: x\r\n\r\n")
            socks.append(conn)
        for conn in socks:
            data = b""
            while chunk := conn.recv(4096):
                data += chunk
            conn.close()
            self.assertTrue(data.endswith(b"\r\n\r\nburst"), data)


class ServerStartAndStop(unittest.TestCase):
    def test_when_every_port_tried_is_taken_the_message_names_the_setting_and_the_game_runs_on(self):
        holders = hold_ports(10)  # devserver.port and the nine after it
        try:
            port = holders[0].getsockname()[1]
            game = NetGame({"app/main.rb": "def tick args\n  $zif.log_info(\"NET #{args.state.tick_count}\") if args.state.tick_count % 30 == 0\nend\n"},
                           port=port, started_line=f"Ports {port} to {port + 9} are all taken")
            try:
                self.assertIn("devserver.port", game.text())
                self.assertNotIn("Development server: ", game.text())
                game.wait_for_tick(60)
            finally:
                game.stop()
        finally:
            for holder in holders:
                holder.close()

    def test_ports_outside_the_tcp_range_are_refused(self):
        game = NetGame({"app/main.rb": "def tick args\nend\n"}, port=70000, started_line="is not a TCP port")
        game.stop()

    def test_requests_completed_during_shutdown_are_answered_503(self):
        game = NetGame(GAME)
        try:
            held = socket.create_connection(("127.0.0.1", game.port), timeout=20)
            held.sendall(b"GET /status/200/late HTTP/1.0\r\nHost: 127.0.0.1\r\n")
            self.assertEqual(game.request("GET", "/quit", token=False)[2], b"bye")
            held.sendall(b"\r\n")  # complete now, while the engine shuts down
            data = b""
            while chunk := held.recv(4096):
                data += chunk
            self.assertTrue(data.startswith(b"HTTP/1.0 503 sad face\r\n"), data)
            self.assertTrue(data.endswith(b"\r\n\r\nThis server is shutting down, sorry.\n"), data)
            self.assertTrue(wait_for(lambda: game.proc.poll() is not None))
        finally:
            game.stop()

    def test_a_production_game_serves_its_own_answers_only_and_503s_at_shutdown(self):
        port = free_port()
        game = NetGame({"app/main.rb": GAME["app/main.rb"].replace(
            "def tick args\n", f"def tick args\n  $zif.start_server!(port: {port}, enable_in_prod: true)\n")},
            port=port, extra_args=("--production",), started_line=None)
        try:
            # A production build logs to its own write directory: the server is known by answering.
            self.assertTrue(wait_for(lambda: game.request("GET", "/status/200/up", token=False)[0] == 200, timeout=30))
            self.assertIsNone(game.token)  # no development routes, no token printed
            status, _, body = game.request("GET", "/status/200/mine", token=False)
            self.assertEqual((status, body), (200, b"mine"))
            # What the game leaves unanswered is answered at once: the development routes are not there.
            for path in ("/corvel/log/", "/", "/nowhere"):
                status, _, body = game.request("GET", path, token=False)
                self.assertEqual((status, body), (404, f"not found: {path}\n".encode()), path)
            held = socket.create_connection(("127.0.0.1", port), timeout=20)
            self.addCleanup(held.close)
            held.sendall(b"GET /status/200/late HTTP/1.0\r\nHost: 127.0.0.1\r\n")
            game.request("GET", "/quit", token=False)
            held.sendall(b"\r\n")  # complete now, while the engine shuts down
            data = b""
            while chunk := held.recv(4096):
                data += chunk
            self.assertTrue(data.startswith(b"HTTP/1.0 503 sad face\r\n"), data)
            self.assertTrue(data.endswith(b"\r\n\r\nThis server is shutting down, sorry.\n"), data)
            self.assertTrue(wait_for(lambda: game.proc.poll() is not None))
        finally:
            game.stop()

    def test_descriptor_exhaustion_does_not_close_the_server(self):
        import resource
        limits = resource.getrlimit(resource.RLIMIT_NOFILE)
        resource.setrlimit(resource.RLIMIT_NOFILE, (160, limits[1]))  # the game inherits it
        try:
            game = NetGame(GAME)
        finally:
            resource.setrlimit(resource.RLIMIT_NOFILE, limits)
        try:
            idle = [socket.create_connection(("127.0.0.1", game.port), timeout=20) for _ in range(200)]
            self.assertTrue(wait_for(lambda: "accept() failed for now" in game.text()), game.text()[-3000:])
            for conn in idle:
                conn.close()
            status, _, body = game.request("GET", "/status/200/after", token=False)
            self.assertEqual((status, body), (200, b"after"))
        finally:
            game.stop()


if __name__ == "__main__":
    unittest.main()
