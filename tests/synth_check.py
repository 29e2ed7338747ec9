#!/usr/bin/python3
"""Plays every shipped example through a real General MIDI synthesizer.

Renders each file tokka writes for the examples (one file, shuffle, 4-mic)
to WAV with fluidsynth and the FluidR3 GM sound font, then checks that each
rendering sounds, lasts the MIDI length plus a release tail, has an onset
within 10 ms of at least 90% of the distinct note-on times (and of far fewer
times picked at random, so that the onsets mean something), and, in 4-mic
mode, that the kick file's energy sits low and the snare file's in the
middle band.

usage: synth_check.py TOKKA_BINARY EXAMPLES_DIR
Exits 77 (skipped) when fluidsynth, the sound font, numpy or mido is
missing, unless CI is set: then that is a failure.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import wave

SOUND_FONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
RATE = 44100
TOLERANCE = 0.010  # seconds between a note-on and the onset heard
SHARE = 0.90       # of the distinct note times that must be heard in time

# Answer files under examples/, each run in its own directory, and what their files hold.
EXAMPLES = [
    ("rock.answers", {"rock.mid": "all"}),
    ("funk.answers", {"funk.mid": "all"}),
    ("shuffle.answers", {"shuffle.mid": "all"}),
    ("drums.answers", {"drums-humanised.mid": "all"}),  # a drum part LilyPond wrote, read as the pattern
    ("4-mic/funk-4mic.answers",
     {"4-mic/funk-kick.mid": "kick", "4-mic/funk-snare.mid": "snare", "4-mic/funk-overhead.mid": "all"}),
]


def skip(why):
    if os.environ.get("CI"):
        print("FAIL: %s (required under CI)" % why)
        sys.exit(1)
    print("SKIPPED: %s" % why)
    sys.exit(77)


try:
    import numpy as np
    import mido
except ImportError as e:
    skip("%s (Debian: python3-numpy, python3-mido)" % e)


def note_times(path):
    """Distinct times in seconds of the sounding note-ons, and the file's length."""
    now = 0.0
    times = set()
    for msg in mido.MidiFile(path):
        now += msg.time
        if msg.type == "note_on" and msg.velocity > 0:
            times.add(round(now, 6))
    return sorted(times), now


def render(mid, wav):
    subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", "0.6", "-r", str(RATE), "-F", wav, SOUND_FONT, mid],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with wave.open(wav) as w:
        assert w.getsampwidth() == 2, "16-bit output expected"
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
        data = data.reshape(-1, w.getnchannels()).mean(axis=1) / 32768.0
        return data, w.getframerate()


