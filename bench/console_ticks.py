#!/usr/bin/env python3
"""The game's tick rate with the developer console open over 500 log lines, beside the
same game with the console closed, in one run.

The game logs its tick rate each second; the console is opened by the game itself
(as an exception or a toast would open it) after 500 lines were printed into it.
Prints ticks per second and the worst gap between two ticks for both phases.

    usage: DISPLAY=:N bench/console_ticks.py [path/to/quartzvale]   (default: build/quartzvale)
"""

import os
import re
import shutil
import subprocess
import sys
import time

from game_workspace import make_workspace

PHASE_SECONDS = 6

GAME = r'''
def tick(args)
  args.outputs.background_color = [30, 30, 60]
  args.outputs.sprites << { x: 100, y: 100, w: 64, h: 64, path: :pixel }
  now = Time.now.to_f
  $phase ||= :closed
  if $last_at
    gap = (now - $last_at) * 1000
    $worst = gap if gap > ($worst || 0)
  end
  $last_at = now
  $ticks = ($ticks || 0) + 1
  $started ||= now
  if now - $started >= 1
    puts "RATE #{$phase} #{$ticks} #{'%.1f' % $worst}" if Kernel.tick_count > 60
    $ticks = 0
    $worst = 0
    $started = now
  end
  if Kernel.tick_count == 60 * (PHASE + 1)
    500.times { |i| $zif.console.add_text("log line #{i}: the quick brown fox jumps over the lazy dog") }
    $zif.console.show
    $phase = :open
  end
  $zif.request_quit if Kernel.tick_count == 60 * (2 * PHASE + 2)
end
'''


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quartzvale")
    root, executable, game = make_workspace(binary, f"PHASE = {PHASE_SECONDS}\n" + GAME, "qzv-console-bench-")
    try:
        done = subprocess.run([executable, game], capture_output=True,
                              text=True, errors="replace", cwd=root, timeout=120)
        rows = re.findall(r"RATE (\w+) (\d+) ([0-9.]+)", done.stdout)
        phases = {}
        for phase, ticks, worst in rows:
            phases.setdefault(phase, []).append((int(ticks), float(worst)))
        print(f"{'console':<10}{'ticks/s (mean)':>16}{'ticks/s (min)':>15}{'worst gap ms':>14}")
        for phase in ("closed", "open"):
            samples = phases.get(phase, [])[1:]  # the first second of a phase is partial
            if not samples:
                raise SystemExit(f"no samples for the {phase} phase:\n{done.stdout[-2000:]}")
            mean = sum(t for t, _ in samples) / len(samples)
            print(f"{phase:<10}{mean:>16.1f}{min(t for t, _ in samples):>15}{max(w for _, w in samples):>14.1f}")
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
