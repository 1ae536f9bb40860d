"""A game started with its HTTP server on a free loopback port, and the ways tests talk
to it: raw sockets (exact bytes) and plain HTTP requests."""

import re
import socket
import time

from qzv import LoggedGame


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class ServerClient:
    """Talks to a game's HTTP server on loopback at self.port, sending self.token (when
    there is one) with the development routes' requests."""

    def __init__(self, port, token=None):
        self.port = port
        self.token = token

    def raw(self, data, pieces=(), pause=0.2, timeout=10, family=socket.AF_INET, host="127.0.0.1"):
        """Sends data (then each of pieces after a pause); everything the server sent
        until it closed, or None when it closed without a byte."""
        with socket.socket(family, socket.SOCK_STREAM) as conn:
            conn.settimeout(timeout)
            conn.connect((host, self.port))
            conn.sendall(data)
            for piece in pieces:
                time.sleep(pause)
                conn.sendall(piece)
            received = b""
            try:
                while chunk := conn.recv(65536):
                    received += chunk
            except ConnectionResetError:
                pass  # dropped with our bytes still unread: no answer either
            return received or None

    def request(self, method, path, body=b"", headers=None, token=True, host=None):
        """One request as a client would send it; (status, headers dict, body bytes)."""
        headers = dict(headers or {})
        headers.setdefault("Host", host or f"127.0.0.1:{self.port}")
        if token and self.token:
            headers.setdefault("X-QuartzVale-Token", self.token)
        if body:
            headers["Content-Length"] = str(len(body))
        head = f"{method} {path} HTTP/1.0\r\n" + "".join(f"{k}: {v}\r\n" for k, v in headers.items()) + "\r\n"
        try:
            answer = self.raw(head.encode() + body)
        except OSError:
            return None, {}, b""
        if answer is None:
            return None, {}, b""
        head, _, payload = answer.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split(" ")[1])
        fields = {}
        for line in lines[1:]:
            name, _, value = line.partition(": ")
            fields[name.lower()] = value
        return status, fields, payload


class NetGame(LoggedGame, ServerClient):
    """The game's log carries the development server's address and token once it
    listens (or the game starts the server itself, then `started_line` names what to
    wait for)."""

    def __init__(self, files, marker="NET", extra_args=(), started_line="Development server: ", env=None, port=None):
        self.port = port or free_port()
        super().__init__(files, marker, env=env, args=("--set", "devserver.port", str(self.port), *extra_args))
        if started_line:
            self.wait_for_text(started_line)
        match = re.search(r"token=([0-9a-f]{32})", self.text())
        self.token = match.group(1) if match else None
