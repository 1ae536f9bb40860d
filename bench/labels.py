#!/usr/bin/env python3
"""Label drawing: the render thread's frame time for 200 paragraphs drawn from
args.outputs.static_labels, the same paragraphs pushed as fresh labels every tick, the
same paragraphs with text that is new every tick (nothing kept from the frame before can
be used), 2,000 short labels whose numbers change every tick, and an empty frame, with
the software and opengl drivers (bench/fixtures/labels_game).

Each (driver, scene) runs ROUNDS times, the scenes interleaved round by round so a busy
machine weighs on all of them alike. A run's figures, per frame over the frames ending in
a WINDOW_S window after WARMUP_S: the median render frame time (renderer.log_frame_time:
wall time of a frame that draws a new scene, clearing and presenting included), and the
CPU time of the threads that draw (the render thread and, with opengl, the rasteriser's),
read from /proc, which a busy machine changes least. A scene's figures are the medians of
its runs. Ratios are given raw and with the empty frame's figure taken off both sides
(the text's own cost).

    usage: DISPLAY=:N bench/labels.py [path/to/quartzvale]   (default: build/quartzvale)
           LABELS_BENCH_ROUNDS=n sets the rounds (default 3)
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import time

from game_workspace import make_workspace

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "labels_game")
DRIVERS = ("software", "opengl")
SCENES = (("static", 200), ("fresh", 200), ("changing", 200), ("scores", 2000), ("empty", 0))
RATIOS = (("static", "fresh"), ("static", "changing"), ("fresh", "changing"))
ROUNDS = int(os.environ.get("LABELS_BENCH_ROUNDS", "3"))
WARMUP_S = 1.5
WINDOW_S = 3.0
RUN_TIMEOUT_S = 40
FRAME = re.compile(r"Render frame: ([0-9.]+) ms busy, ended at ([0-9.]+) ms")
NOT_DRAWING = ("simulation", "janitor", "audio")
TICKS_PER_S = os.sysconf("SC_CLK_TCK")


def drawing_cpu_ms(pid):
    """CPU time so far of the process's threads but the simulation's and the helpers'."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if not name.startswith(NOT_DRAWING):
            total += int(fields[11]) + int(fields[12])  # utime, stime
    return total * 1000.0 / TICKS_PER_S


def measure(executable, game, root, driver, scene, count):
    """(median render frame time, drawing CPU time per frame) in ms, of one launch."""
    with open(os.path.join(game, "labels.txt"), "w") as f:
        f.write(f"{scene} {count}\n")
    args = [executable, game, "--set", "renderer.driver", driver, "--set", "renderer.vsync", "false",
            "--set", "renderer.log_frame_time", "true"]
    proc = subprocess.Popen(args, cwd=root, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                            errors="replace")
    busy, first, deadline = [], None, time.monotonic() + RUN_TIMEOUT_S
    cpu_at_start = cpu_at_end = None
    try:
        for line in proc.stdout:
            match = FRAME.search(line)
            if time.monotonic() > deadline:
                break
            if not match:
                continue
            took, ended = float(match.group(1)), float(match.group(2))
            first = ended if first is None else first
            if ended >= first + (WARMUP_S + WINDOW_S) * 1000:
                cpu_at_end = drawing_cpu_ms(proc.pid)
                break
            if ended >= first + WARMUP_S * 1000:
                if cpu_at_start is None:
                    cpu_at_start = drawing_cpu_ms(proc.pid)  # the frames after this one are counted
                else:
                    busy.append(took)
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    if len(busy) < 5 or cpu_at_end is None:
        raise SystemExit(f"{driver} {scene}: only {len(busy)} frames measured")
    return statistics.median(busy), (cpu_at_end - cpu_at_start) / len(busy)


def report(driver, runs):
    print(f"{driver}: per frame, ms: render thread wall time, drawing threads' CPU time "
          f"(median of {ROUNDS} runs, runs' range)")
    figures = {}
    for scene, count in SCENES:
        walls, cpus = [w for w, _ in runs[scene]], [c for _, c in runs[scene]]
        figures[scene] = (statistics.median(walls), statistics.median(cpus))
        print(f"  {scene:<9}{count:>5} labels  wall {figures[scene][0]:>7.2f} ({min(walls):.2f}..{max(walls):.2f})"
              f"  cpu {figures[scene][1]:>7.2f} ({min(cpus):.2f}..{max(cpus):.2f})")
    for kind, index in (("wall", 0), ("cpu", 1)):
        ms = {scene: values[index] for scene, values in figures.items()}
        net = {scene: max(value - ms["empty"], 1e-9) for scene, value in ms.items()}
        print(f"  {kind:<4}" + "".join(f"  {a}/{b} {ms[a] / ms[b]:.3f} (text only {net[a] / net[b]:.3f})"
                                       for a, b in RATIOS))


def main():
    binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quartzvale")
    with open(os.path.join(FIXTURE, "app", "main.rb")) as f:
        root, executable, game = make_workspace(binary, f.read(), "qzv-labels-bench-")
    shutil.copytree(os.path.join(FIXTURE, "metadata"), os.path.join(game, "metadata"))
    try:
        for driver in DRIVERS:
            runs = {scene: [] for scene, _ in SCENES}
            for _ in range(ROUNDS):
                for scene, count in SCENES:
                    runs[scene].append(measure(executable, game, root, driver, scene, count))
            report(driver, runs)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
