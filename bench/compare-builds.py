#!/usr/bin/env python3
"""Runs random dialogue jobs through two builds of tokka and compares what
they write: the exit status, standard output and every file, byte for byte.
Standard error is compared too with --stderr. Each job gets a directory of
its own per build, with the shipped presets of its mode, a random pattern
(up to 4097 steps, headings, CRLF, now and then a bad line) and random
answers and options, under a fixed seed, so a failure can be run again.

usage: compare-builds.py OLD_TOKKA NEW_TOKKA [--runs N] [--seed S] [--stderr]
                         [--without-natural]

With --without-natural no job takes --natural: the jobs whose bytes a
change of the natural feel leaves as they were.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "examples")


def pattern(rng):
    steps = rng.choice([0, 1, 5, 16, 33, 64, 250, 1000, 4096, 4097])
    eol = rng.choice(["\n", "\r\n"])
    lines = []
    if rng.random() < 0.3:
        lines.append("A heading")
    density = rng.random()
    for _ in range(steps):
        levels = [rng.randint(1, 9) if rng.random() < density * 0.4 else 0 for _ in range(12)]
        lines.append(rng.choice([",", " ", "\t"]).join(map(str, levels)))
    if lines and rng.random() < 0.05:
        lines[rng.randrange(len(lines))] = "1,2,x"
    return eol.join(lines) + (eol if lines else "")


def answers(rng):
    four = rng.random() < 0.4
    words = ["p.txt", "1" if four else rng.choice(["0", "2", "-1"])]
    words += ["k.mid", "s.mid", "o.mid"] if four else ["out.mid"]
    shuffle = rng.random() < 0.3
    words.append("1" if shuffle else "0")
    preset = rng.choice([0, 1, 1, 2, 2, 3, 3, 4, 4])
    words.append(str(preset))
    if preset == 4:
        ranges = [(0, 7)] + [(0, 60)] * 6 + [(-60, 60)] * 3
        for low, high in ranges[: 7 if shuffle else 10]:
            words.append(str(rng.randint(low - (1 if rng.random() < 0.02 else 0), high)))
    words.append(str(rng.choice([40, 60, 90, 120, 150, 180, 255, rng.randint(40, 255), 39, 256])))
    if rng.random() < 0.05:
        words = words[: rng.randrange(len(words))]
    return " ".join(words) + "\n", four


def options(rng, natural=True):
    args = ["--seed", str(rng.randrange(2**32))]
    if rng.random() < 0.1:
        return args + ["--groove", "take.groove"] + (["-q"] if rng.random() < 0.25 else [])
    for flag in ["--natural", "--on-grid", "--no-blend", "-q"]:
        if rng.random() < 0.25 and (natural or flag != "--natural"):
            args.append(flag)
    if rng.random() < 0.2:
        args += ["--drift", str(rng.choice([0, 2, 5.5, 30]))]
    return args


def run(binary, directory, args, text):
    done = subprocess.run([binary] + args, cwd=directory, input=text.encode(), capture_output=True, timeout=120)
    files = {}
    for name in sorted(os.listdir(directory)):
        if name.endswith(".mid"):
            with open(os.path.join(directory, name), "rb") as f:
                files[name] = f.read()
    return done.returncode, done.stdout, done.stderr, files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--stderr", action="store_true")
    parser.add_argument("--without-natural", action="store_true")
    a = parser.parse_args()
    rng = random.Random(a.seed)
    same = wrote = 0
    for job in range(a.runs):
        text = pattern(rng)
        said, four = answers(rng)
        args = options(rng, not a.without_natural)
        results = []
        for binary in (a.old, a.new):
            directory = tempfile.mkdtemp(prefix="tokka-compare-")
            with open(os.path.join(directory, "p.txt"), "w", newline="") as f:
                f.write(text)
            source = os.path.join(EXAMPLES, "4-mic") if four else EXAMPLES
            for n in (1, 2, 3):
                shutil.copy(os.path.join(source, "TOKKA%d.DAT" % n), directory)
            shutil.copy(os.path.join(EXAMPLES, "take.groove"), directory)
            results.append(run(os.path.abspath(binary), directory, args, said))
            shutil.rmtree(directory)
        old, new = results
        keys = (0, 1, 2, 3) if a.stderr else (0, 1, 3)
        if all(old[k] == new[k] for k in keys):
            same += 1
            wrote += 1 if old[3] else 0
        else:
            print("job %d differs: %s %s" % (job, args, said.strip()), file=sys.stderr)
    print("%d of %d jobs alike (%d wrote files), seed %d" % (same, a.runs, wrote, a.seed))
    return 0 if same == a.runs else 1


if __name__ == "__main__":
    sys.exit(main())
