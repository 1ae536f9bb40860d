"""A small HTTP peer on 127.0.0.1 for tests of the engine's HTTP client: it accepts on a
free port and answers each connection on a thread of its own; subclasses say how."""

import socket
import threading


class LoopbackServer:
    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return  # stopped
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    def answer(self, conn):
        raise NotImplementedError

    def stop(self):
        self.listener.close()
