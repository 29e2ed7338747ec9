#!/usr/bin/env python3
"""Reads a Standard MIDI File with mido and prints what it sees, one fact a line,
so the tests can compare an independent reading with what the file should hold."""
import sys

import mido


def main(path):
    midi = mido.MidiFile(path)  # raises on a malformed file or a data byte above 127
    print("format", midi.type)
    print("tracks", len(midi.tracks))
    print("division", midi.ticks_per_beat)
    tempos = [m.tempo for m in midi.tracks[0] if m.type == "set_tempo"]
    print("tempo", tempos[0] if tempos else "none")
    tick = 0
    lines = []
    for message in midi.tracks[1]:
        tick += message.time
        if message.is_meta:
            if message.type == "end_of_track":
                print("drum-end", tick)
            elif message.type != "track_name":
                sys.exit("unexpected meta event in the drum track: %s" % message)
            continue
        if message.type != "note_on" or message.channel != 9:
            sys.exit("not a channel-10 note-on in the drum track: %s" % message)
        lines.append("%d %d %d" % (tick, message.note, message.velocity))
    print("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv[1])
