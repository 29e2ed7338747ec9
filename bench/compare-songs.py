#!/usr/bin/env python3
"""Runs the song commands through two builds of tokka and compares what they
write: the exit status, standard output, standard error and every file,
byte for byte. The songs are the shipped examples, the fuzz corpus and songs
made here under a fixed seed, byte by byte: formats 0 and 1, divisions 96 to
1000, tempo and meter changes (some on a step's tick), several drum tracks,
other tracks in running status, sysex and text, flams, stacked and
zero-length notes, note-offs as 0x8n and as 0x9n with velocity 0, offs that
end nothing and notes that never end, keys no voice stands for. Each song is
humanised in one-file and 4-mic mode with a random choice of every option
(preset or preset file, --plain with --on-grid, --no-blend, --drift,
--shuffle, --quantise, --groove, --drum-channel, the seed), and read with
--to-pattern, --learn-preset and --learn-groove; broken copies of some
(cut short, a byte changed, a number too long) test the refusals; text
patterns go through --humanise too.

usage: compare-songs.py OLD_TOKKA NEW_TOKKA [--songs N] [--seed S]
"""
import argparse
import glob
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..")


def varlen(v):
    assert v >= 0
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, 0x80 | (v & 0x7F))
        v >>= 7
    return bytes(out)


def track(events, running):
    """events: (tick, bytes), sorted; running status where asked and allowed."""
    body = bytearray()
    now = 0
    last = None
    for tick, data in events:
        body += varlen(tick - now)
        now = tick
        status = data[0]
        if running and status < 0xF0 and status == last:
            body += data[1:]
        else:
            body += data
        last = status if status < 0xF0 else None
    body += b"\x00\xff\x2f\x00"
    return b"MTrk" + len(body).to_bytes(4, "big") + body


def song(rng):
    division = rng.choice([96, 120, 192, 384, 480, 480, 960, 1000])
    step = division / 4
    bars = rng.choice([1, 2, 4, 8, 16, 40])
    meters = [(4, 2)]
    conductor = [(0, bytes([0xFF, 0x58, 4, 4, 2, 24, 8]))]
    tick = 0
    tempos = [(0, rng.randint(300000, 1000000))]
    for b in range(bars):
        beats, power = meters[-1]
        if rng.random() < 0.1:
            beats, power = rng.choice([(4, 2), (3, 2), (7, 3), (6, 3), (5, 2)])
            meters.append((beats, power))
            conductor.append((tick, bytes([0xFF, 0x58, 4, beats, power, 24, 8])))
        if rng.random() < 0.2:
            at = tick + rng.choice([0, int(step), rng.randint(0, division)])
            tempos.append((at, rng.randint(250000, 1200000)))
        tick += beats * division * 4 // (1 << power)
    end = tick
    for at, micros in tempos:
        conductor.append((at, bytes([0xFF, 0x51, 3]) + micros.to_bytes(3, "big")))
    conductor.sort(key=lambda e: e[0])
    keys = [36, 38, 42, 46, 44, 49, 51, 41, 45, 48, 37, 56, 54, 69, 75, 35, 40, 81, 28, 90]
    drum_tracks = rng.choice([1, 1, 2, 3])
    channel = rng.choice([9, 9, 9, 0])
    spread = rng.choice([0, 0, 0.05, 0.15, 0.3])
    tracks = [track(conductor, False)]
    for d in range(drum_tracks):
        events = []
        for s in range(int(end / step)):
            for key in rng.sample(keys, rng.choice([0, 0, 1, 1, 2, 3])):
                on = max(0, int(s * step + rng.gauss(0, spread * step)))
                length = rng.choice([0, 1, 5, int(step), int(step * 3)])
                events.append((on, bytes([0x90 | channel, key, rng.randint(1, 127)])))
                kind = rng.random()
                if kind < 0.45:
                    events.append((on + length, bytes([0x80 | channel, key, rng.randint(0, 127)])))
                elif kind < 0.9:
                    events.append((on + length, bytes([0x90 | channel, key, 0])))
                elif kind < 0.95:
                    events.append((on, bytes([0x90 | channel, key, 90])))  # stacked on its own tick
                # else: a note that never ends
                if rng.random() < 0.05:
                    events.append((on + 3, bytes([0x90 | channel, key, rng.randint(1, 127)])))  # a flam
            if rng.random() < 0.02:
                events.append((int(s * step), bytes([0x80 | channel, 42, 0])))  # an off that ends nothing
            if rng.random() < 0.03:
                events.append((int(s * step), bytes([0xB0 | channel, 7, rng.randint(0, 127)])))
        events.sort(key=lambda e: e[0])
        tracks.append(track(events, rng.random() < 0.5))
    others = []
    for s in range(0, int(end / step), 2):
        others.append((int(s * step), bytes([0x91, 60 + s % 12, 80])))
        others.append((int(s * step + step), bytes([0x91, 60 + s % 12, 0])))
        if s % 16 == 0:
            others.append((int(s * step), bytes([0xF0, 3, 0x43, 0x10, 0xF7])))
            others.append((int(s * step), bytes([0xFF, 0x01, 3]) + b"txt"))
    others.sort(key=lambda e: e[0])
    tracks.append(track(others, True))
    fmt = 1
    if len(tracks) == 2 and rng.random() < 0.3:
        fmt = 0
    head = b"MThd" + (6).to_bytes(4, "big") + fmt.to_bytes(2, "big") + len(tracks).to_bytes(2, "big") + \
        division.to_bytes(2, "big")
    return head + b"".join(tracks), channel


