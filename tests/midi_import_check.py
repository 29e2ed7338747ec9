#!/usr/bin/python3
"""Drum MIDI files from writers other than tokka, read as patterns.

usage: midi_import_check.py TOKKA_BINARY

Files are made by hand with mido (divisions 96, 192, 480 and 960, format 0
and format 1 with a conductor track, running status, velocity-0 note-offs,
notes 20% off the grid, a note no voice stands for, drums on channel 1) and
by LilyPond's drum mode. For each, the grid is worked out here from the
notes, independently of tokka; tokka renders the file with preset 0, and
every note of its output must be at step x 120 ticks (80 in shuffle mode)
with velocity level x 14 - 6. Then a text pattern rendered with preset 0
and read back with --to-pattern gives the same levels, and a MIDI pattern
renders the same through the dialogue as through its --to-pattern text.
Every file, and a song of several tracks with tempo and meter changes, is
also humanised with --humanise and read back with mido: everything but the
drum notes' times and velocities must be as the file had it.
Exits 77 (skipped) when mido or lilypond is missing, unless CI is set.
"""
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import mido
except ImportError as e:
    if os.environ.get("CI"):
        print("FAIL: %s (required under CI)" % e)
        sys.exit(1)
    print("SKIPPED: %s (Debian: python3-mido)" % e)
    sys.exit(77)

# General MIDI percussion notes and the pattern column (0-based) they are read as.
COLUMN_OF = {35: 0, 36: 0, 38: 1, 40: 1, 39: 1, 37: 10, 42: 3, 44: 4, 46: 2, 49: 5, 57: 5, 55: 5, 52: 5,
             51: 6, 59: 6, 53: 6, 41: 7, 43: 7, 45: 8, 47: 8, 48: 9, 50: 9, 56: 11}
NOTE_OF_COLUMN = [36, 38, 46, 42, 44, 49, 51, 41, 45, 48, 37, 56]


