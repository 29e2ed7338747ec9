#!/usr/bin/env python3
"""Writes a dense played drum part for timing --learn-preset: 4096 sixteenths
(256 bars of 4/4) at a tempo, every step a closed hi-hat, the kick and snare
of a rock groove with ghost notes and fills, each note off its step by a
drummer's spread, as a Standard MIDI File (format 0, 480 ticks a quarter).

usage: dense-take.py OUT.mid [--tempo BPM] [--seed N] [--steps N]
"""
import argparse
import random

import mido

parser = argparse.ArgumentParser()
parser.add_argument("out")
parser.add_argument("--tempo", type=int, default=120)
parser.add_argument("--seed", type=int, default=1)
parser.add_argument("--steps", type=int, default=4096)
args = parser.parse_args()

rng = random.Random(args.seed)
step_ticks = 120
notes = []  # (tick, key, velocity)
for step in range(args.steps):
    place = step % 16
    base = step * step_ticks
    hits = [(42, 70 + (20 if place % 4 == 0 else 0))]
    if place in (0, 8, 10):
        hits.append((36, 100))
    if place in (4, 12):
        hits.append((38, 110))
    elif place % 2 == 1 and rng.random() < 0.3:
        hits.append((38, 28))  # a ghost note
    if step % 64 >= 60:
        hits.append((rng.choice((41, 45, 48)), 90))  # a fill
    for key, velocity in hits:
        spread = {36: 13, 38: 10, 42: 9}.get(key, 11) * args.tempo / 60000 * 480  # ms as ticks
        tick = max(0, round(base + 20 + rng.gauss(0, spread)))
        notes.append((tick, key, min(127, max(1, velocity + rng.randint(-6, 6)))))

events = []
for tick, key, velocity in notes:
    events.append((tick, 1, mido.Message("note_on", channel=9, note=key, velocity=velocity)))
    events.append((tick + 30, 0, mido.Message("note_off", channel=9, note=key, velocity=0)))
events.sort(key=lambda e: (e[0], e[1]))
track = mido.MidiTrack()
track.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(args.tempo), time=0))
track.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
now = 0
for tick, _, message in events:
    track.append(message.copy(time=tick - now))
    now = tick
track.append(mido.MetaMessage("end_of_track", time=0))
midi = mido.MidiFile(type=0, ticks_per_beat=480)
midi.tracks.append(track)
midi.save(args.out)
