#!/usr/bin/python3
"""The picture tool's figures against files with known note times.

usage: groove_picture_test.py GROOVE_PICTURE TOKKA_BINARY
Exits 77 (skipped) when mido or matplotlib is missing, unless CI is set.
"""
import os
import subprocess
import sys
import tempfile

try:
    import mido
    import matplotlib  # noqa: F401  (the tool draws with it)
except ImportError as e:
    if os.environ.get("CI"):
        print("FAIL: %s (required under CI)" % e)
        sys.exit(1)
    print("SKIPPED: %s (Debian: python3-mido, python3-matplotlib)" % e)
    sys.exit(77)

MS_PER_TICK = 500000 / 480 / 1000  # at 120 BPM


def write_midi(path, notes, tempo=500000):
    """notes: (tick, note, velocity, channel), in time order."""
    midi = mido.MidiFile(type=1, ticks_per_beat=480)
    midi.tracks.append(mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=tempo, time=0)]))
    track = mido.MidiTrack()
    now = 0
    for tick, note, velocity, channel in notes:
        track.append(mido.Message("note_on", note=note, velocity=velocity, channel=channel, time=tick - now))
        now = tick
    track.append(mido.Message("note_on", note=36, velocity=0, channel=9, time=120))
    midi.tracks.append(track)
    midi.save(path)


def figures(tool, path, *options, warnings=None):
    out = subprocess.run([tool, path, "-o", path + ".png", *options], capture_output=True, text=True, check=True)
    if warnings is not None:
        warnings.append(out.stderr)
    rows = {}
    for line in out.stdout.splitlines()[1:4]:
        group, count, mean, spread = line.split()
        rows[group] = (int(count), float(mean), float(spread))
    with open(path + ".png", "rb") as png:
        assert png.read(8) == b"\x89PNG\r\n\x1a\n", "no PNG written"
    return rows


def mean_and_spread(ticks):
    ms = [t * MS_PER_TICK for t in ticks]
    mean = sum(ms) / len(ms)
    return mean, (sum((m - mean) ** 2 for m in ms) / (len(ms) - 1)) ** 0.5


def close(a, b):
    return abs(a - b) <= 0.006  # the table has two decimals