def expected_grid(path, channel, shuffle):
    """{(step, column): level} as the notes of the file give it, read with mido."""
    midi = mido.MidiFile(path)
    per_quarter = 6 if shuffle else 4
    grid = {}
    for track in midi.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type != "note_on" or msg.velocity == 0 or msg.channel != channel - 1:
                continue
            if msg.note not in COLUMN_OF:
                continue
            step = (2 * tick * per_quarter + midi.ticks_per_beat) // (2 * midi.ticks_per_beat)
            level = min(9, max(1, (msg.velocity + 13) // 14))
            key = (step, COLUMN_OF[msg.note])
            grid[key] = max(grid.get(key, 0), level)
    return grid


def rendered_grid(path, shuffle):
    """{(step, column): level} of what tokka wrote with preset 0, checking every note is on the grid."""
    midi = mido.MidiFile(path)
    step_ticks = 80 if shuffle else 120
    grid = {}
    problems = []
    tick = 0
    for msg in midi.tracks[1]:
        tick += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            if tick % step_ticks != 0:
                problems.append("note %d at tick %d is off the grid" % (msg.note, tick))
            if (msg.velocity + 6) % 14 != 0:
                problems.append("note %d has velocity %d, no level's" % (msg.note, msg.velocity))
            grid[(tick // step_ticks, NOTE_OF_COLUMN.index(msg.note))] = (msg.velocity + 6) // 14
    return grid, problems


def run(tokka, work, answers, *args):
    return subprocess.run([tokka, "--seed", "5", *args], input=answers.encode(), cwd=work, capture_output=True)


def save(midi, path):
    midi.save(path)
    return path


def hand_built(work, division, format_, channel=10, off=0.0, unmapped=False):
    """A bar and a half of rock beat with every writer's habits."""
    sixteenth = division // 4
    notes = []  # (tick, note, velocity)
    for step in range(24):
        shift = int(off * sixteenth) * (1 if step % 2 else -1) if step > 0 else 0
        if step % 2 == 0:
            notes.append((step * sixteenth + shift, 42, 50 + 10 * (step % 4 == 0)))
        if step % 8 == 0:
            notes.append((step * sixteenth + shift, 36, 110))
        if step % 8 == 4:
            notes.append((step * sixteenth + shift, 38, 100))
    if unmapped:
        notes.append((3 * sixteenth, 54, 70))
    notes.sort()
    track = mido.MidiTrack()
    now = 0
    for tick, note, velocity in notes:
        track.append(mido.Message("note_on", note=note, velocity=velocity, channel=channel - 1, time=tick - now))
        track.append(mido.Message("note_on", note=note, velocity=0, channel=channel - 1, time=0))
        now = tick
    midi = mido.MidiFile(type=format_, ticks_per_beat=division)
    if format_ == 1:
        midi.tracks.append(mido.MidiTrack([mido.MetaMessage("time_signature", numerator=4, denominator=4),
                                           mido.MetaMessage("set_tempo", tempo=600000)]))
    midi.tracks.append(track)
    return save(midi, os.path.join(work, "hand-%d-%d-%d-%s.mid" % (division, format_, channel, off)))


def running_status(work):
    """Raw bytes: one status byte for every event of the track."""
    events = bytes([0x00, 0x99, 36, 100, 0x00, 42, 60, 0x78, 42, 0, 0x00, 36, 0, 0x78, 38, 90, 0x00, 42, 60,
                    0x81, 0x70, 42, 0, 0x00, 38, 0, 0x00, 0xFF, 0x2F, 0x00])
    data = b"MThd" + bytes([0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0]) + b"MTrk" + len(events).to_bytes(4, "big") + events
    path = os.path.join(work, "running.mid")
    with open(path, "wb") as f:
        f.write(data)
    return path


LILYPOND = r"""
\version "2.24.0"
\score {
  \new DrumStaff \with { midiInstrument = "drums" } \drummode {
    \time 4/4 \tempo 4 = 100
    bd8\f hh8\p sn8\ff hh8\p bd8\f bd8\f sn8\ff hh8\p |
    <bd cymc>4\f hh16\mp hh16\mp tomfh8 sn4\ff r4 |
  }
  \midi { }
}
"""


def lilypond_file(work):
    if shutil.which("lilypond") is None:
        return None
    with open(os.path.join(work, "drums.ly"), "w") as f:
        f.write(LILYPOND)
    subprocess.run(["lilypond", "--loglevel=ERROR", "drums.ly"], cwd=work, check=True, capture_output=True)
    return os.path.join(work, "drums.midi")


def main():
    tokka = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        cases = []  # (name, file, channel, shuffle)
        for division in (96, 192, 480, 960):
            for format_ in (0, 1):
                cases.append(("division %d, format %d" % (division, format_), hand_built(work, division, format_),
                              10, False))
        cases.append(("20% off the grid, a note without a voice", hand_built(work, 480, 1, off=0.2, unmapped=True),
                      10, False))
        cases.append(("drums on channel 1", hand_built(work, 192, 1, channel=1), 1, False))
        cases.append(("running status", running_status(work), 10, False))
        cases.append(("read on the shuffle grid", hand_built(work, 480, 1), 10, True))
        lily = lilypond_file(work)
        if lily is None:
            if os.environ.get("CI"):
                failures.append("no lilypond (Debian: lilypond), required under CI")
            else:
                print("lilypond missing: its case is skipped")
        else:
            cases.append(("LilyPond's drum mode", lily, 10, False))
        for name, path, channel, shuffle in cases:
            out = os.path.join(work, "out.mid")
            answers = "%s 0 out.mid %d 0 120" % (os.path.basename(path), 1 if shuffle else 0)
            r = run(tokka, work, answers, "-q", "--drum-channel", str(channel))
            if r.returncode != 0:
                failures.append("%s: tokka failed: %s" % (name, r.stderr.decode()))
                continue
            want = expected_grid(path, channel, shuffle)
            got, problems = rendered_grid(out, shuffle)
            failures += ["%s: %s" % (name, p) for p in problems]
            if got != want:
                failures.append("%s: rendered %s, the file gives %s" % (name, sorted(got.items()),
                                                                       sorted(want.items())))
        unmapped = run(tokka, work, os.path.basename(cases[8][1]) + " 0 x.mid 0 0 120")
        if b"1 note left out, no voice stands for it: 1 of key 54 (tambourine)" not in unmapped.stderr:
            failures.append("no line for the tambourine: %r" % unmapped.stderr)

        # A text pattern rendered with preset 0 and read back gives its levels.
        with open(os.path.join(work, "p.txt"), "w") as p:
            rows = ["%d,%d,0,%d,0,0,0,0,0,0,0,%d" % (s % 8 == 0 and 8, s % 8 == 4 and 7, s % 2 == 0 and 5,
                                                     s == 30 and 3) for s in range(32)]
            p.write("\n".join(rows) + "\n")
        run(tokka, work, "p.txt 0 plain.mid 0 0 120", "-q")
        back = subprocess.run([tokka, "--to-pattern", "plain.mid", "-q"], cwd=work, capture_output=True, text=True)
        lines = [line for line in back.stdout.splitlines() if not line.startswith("A")]
        if lines != rows:
            failures.append("round trip: %s, wanted %s" % (lines[:4], rows[:4]))

        # Through the dialogue or through its text, a MIDI pattern renders alike.
        with open(os.path.join(work, "TOKKA1.DAT"), "w") as preset:
            preset.write("4,31,26,30,24,33,19,0,0,0\n")
        source = cases[8][1]
        with open(os.path.join(work, "as-text.txt"), "w") as t:
            t.write(subprocess.run([tokka, "--to-pattern", source, "-q"], cwd=work, capture_output=True,
                                   text=True).stdout)
        run(tokka, work, "%s 1 k1.mid s1.mid o1.mid 0 1 110" % os.path.basename(source), "-q")
        run(tokka, work, "as-text.txt 1 k2.mid s2.mid o2.mid 0 1 110", "-q")
        for a, b in (("k1", "k2"), ("s1", "s2"), ("o1", "o2")):
            with open(os.path.join(work, a + ".mid"), "rb") as fa, open(os.path.join(work, b + ".mid"), "rb") as fb:
                if fa.read() != fb.read():
                    failures.append("%s and %s differ" % (a, b))
        # Humanised as they are: read back independently, nothing but the drum
        # notes' times and velocities changes.
        song = many_tracks_song(work)
        for name, path, channel, shuffle in cases + [("a song of several tracks", song, 10, False)]:
            out = os.path.join(work, "human.mid")
            flags = ["--humanise", os.path.basename(path), "-o", "human.mid", "--seed", "3",
                     "--drum-channel", str(channel)] + (["--shuffle"] if shuffle else [])
            r = subprocess.run([tokka] + flags, cwd=work, capture_output=True)
            if r.returncode != 0:
                failures.append("%s: --humanise failed: %s" % (name, r.stderr.decode()))
                continue
            failures += ["%s, humanised: %s" % (name, p) for p in kept_but_drums(path, out, channel)]
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


def many_tracks_song(work):
    """A format-1 song: a conductor with 40 tempo changes and a meter change, bass, piano and drums."""
    midi = mido.MidiFile(type=1, ticks_per_beat=480)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    for i in range(40):
        conductor.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(90 + i * 3), time=0 if i == 0 else 960))
    conductor.append(mido.MetaMessage("time_signature", numerator=3, denominator=4, time=0))
    midi.tracks.append(conductor)
    for channel, base in ((0, 40), (1, 64)):
        t = mido.MidiTrack()
        t.append(mido.Message("program_change", channel=channel, program=base % 8, time=0))
        for i in range(80):
            t.append(mido.Message("note_on", channel=channel, note=base + i % 7, velocity=70, time=0 if i == 0 else 240))
            t.append(mido.Message("control_change", channel=channel, control=1, value=i % 128, time=120))
            t.append(mido.Message("note_off", channel=channel, note=base + i % 7, velocity=0, time=120))
        midi.tracks.append(t)
    drums = mido.MidiTrack()
    drums.append(mido.Message("control_change", channel=9, control=7, value=100, time=0))
    for step in range(40 * 8):
        for key in [42] + ([36] if step % 8 == 0 else []) + ([38] if step % 8 == 4 else []) + \
                ([54] if step % 16 == 6 else []) + ([63] if step % 8 == 7 else []):
            drums.append(mido.Message("note_on", channel=9, note=key, velocity=60 + key % 40, time=0))
        drums.append(mido.Message("note_off", channel=9, note=42, velocity=0, time=60))
        drums.append(mido.Message("note_off", channel=9, note=36, velocity=0, time=0))
        drums.append(mido.Message("note_off", channel=9, note=38, velocity=0, time=0))
        drums.append(mido.Message("pitchwheel", channel=9, pitch=0, time=60))
    midi.tracks.append(drums)
    path = os.path.join(work, "song.mid")
    midi.save(path)
    return path


def absolute(track):
    now = 0
    for msg in track:
        now += msg.time
        yield now, msg


def kept_but_drums(before_path, after_path, channel):
    """What differs between a file and its humanised copy beyond the drum notes' times and velocities."""
    problems = []
    before = mido.MidiFile(before_path)
    after = mido.MidiFile(after_path)
    if (before.type, before.ticks_per_beat, len(before.tracks)) != (after.type, after.ticks_per_beat,
                                                                       len(after.tracks)):
        return ["format, division or tracks differ"]
    is_drum = lambda m: m.type in ("note_on", "note_off") and m.channel == channel - 1
    for number, (a, b) in enumerate(zip(before.tracks, after.tracks)):
        kept_a = [(t, m.copy(time=0)) for t, m in absolute(a) if not is_drum(m) and m.type != "end_of_track"]
        kept_b = [(t, m.copy(time=0)) for t, m in absolute(b) if not is_drum(m) and m.type != "end_of_track"]
        if kept_a != kept_b:
            problems.append("track %d: the events that do not move moved or changed" % number)
        ons_a = sorted(m.note for _, m in absolute(a) if is_drum(m) and m.type == "note_on" and m.velocity > 0)
        ons_b = sorted(m.note for _, m in absolute(b) if is_drum(m) and m.type == "note_on" and m.velocity > 0)
        if ons_a != ons_b:
            problems.append("track %d: the drum notes are not the same keys" % number)
        end_a = [t for t, m in absolute(a) if m.type == "end_of_track"]
        end_b = [t for t, m in absolute(b) if m.type == "end_of_track"]
        if end_a and end_b and end_b[0] < end_a[0]:
            problems.append("track %d: its end came earlier" % number)
    return problems


if __name__ == "__main__":
    sys.exit(main())
