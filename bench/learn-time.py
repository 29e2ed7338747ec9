#!/usr/bin/env python3
"""Times tokka --learn-preset on a dense played part (bench/dense-take.py:
4096 sixteenths, over 6,000 notes) side by side with a floor that only
reads the file with mido, interleaved, and prints the medians and their
ratio.

usage: learn-time.py TOKKA [--rounds N]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))

parser = argparse.ArgumentParser()
parser.add_argument("tokka")
parser.add_argument("--rounds", type=int, default=9)
args = parser.parse_args()

with tempfile.TemporaryDirectory() as work:
    take = os.path.join(work, "dense.mid")
    subprocess.run([sys.executable, os.path.join(HERE, "dense-take.py"), take], check=True)
    commands = {
        "tokka --learn-preset": [os.path.abspath(args.tokka), "--learn-preset", take, "-q"],
        "python read with mido": [sys.executable, "-c", "import mido, sys; mido.MidiFile(sys.argv[1])", take],
    }
    times = {name: [] for name in commands}
    for _ in range(args.rounds):
        for name, command in commands.items():
            start = time.perf_counter()
            subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
            times[name].append(time.perf_counter() - start)
    learn = statistics.median(times["tokka --learn-preset"])
    floor = statistics.median(times["python read with mido"])
    print("dense 4096-step part: --learn-preset %.3f s, a Python read of it %.3f s, ratio %.2f (bounds 0.5 s, 4)"
          % (learn, floor, learn / floor))
