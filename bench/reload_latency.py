#!/usr/bin/env python3
"""How long an edit to app/main.rb takes to go live, with the file watcher and with
the once-a-second modification-time poll it replaces (hotload.watch_files false),
measured side by side in one run.

Each edit writes a new version of the game's main file; the new code logs the wall
time of its first tick. Edits are spaced beyond the second in which a file is not
loaded twice, so every edit is an ordinary save. Prints the median and worst latency
of each mode and their ratio.

    usage: DISPLAY=:N bench/reload_latency.py [path/to/quartzvale] [edits]   (defaults: build/quartzvale, 50)
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import time

from game_workspace import make_workspace

SPACING = 1.3  # seconds between edits

VERSION = '''
def tick(args)
  unless $seen_version == {n}
    $seen_version = {n}
    puts "VERSION {n} #{{Time.now.to_f}}"
  end
end
'''


def measure(binary, edits, watch):
    root, executable, game = make_workspace(binary, VERSION.format(n=0), "qzv-reload-")
    try:
        main_rb = os.path.join(game, "app", "main.rb")
        out_path = os.path.join(root, "out.txt")
        with open(out_path, "w") as out:
            proc = subprocess.Popen([executable, game, "--set",
                                     "hotload.watch_files", "true" if watch else "false"],
                                    stdout=out, stderr=subprocess.STDOUT, cwd=root)
            try:
                wait_for_version(out_path, 0, 30)
                time.sleep(1.5)
                latencies = []
                for n in range(1, edits + 1):
                    written_at = time.time()
                    with open(main_rb, "w") as f:
                        f.write(VERSION.format(n=n))
                    live_at = wait_for_version(out_path, n, 10)
                    latencies.append((live_at - written_at) * 1000)
                    time.sleep(max(0.0, SPACING - (time.time() - written_at)))
                return latencies
            finally:
                proc.terminate()
                proc.wait(timeout=20)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def wait_for_version(out_path, n, timeout):
    pattern = re.compile(rf"VERSION {n} ([0-9.]+)")
    deadline = time.time() + timeout
    while time.time() < deadline:
        with open(out_path, errors="replace") as f:
            found = pattern.search(f.read())
        if found:
            return float(found.group(1))
        time.sleep(0.005)
    raise SystemExit(f"version {n} never went live")


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quartzvale")
    edits = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    watched = measure(binary, edits, watch=True)
    polled = measure(binary, edits, watch=False)
    print(f"edit -> new code live, {edits} edits each, ms")
    print(f"{'mode':<22}{'median':>10}{'worst':>10}")
    print(f"{'file watcher':<22}{statistics.median(watched):>10.1f}{max(watched):>10.1f}")
    print(f"{'1 s poll (before)':<22}{statistics.median(polled):>10.1f}{max(polled):>10.1f}")
    print(f"{'ratio watcher/poll':<22}{statistics.median(watched) / statistics.median(polled):>10.3f}"
          f"{max(watched) / max(polled):>10.3f}")


if __name__ == "__main__":
    main()
