#!/usr/bin/python3
"""Finds preset values that play closest to real drummers, with bench/feel.

usage: feel-search.py FEEL_BINARY ROLE MODE [START] [--rounds N]

ROLE is studio, funk or loose; MODE one-file or 4mic; START ten
comma-separated values to begin from. Climbs from START (and random
points) one value at a time, keeping a change when it puts more figures
inside their bands, or as many but nearer the middle of them, and never
more than 5% of a voice at tick 0 at 120 BPM, and as few as may be at the
other tempos. Prints the best values found.
"""
import multiprocessing
import random
import re
import subprocess
import sys

FIGURE = re.compile(r"\s(-?\d+\.\d+)( ms)?\s+(in |out)\s+(band )?(-?\d+(\.\d+)?)\.\.(-?\d+(\.\d+)?)")
ZERO = re.compile(r"^(kick|snare|hi-hat)\s+(\d+)\s.*?(\d+\.\d)%")


def measure(args):
    feel, role, mode, values = args
    command = [feel, "--role", role, "--seeds", "20", "--values", ",".join(map(str, values))]
    if mode == "4mic":
        command.append("--4mic")
    out = subprocess.run(command, capture_output=True, text=True).stdout
    inside = 0
    distance = 0.0
    clamp = 0.0
    piled = 0.0  # percent over 5 at tick 0, at any tempo
    for line in out.splitlines():
        m = FIGURE.search(line)
        if m:
            value, low, high = float(m.group(1)), float(m.group(5)), float(m.group(7))
            centre, half = (low + high) / 2, (high - low) / 2
            inside += 1 if m.group(3) == "in " else 0
            distance += max(0.0, abs(value - centre) - half * 0.5) / half
        z = ZERO.match(line)
        if z:
            share = float(z.group(3))
            piled += max(0.0, share - 5.0)
            if z.group(2) == "120":
                clamp = max(clamp, share)
    ok = clamp <= 5.0
    # More figures inside first, then nearer the middle of their bands, then a
    # shorter delay behind the grid. Notes piled up at tick 0 at the slower and
    # faster tempos cost too: a figure gained is worth about 5% of a voice there.
    score = ((inside if ok else -100) - 0.05 * distance - 0.2 * piled
             - 0.001 * (values[1] + values[3] + values[5]))
    return score, inside, clamp, values


RANGES = [(0, 7), (0, 60), (0, 60), (0, 60), (0, 60), (0, 60), (0, 60), (-60, 60), (-60, 60), (-60, 60)]


def main():
    feel, role, mode = sys.argv[1:4]
    start = [int(v) for v in sys.argv[4].split(",")] if len(sys.argv) > 4 and "," in sys.argv[4] else None
    rounds = int(sys.argv[sys.argv.index("--rounds") + 1]) if "--rounds" in sys.argv else 6
    # Velocity variation does not move the figures; the shifts other than
    # funk's are left at 0, and funk's only for the funk role.
    free = [1, 2, 3, 4, 5, 6] + ([9] if role == "funk" else [])
    rng = random.Random(1)
    pool = multiprocessing.Pool()
    best = measure((feel, role, mode, start)) if start else (-1e9, 0, 0, None)
    points = [start] if start else []
    while len(points) < 8:
        p = [4, 0, 0, 0, 0, 0, 0, 0, 0, 0]
        for i in free:
            p[i] = rng.randint(*RANGES[i]) if i != 9 else rng.randint(-12, 0)
        points.append(p)
    for r in pool.map(measure, [(feel, role, mode, p) for p in points]):
        best = max(best, r, key=lambda x: x[0])
    for _ in range(rounds):
        improved = False
        for step in (8, 4, 2, 1):
            trials = []
            for i in free:
                for d in (-step, step):
                    p = list(best[3])
                    p[i] = min(max(p[i] + d, RANGES[i][0]), RANGES[i][1])
                    if p != best[3]:
                        trials.append((feel, role, mode, p))
            for r in pool.map(measure, trials):
                if r[0] > best[0] + 1e-9:
                    best, improved = r, True
        print("score %.3f, inside %d, at tick 0 %.1f%%: %s" % (best[0], best[1], best[2], ",".join(map(str, best[3]))),
              flush=True)
        if not improved:
            break
    print(",".join(map(str, best[3])))


if __name__ == "__main__":
    main()
