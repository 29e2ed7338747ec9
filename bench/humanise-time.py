#!/usr/bin/env python3
"""Times tokka --humanise of a large song (made here with mido: over 50,000
drum notes and several other tracks, tempo changes) side by side with a
floor that only reads the file and writes it back through a temporary file
and a rename (bench/song_floor), and the same floor writing every event
anew (song_floor --events), interleaved, beside an empty song's run of
each. Prints the medians and the ratio of the extra costs (large less
empty). Peak memory: /usr/bin/time -v on each, by hand.

usage: humanise-time.py TOKKA SONG_FLOOR [--rounds N]
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import mido

parser = argparse.ArgumentParser()
parser.add_argument("tokka")
parser.add_argument("floor")
parser.add_argument("--rounds", type=int, default=7)
args = parser.parse_args()
args.tokka = os.path.abspath(args.tokka)
args.floor = os.path.abspath(args.floor)


def song(path, bars):
    midi = mido.MidiFile(type=1, ticks_per_beat=480)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    for i in range(max(1, bars // 4)):
        conductor.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(100 + i % 40), time=0 if i == 0 else 4 * 1920))
    midi.tracks.append(conductor)
    for channel in range(4):
        t = mido.MidiTrack()
        for i in range(bars * 8):
            t.append(mido.Message("note_on", channel=channel, note=40 + channel * 7 + i % 5, velocity=70, time=0 if i == 0 else 120))
            t.append(mido.Message("note_off", channel=channel, note=40 + channel * 7 + i % 5, velocity=0, time=120))
        midi.tracks.append(t)
    drums = mido.MidiTrack()
    for step in range(bars * 16):
        keys = [42] + ([36] if step % 8 == 0 else []) + ([38] if step % 8 == 4 else []) + ([54] if step % 2 else [])
        for key in keys:
            drums.append(mido.Message("note_on", channel=9, note=key, velocity=80, time=0))
        drums.append(mido.Message("note_off", channel=9, note=42, velocity=0, time=60))
        for key in keys[1:]:
            drums.append(mido.Message("note_off", channel=9, note=key, velocity=0, time=0))
        drums[-1].time += 60 if len(keys) > 1 else 0
        if len(keys) == 1:
            drums.append(mido.Message("control_change", channel=9, control=1, value=0, time=60))
    midi.tracks.append(drums)
    midi.save(path)
    return sum(1 for m in drums if m.type == "note_on")


def timed(command):
    # Spawned, so that the child does not start with this process's pages.
    start = time.perf_counter()
    null = os.open(os.devnull, os.O_WRONLY)
    pid = os.posix_spawn(command[0], command, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, null, 1), (os.POSIX_SPAWN_DUP2, null, 2)])
    os.close(null)
    _, status = os.waitpid(pid, 0)
    if status != 0:
        sys.exit("failed: %s" % command)
    return time.perf_counter() - start


with tempfile.TemporaryDirectory(dir="/dev/shm" if os.access("/dev/shm", os.W_OK) else None) as work:
    big = os.path.join(work, "big.mid")
    small = os.path.join(work, "small.mid")
    notes = song(big, 2048)
    song(small, 1)
    out = os.path.join(work, "out.mid")
    runs = {
        "tokka large": [args.tokka, "--humanise", big, "-o", out, "-q", "--seed", "1"],
        "tokka empty": [args.tokka, "--humanise", small, "-o", out, "-q", "--seed", "1"],
        "floor large": [args.floor, big, out],
        "floor empty": [args.floor, small, out],
        "events floor large": [args.floor, "--events", big, out],
        "events floor empty": [args.floor, "--events", small, out],
    }
    times = {name: [] for name in runs}
    for _ in range(args.rounds):
        for name, command in runs.items():
            times[name].append(timed(command))
    m = {name: statistics.median(v) for name, v in times.items()}
    extra_tokka = m["tokka large"] - m["tokka empty"]
    extra_floor = m["floor large"] - m["floor empty"]
    extra_events = m["events floor large"] - m["events floor empty"]
    print("song of %d drum notes, %d bytes, 6 tracks: --humanise %.1f ms, floor %.1f ms; extra %.1f ms against %.1f, "
          "ratio %.2f (aim 3)" %
          (notes, os.path.getsize(big), m["tokka large"] * 1e3, m["floor large"] * 1e3, extra_tokka * 1e3,
           extra_floor * 1e3, extra_tokka / extra_floor))
    print("the floor that also writes every event anew: extra %.1f ms; --humanise against it %.2f" %
          (extra_events * 1e3, extra_tokka / extra_events))