def onset_strength(signal, rate):
    """Spectral flux on a 1 ms hop, in log bands, against the band maxima of a few
    frames before: a drum attack stands out of the ringing of earlier notes.
    Returns the strength per frame and the time of frame 0."""
    hop = rate // 1000
    size = 1024
    # Half a window of silence first, so that frame i is centred on i ms and a
    # note at time 0 has frames before it.
    signal = np.concatenate([np.zeros(size // 2), signal])
    frames = 1 + max(0, (len(signal) - size) // hop)
    index = np.arange(size)[None, :] + hop * np.arange(frames)[:, None]
    magnitude = np.abs(np.fft.rfft(signal[index] * np.hanning(size), axis=1))
    freqs = np.fft.rfftfreq(size, 1.0 / rate)
    edges = np.geomspace(30.0, 16000.0, 50)
    bank = np.zeros((48, len(freqs)))
    for b in range(48):
        lo, centre, hi = edges[b], edges[b + 1], edges[b + 2]
        bank[b] = np.clip(np.minimum((freqs - lo) / (centre - lo), (hi - freqs) / (hi - centre)), 0, None)
    bands = np.log10(1 + 100.0 * magnitude @ bank.T)
    before = np.maximum(np.maximum(bands[:, :-2], bands[:, 1:-1]), bands[:, 2:])
    before = np.pad(before, ((0, 0), (1, 1)), mode="edge")
    lag = 4
    flux = np.zeros(frames)
    flux[lag:] = np.maximum(bands[lag:] - before[:-lag], 0).sum(axis=1)
    return flux, 0.0


def attacks(flux, start, rate):
    """Times of the attacks: the peaks of the flux, each the largest within
    3 ms, that stand clear of the file's usual level and of the shimmer of a
    ringing cymbal."""
    hop = rate // 1000
    floor = max(3 * np.median(flux[flux > 0]), 0.02 * flux.max()) if np.any(flux > 0) else 0.0
    found = []
    for i in range(1, len(flux) - 1):
        if flux[i] > floor and flux[i] == flux[max(0, i - 3):i + 4].max():
            found.append(start + i * hop / rate)
    return np.array(found)


def share_in_time(heard, times, shift=0.0):
    """The share of the note times with an attack heard within 10 ms."""
    if not times or heard.size == 0:
        return 0.0
    return sum(1 for t in times if np.abs(heard - (t + shift)).min() <= TOLERANCE) / len(times)


def band_shares(signal, rate):
    spectrum = np.abs(np.fft.rfft(signal)) ** 2
    freqs = np.fft.rfftfreq(len(signal), 1.0 / rate)
    total = spectrum.sum()
    low = spectrum[freqs < 200].sum() / total
    mid = spectrum[(freqs >= 200) & (freqs < 5000)].sum() / total
    return low, mid


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    tokka, examples = os.path.abspath(sys.argv[1]), sys.argv[2]
    if shutil.which("fluidsynth") is None:
        skip("fluidsynth is not installed (Debian: fluidsynth)")
    if not os.path.exists(SOUND_FONT):
        skip("the sound font %s is missing (Debian: fluid-soundfont-gm)" % SOUND_FONT)
    failures = []
    work = os.path.join(tempfile.mkdtemp(), "examples")
    try:
        shutil.copytree(examples, work, ignore=shutil.ignore_patterns("*.mid", "*.wav"))
        for answers, outputs in EXAMPLES:
            with open(os.path.join(work, answers), "rb") as stdin:
                subprocess.run([tokka, "--seed", "1", "-q"], stdin=stdin, cwd=os.path.dirname(os.path.join(work, answers)),
                               check=True, stdout=subprocess.DEVNULL)
            shares = {}
            for mid, voices in outputs.items():
                path = os.path.join(work, mid)
                times, length = note_times(path)
                signal, rate = render(path, os.path.join(work, mid + ".wav"))
                seconds = len(signal) / rate
                peak = np.abs(signal).max()
                flux, start = onset_strength(signal, rate)
                heard = attacks(flux, start, rate)
                share = share_in_time(heard, times)
                # The check can tell: at times picked at random, far fewer attacks are heard.
                chance = np.random.default_rng(1).uniform(0.0, length, 400)
                control = share_in_time(heard, list(chance))
                low, middle = band_shares(signal, rate)
                shares[voices] = (low, middle)
                print("%-24s %2d note times, %5.1f%% heard within 10 ms (at random times: %5.1f%%), %.2f s of MIDI, "
                      "%.2f s of audio, peak %.2f, energy <200 Hz %.2f, 200-5000 Hz %.2f"
                      % (mid, len(times), 100 * share, 100 * control, length, seconds, peak, low, middle))
                if peak < 0.01:
                    failures.append("%s: the rendering is silent" % mid)
                # The synthesizer plays on while the last notes ring out; a crash rings longest.
                if not length <= seconds <= length + 20:
                    failures.append("%s: %.2f s of audio for %.2f s of MIDI" % (mid, seconds, length))
                tail = signal[int((length + 0.5) * rate):]
                body = signal[:int(length * rate)]
                if tail.size and np.sqrt(np.mean(tail ** 2)) >= np.sqrt(np.mean(body ** 2)):
                    failures.append("%s: the audio after the MIDI ends is not a decaying tail" % mid)
                if share < SHARE:
                    failures.append("%s: only %.1f%% of the note times heard within 10 ms" % (mid, 100 * share))
                if share - control < 0.3:
                    failures.append("%s: %.1f%% heard at random times: the onsets say nothing"
                                    % (mid, 100 * control))
            if "kick" in shares:
                if not shares["kick"][0] > 0.5:
                    failures.append("kick file: %.2f of its energy below 200 Hz" % shares["kick"][0])
                if not shares["snare"][1] > 0.5 or not shares["snare"][0] < shares["kick"][0]:
                    failures.append("snare file: %.2f of its energy in 200-5000 Hz, %.2f below 200 Hz"
                                    % (shares["snare"][1], shares["snare"][0]))
    finally:
        shutil.rmtree(os.path.dirname(work))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