def humanise_args(rng, four, channel):
    args = ["--seed", str(rng.randrange(2**32))]
    args += ["--4-mic", "k.mid", "s.mid", "r.mid"] if four else ["-o", "out.mid"]
    if channel != 9:
        args += ["--drum-channel", str(channel + 1)]
    if rng.random() < 0.15:
        args += ["--groove", "take.groove"]
    else:
        if rng.random() < 0.7:
            args += ["--preset", rng.choice(["studio", "funk", "loose", "TOKKA1.DAT", "TOKKA3.DAT"])]
        if rng.random() < 0.4:
            args.append("--plain")
            for flag in ["--on-grid", "--no-blend"]:
                if rng.random() < 0.3:
                    args.append(flag)
            if rng.random() < 0.2:
                args += ["--drift", str(rng.choice([0, 3, 7.5, 30]))]
    if rng.random() < 0.25:
        args.append("--shuffle")
    if rng.random() < 0.3:
        args.append("--quantise")
    return args


def run(binary, directory, args):
    done = subprocess.run([binary] + args, cwd=directory, capture_output=True, timeout=300)
    files = {}
    for name in sorted(os.listdir(directory)):
        if name.endswith(".mid") and name != "song.mid":
            with open(os.path.join(directory, name), "rb") as f:
                files[name] = f.read()
    return done.returncode, done.stdout, done.stderr, files


def jobs(rng, count):
    """(name, song bytes or a file, argument lists) to run."""
    for path in sorted(glob.glob(os.path.join(ROOT, "examples", "*.mid*"))):
        with open(path, "rb") as f:
            yield os.path.basename(path), f.read(), 9
    # The fuzz target's inputs: a byte of its own choices, then the file.
    for path in sorted(glob.glob(os.path.join(ROOT, "fuzz", "corpus", "midi", "*"))):
        with open(path, "rb") as f:
            data = f.read()
        yield os.path.basename(path), data[1:], 0 if data[:1] >= b"\xf0" else 9
    for i in range(count):
        data, channel = song(rng)
        yield "song %d" % i, data, channel
        # Broken copies: cut short, a byte changed, a long number: the reader's refusals.
        if i % 3 == 0:
            at = rng.randrange(14, len(data))
            broken = [data[:at], data[:at] + bytes([rng.randrange(256)]) + data[at + 1:],
                      data[:at] + b"\x81\x82\x83\x84\x85" + data[at:]]
            for k, b in enumerate(broken):
                yield "song %d broken %d" % (i, k), b, channel
    for path in sorted(glob.glob(os.path.join(ROOT, "examples", "*.txt"))):
        with open(path, "rb") as f:
            yield os.path.basename(path), f.read(), 9


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--songs", type=int, default=150)
    parser.add_argument("--seed", type=int, default=1)
    a = parser.parse_args()
    rng = random.Random(a.seed)
    same = total = wrote = 0
    for name, data, channel in jobs(rng, a.songs):
        text = name.endswith(".txt")
        runs = [humanise_args(rng, four, channel) for four in (False, True) for _ in range(3)]
        if text:
            runs = [r + ["--tempo", str(rng.randint(40, 255))] for r in runs if "--quantise" not in r]
        else:
            extra = ["--drum-channel", str(channel + 1)] if channel != 9 else []
            for command in ("--to-pattern", "--learn-preset", "--learn-groove"):
                runs.append([command, "song.mid"] + extra + (["--shuffle"] if rng.random() < 0.3 else []))
        for args in runs:
            full = args if args[0].startswith("--to") or args[0].startswith("--learn") else ["--humanise", "song.mid"] + args
            results = []
            for binary in (a.old, a.new):
                directory = tempfile.mkdtemp(prefix="tokka-songs-")
                with open(os.path.join(directory, "song.mid"), "wb") as f:
                    f.write(data)
                for n in (1, 2, 3):
                    shutil.copy(os.path.join(ROOT, "examples", "TOKKA%d.DAT" % n), directory)
                shutil.copy(os.path.join(ROOT, "examples", "take.groove"), directory)
                results.append(run(os.path.abspath(binary), directory, full))
                shutil.rmtree(directory)
            total += 1
            if results[0] == results[1]:
                same += 1
                wrote += 1 if results[0][3] else 0
            else:
                differs = [k for k, what in enumerate(("status", "stdout", "stderr", "files"))
                           if results[0][k] != results[1][k]]
                print("%s %s differs in %s" % (name, " ".join(full), differs), file=sys.stderr)
    print("%d of %d song jobs alike (%d wrote files), seed %d" % (same, total, wrote, a.seed))
    return 0 if same == total else 1


if __name__ == "__main__":
    sys.exit(main())