def main():
    tool, tokka = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures = []

    def expect(name, got, want):
        for group, (count, mean, spread) in want.items():
            c, m, s = got[group]
            if c != count or not close(m, mean) or not close(s, spread):
                failures.append("%s, %s: got %s, want %s" % (name, group, got[group], (count, mean, spread)))

    with tempfile.TemporaryDirectory() as work:
        # Kick 12 and 24 ticks into steps 0 and 1, its crash 6 into step 3, the
        # snare 6 into step 2; a silent lead and a note on another channel
        # are no notes.
        known = os.path.join(work, "known.mid")
        write_midi(known, [(0, 36, 0, 9), (12, 36, 100, 9), (144, 36, 90, 9), (246, 38, 80, 9), (366, 49, 70, 9),
                           (400, 42, 70, 0)])
        expect("sixteenths", figures(tool, known),
               {"kick": (3, *mean_and_spread([12, 24, 6])), "snare": (1, 6 * MS_PER_TICK, 0.0),
                "cymbal": (0, 0.0, 0.0)})
        # The same ticks read as 80-tick shuffle steps: 144 is 64 into step 1,
        # 366 is 46 into step 4; the tool says that they fit sixteenths better.
        said = []
        expect("shuffle", figures(tool, known, "--shuffle", warnings=said),
               {"kick": (3, *mean_and_spread([12, 64, 46])), "snare": (1, 6 * MS_PER_TICK, 0.0)})
        if "fit sixteenths (120 ticks) better" not in said[0]:
            failures.append("no warning that the notes fit sixteenths better: %r" % said[0])
        # A shuffle take is read on its own grid unasked: 80-tick steps, the
        # kick 5 and 7 ticks in, the hi-hat 3 into every step.
        swung = os.path.join(work, "swung.mid")
        write_midi(swung, [(5, 36, 90, 9)] + [(s * 80 + 3, 42, 60, 9) for s in range(1, 12)] + [(967, 36, 90, 9)])
        said = []
        expect("shuffle, told by the notes", figures(tool, swung, warnings=said),
               {"kick": (2, *mean_and_spread([5, 7])), "cymbal": (11, 3 * MS_PER_TICK, 0.0)})
        if said[0]:
            failures.append("a warning where the grid fits: %r" % said[0])
        # A take moved onto the grid: a note 4 ticks early is -4, not 116.
        early = os.path.join(work, "early.mid")
        write_midi(early, [(116, 42, 60, 9), (244, 42, 60, 9), (356, 42, 60, 9), (484, 42, 60, 9)])
        expect("on the grid", figures(tool, early), {"cymbal": (4, *mean_and_spread([-4, 4, -4, 4]))})
        # At 60 BPM a tick lasts twice as long.
        slow = os.path.join(work, "slow.mid")
        write_midi(slow, [(130, 42, 64, 9), (250, 46, 64, 9)], tempo=1000000)
        expect("60 BPM", figures(tool, slow), {"cymbal": (2, 10 * 2 * MS_PER_TICK, 0.0)})

        # Three files of a 4-mic set are one take; another channel is read when asked.
        parts = []
        for i, notes in enumerate([[(12, 36, 100, 9)], [(246, 38, 80, 9)], [(366, 49, 70, 9), (486, 42, 60, 9)]]):
            parts.append(os.path.join(work, "part%d.mid" % i))
            write_midi(parts[-1], notes)
        out = subprocess.run([tool, "--4-mic", *parts, "-o", os.path.join(work, "set.png")], capture_output=True,
                             text=True, check=True).stdout.splitlines()
        counts = {line.split()[0]: int(line.split()[1]) for line in out[1:4]}
        if counts != {"kick": 2, "snare": 1, "cymbal": 1}:
            failures.append("a 4-mic set as one take: %s" % counts)
        other = os.path.join(work, "other.mid")
        write_midi(other, [(12, 36, 100, 0), (132, 38, 100, 0), (150, 36, 100, 9)])
        expect("channel 1", figures(tool, other, "--drum-channel", "1"),
               {"kick": (1, 12 * MS_PER_TICK, 0.0), "snare": (1, 12 * MS_PER_TICK, 0.0)})
        # Two takes side by side: a table for each, the second named.
        out = subprocess.run([tool, known, "--beside", early, "-o", os.path.join(work, "two.png")],
                             capture_output=True, text=True, check=True).stdout.splitlines()
        if out[4] != early + ":" or out[5].split()[0] != "group" or out[8].split()[:2] != ["cymbal", "4"]:
            failures.append("two takes: %s" % out)
        bad = subprocess.run([tool, known, "--drum-channel", "17"], capture_output=True, text=True)
        if bad.returncode != 2 or "--drum-channel 17 is not a channel 1..16" not in bad.stderr:
            failures.append("channel 17 accepted: %r" % bad.stderr)

        # The time axis in bars and beats, by the file's meters: two bars of 4/4, then 3/4.
        from importlib.machinery import SourceFileLoader
        picture = SourceFileLoader("groove_picture", tool).load_module()
        # Two takes beside each other on one scale a row, however far apart their spreads.
        pair = []
        for path in (known, early):
            t = picture.read_take([path], 10)
            t.step_ticks = picture.choose_grid(t.notes, t.ticks_per_beat, None)
            picture.place_notes(t)
            pair.append(t)
        plt, fig, axes = picture.figure_of(pair, "")
        for row in range(1, 5):
            if axes[row][0].get_ylim() != axes[row][1].get_ylim():
                failures.append("two takes on two scales in row %d: %s, %s" %
                                (row, axes[row][0].get_ylim(), axes[row][1].get_ylim()))
        plt.close(fig)
        take = picture.Take("t", [], 1.0, 480, [(0, 4, 4), (3840, 3, 4)])
        labels = [take.beats_label(t) for t in (0, 480, 1920, 3360, 3840, 4320, 5280, 5760, 240)]
        if labels != ["1", "1.2", "2", "2.4", "3", "3.2", "4", "4.2", ""]:
            failures.append("bars and beats: %s" % labels)

        # A real take without humanising sits on the grid; the figures count its notes.
        with open(os.path.join(work, "p.txt"), "w") as p:
            p.write("9,0,0,5,0,0,0,0,0,0,0,0\n0,0,0,5,0,0,0,0,0,0,0,0\n0,9,0,5,0,0,0,0,0,0,0,0\n")
        subprocess.run([tokka, "-q"], input=b"p.txt 0 plain.mid 0 0 120", cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        expect("preset 0", figures(tool, os.path.join(work, "plain.mid")),
               {"kick": (1, 0.0, 0.0), "snare": (1, 0.0, 0.0), "cymbal": (3, 0.0, 0.0)})
        # The README's pictures are drawn into a folder of their own; docs/ is left as it was.
        docs = os.path.join(os.path.dirname(tool), "..", "docs")
        before = {n: open(os.path.join(docs, n), "rb").read() for n in os.listdir(docs) if n.endswith(".png")}
        drawn = os.path.join(work, "pictures")
        subprocess.run([os.path.join(os.path.dirname(tool), "docs-pictures"), "-o", drawn, tokka], check=True,
                       stdout=subprocess.DEVNULL)
        after = {n: open(os.path.join(docs, n), "rb").read() for n in os.listdir(docs) if n.endswith(".png")}
        if sorted(os.listdir(drawn)) != sorted(before) or after != before:
            failures.append("docs-pictures: drew %s, docs/ changed: %s" % (sorted(os.listdir(drawn)), after != before))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
