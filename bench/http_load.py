#!/usr/bin/env python3
"""The game's tick under HTTP load, side by side with the same game unloaded.

Starts the engine on a small game that answers its own requests, measures its ticks
for a quiet phase, then opens 500 idle or slow connections (half send a byte of a
request head every second) and sends a burst of 100 requests per second for 10 s
(game routes and the development server's eval route), checking every answer.
Prints requests served, wrong answers, and the tick rate and worst tick interval of
each phase with their ratio.

    usage: DISPLAY=:N bench/http_load.py [path/to/quartzvale]   (default: build/quartzvale)
"""

import concurrent.futures
import os
import re
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

IDLE_CONNECTIONS = 500
RATE = 100          # requests per second
BURST_SECONDS = 10
QUIET_SECONDS = 5

GAME = r'''
def tick args
  now = Time.now.to_f
  if $last_tick_at
    gap = (now - $last_tick_at) * 1000
    $worst_gap = gap if gap > ($worst_gap || 0)
  end
  $last_tick_at = now
  $ticks = ($ticks || 0) + 1
  if now - ($window_started || 0) >= 1
    $zif.log_info("LOAD window ticks=#{$ticks} worst_ms=#{($worst_gap || 0).round(2)}") if $window_started
    $window_started = now
    $ticks = 0
    $worst_gap = 0
  end
  args.inputs.http_requests.each do |req|
    req.respond(200, "answer #{req.uri.split('/').last}", { "Content-Type" => "text/plain" }) if req.uri.start_with?("/game/")
  end
end
'''


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def windows(log_text):
    return [(int(t), float(w)) for t, w in re.findall(r"LOAD window ticks=(\d+) worst_ms=([\d.]+)", log_text)]


def ask(port, path, body=b"", headers=""):
    head = f"{'POST' if body else 'GET'} {path} HTTP/1.0\r\nHost: 127.0.0.1:{port}\r\n{headers}"
    if body:
        head += f"Content-Length: {len(body)}\r\n"
    with socket.create_connection(("127.0.0.1", port), timeout=30) as conn:
        conn.sendall(head.encode() + b"\r\n" + body)
        data = b""
        while chunk := conn.recv(65536):
            data += chunk
    return data.partition(b"\r\n\r\n")[2]


def one_request(port, token, n):
    if n % 5 == 0:  # every fifth through the development server's evaluation
        body = f'{{"code":"{n} * 2"}}'.encode()
        answer = ask(port, "/corvel/eval/", body, f"Content-Type: application/json\r\nX-QuartzVale-Token: {token}\r\n")
        return answer == str(n * 2).encode()
    return ask(port, f"/game/{n}") == f"answer {n}".encode()


def slow_sender(conns, stop):
    head = b"GET /game/slow HTTP/1.0\r\n"
    position = 0
    while not stop.is_set() and position < len(head):
        for conn in conns:
            try:
                conn.sendall(head[position:position + 1])
            except OSError:
                pass
        position += 1
        stop.wait(1)


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "build", "quartzvale"))
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))
    root = tempfile.mkdtemp(prefix="qzv-bench-http-")
    install = os.path.join(root, "bin")
    os.makedirs(os.path.join(root, "game", "app"))
    os.makedirs(install)
    shutil.copy2(binary, install)
    font = os.path.join(os.path.dirname(binary), "font.ttf")
    if os.path.exists(font):
        shutil.copy2(font, install)
    with open(os.path.join(root, "game", "app", "main.rb"), "w") as f:
        f.write(GAME)
    port = free_port()
    out_path = os.path.join(root, "out.txt")
    out = open(out_path, "w")
    proc = subprocess.Popen([os.path.join(install, "quartzvale"), os.path.join(root, "game"), "--set", "devserver.port", str(port)],
                            stdout=out, stderr=subprocess.STDOUT, cwd=root)
    text = lambda: open(out_path, errors="replace").read()
    try:
        deadline = time.time() + 60
        while "Development server: " not in text():
            if time.time() > deadline or proc.poll() is not None:
                raise SystemExit("the game never started its server:\n" + text()[-3000:])
            time.sleep(0.2)
        token = re.search(r"token=([0-9a-f]{32})", text()).group(1)
        time.sleep(2)
        quiet_from = len(windows(text()))
        time.sleep(QUIET_SECONDS)
        quiet = windows(text())[quiet_from:]

        idle = [socket.create_connection(("127.0.0.1", port), timeout=30) for _ in range(IDLE_CONNECTIONS)]
        stop = threading.Event()
        threading.Thread(target=slow_sender, args=(idle[::2], stop), daemon=True).start()
        time.sleep(1)
        burst_from = len(windows(text()))
        results = []
        started = time.time()
        with concurrent.futures.ThreadPoolExecutor(max_workers=64) as pool:
            futures = []
            for n in range(RATE * BURST_SECONDS):
                delay = started + n / RATE - time.time()
                if delay > 0:
                    time.sleep(delay)
                futures.append(pool.submit(one_request, port, token, n))
            for future in futures:
                try:
                    results.append(future.result())
                except OSError:
                    results.append(False)
        elapsed = time.time() - started
        burst = windows(text())[burst_from:]
        stop.set()
        for conn in idle:
            conn.close()
    finally:
        proc.terminate()
        proc.wait(timeout=30)
        out.close()
        shutil.rmtree(root, ignore_errors=True)

    def summary(rows):
        rate = sum(t for t, _ in rows) / len(rows) if rows else 0.0
        worst = max((w for _, w in rows), default=0.0)
        return rate, worst

    quiet_rate, quiet_worst = summary(quiet)
    burst_rate, burst_worst = summary(burst)
    served = sum(1 for ok in results if ok)
    print(f"requests sent            {len(results)} in {elapsed:.1f} s ({len(results) / elapsed:.0f}/s), "
          f"with {IDLE_CONNECTIONS} idle or slow connections open")
    print(f"requests served right    {served}")
    print(f"wrong or missing answers {len(results) - served}")
    print(f"{'':24} {'quiet':>10} {'burst':>10} {'burst/quiet':>12}")
    print(f"{'ticks per second':24} {quiet_rate:>10.1f} {burst_rate:>10.1f} {burst_rate / quiet_rate if quiet_rate else 0:>12.2f}")
    print(f"{'worst tick interval ms':24} {quiet_worst:>10.1f} {burst_worst:>10.1f} {burst_worst / quiet_worst if quiet_worst else 0:>12.2f}")
    return 0 if served == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
