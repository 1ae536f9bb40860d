#!/usr/bin/env python3
"""How long a long replay file takes to load, and how the game ticks meanwhile: 500,000
events in the plain form the recorder writes (read in bulk by the host), beside 50,000
events spelled so that every line goes to the script-side reader (a text with an escape,
as typed text with a quote in it is written), in one run each.

The engine is started with --replay FILE; the time is the one it logs from the start of
the replay to the loaded file ("Loaded the replay FILE: N events in S s"). The game
logs its ticks, so the table also shows how many it ran while the file loaded.

    usage: DISPLAY=:N bench/replay_load.py [path/to/quartzvale]   (default: build/quartzvale)
"""

import os
import re
import shutil
import subprocess
import sys
import time

from game_workspace import make_workspace

GAME = '''
def tick(args)
  puts "TICK #{args.tick_count}" if $recording.replay_loading?
end
'''
LOADED = re.compile(r"Loaded the replay replay\.txt: (\d+) events in ([0-9.]+) s")


def replay_text(count, escaped):
    lines = ["replay_version 2.0", f"stopped_at {count // 10}", "seed 1", "recorded_at now"]
    for n in range(count):
        if escaped:
            lines.append(f'[:textinput, "a\\"", 0, 1, {n + 1}, {n // 10}]')
        elif n % 2:
            lines.append(f"[:mouse_move, {n % 1280}, {n % 720}, 2, {n + 1}, {n // 10}]")
        else:
            lines.append(f"[:key_down_raw, {97 + n % 26}, 0, 2, {n + 1}, {n // 10}]")
    return "\n".join(lines) + "\n"


def measure(binary, count, escaped):
    """(bytes, events, seconds, ticks while loading)"""
    root, executable, game = make_workspace(binary, GAME, "qzv-replay-load-")
    try:
        text = replay_text(count, escaped)
        with open(os.path.join(game, "replay.txt"), "w") as f:
            f.write(text)
        out_path = os.path.join(root, "out.txt")
        with open(out_path, "w") as out:
            proc = subprocess.Popen([executable, game, "--replay", "replay.txt"], stdout=out,
                                    stderr=subprocess.STDOUT, cwd=root)
            try:
                deadline = time.time() + 600
                while time.time() < deadline:
                    with open(out_path, errors="replace") as f:
                        log = f.read()
                    found = LOADED.search(log)
                    if found:
                        return len(text), int(found.group(1)), float(found.group(2)), log.count("TICK ")
                    time.sleep(0.05)
                raise SystemExit("the replay never loaded")
            finally:
                proc.terminate()
                proc.wait(timeout=20)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quartzvale")
    bulk = measure(binary, 500_000, escaped=False)
    script = measure(binary, 50_000, escaped=True)
    print("replay file load, game ticking meanwhile")
    print(f"{'lines':<26}{'MB':>8}{'events':>10}{'s':>8}{'us/event':>10}{'ticks':>8}")
    for name, (size, events, seconds, ticks) in (("plain (host, bulk)", bulk), ("escaped (script side)", script)):
        print(f"{name:<26}{size / 2**20:>8.1f}{events:>10}{seconds:>8.2f}{seconds / events * 1e6:>10.2f}{ticks:>8}")
    print(f"{'ratio per event':<26}{'':>8}{'':>10}{'':>8}{(bulk[2] / bulk[1]) / (script[2] / script[1]):>10.3f}")


if __name__ == "__main__":
    main()
