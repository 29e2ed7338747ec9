#!/usr/bin/env python3
# Usage: bench/groove-meters.py TOKKA  (needs mido; writes into /tmp/mm)
# A 4/4 + 7/8 take with a profile of its own per meter; learned, played on
# its own part on the grid, and compared place by place.
import mido, os, random, subprocess, sys, statistics as st, math
binary = sys.argv[1]
os.makedirs('/tmp/mm', exist_ok=True)
rng = random.Random(7)
prof16 = [0, 6, -5, 7, 0, 5, -6, 6, 1, 6, -5, 7, 0, 5, -6, 6]
prof14 = [2, -6, 8, -4, 3, -7, 6, -5, 2, -6, 9, -3, 1, -8]
kick16 = {0: 8, 8: 6, 10: 9}; snare16 = {4: 12, 12: 12}
kick14 = {0: 4, 6: 3}; snare14 = {4: 10, 10: 10}
bars = [16, 16, 14, 14] * 16
def write(name, played):
    mid = mido.MidiFile(ticks_per_beat=480)
    cond = mido.MidiTrack(); drums = mido.MidiTrack(); mid.tracks += [cond, drums]
    ev = []; cev = [(0, mido.MetaMessage('set_tempo', tempo=500000))]
    start = 0; last = 0; noise = 0
    for steps in bars:
        if steps != last:
            cev.append((start, mido.MetaMessage('time_signature', numerator=4 if steps == 16 else 7, denominator=4 if steps == 16 else 8)))
            last = steps
        prof, kick, snare = (prof16, kick16, snare16) if steps == 16 else (prof14, kick14, snare14)
        for p in range(steps):
            t0 = start + 120 * p
            def at(ms):
                return max(0, round(t0 + (ms / (500 / 480) if played else 0)))
            noise = 0.4 * noise + math.sqrt(1 - 0.16) * 5 * rng.gauss(0, 1)
            ev.append((at(prof[p] + 3 * rng.gauss(0, 1)), 42, max(1, min(127, round((96 if p % 4 == 0 else 64) + noise)))))
            if p in kick: ev.append((at(kick[p] + 4 * rng.gauss(0, 1)), 36, 100))
            if p in snare: ev.append((at(snare[p] + 4 * rng.gauss(0, 1)), 38, 95))
        start += 120 * steps
    msgs = []
    for t, k, v in ev:
        msgs.append((t, 1, mido.Message('note_on', channel=9, note=k, velocity=v)))
        msgs.append((t + 30, 0, mido.Message('note_off', channel=9, note=k, velocity=0)))
    for trk, lst in ((cond, [(t, 0, m) for t, m in cev]), (drums, msgs)):
        lst.sort(key=lambda x: (x[0], x[1])); now = 0
        for t, _, m in lst:
            trk.append(m.copy(time=t - now)); now = t
    mid.save(name)
def places(name):
    mid = mido.MidiFile(name)
    starts = []; s = 0
    for steps in bars: starts.append((s, steps)); s += 120 * steps
    out = {}
    for trk in mid.tracks:
        now = 0
        for m in trk:
            now += m.time
            if m.type == 'note_on' and m.velocity > 0 and m.channel == 9:
                step = round(now / 120)
                b = max(i for i, (st0, _) in enumerate(starts) if st0 <= step * 120)
                st0, steps = starts[b]
                key = (steps, m.note, step - st0 // 120)
                out.setdefault(key, []).append((now - 120 * step) * 500 / 480)
    return {k: st.mean(v) for k, v in out.items() if len(v) >= 8}
write('/tmp/mm/take.mid', True)
write('/tmp/mm/grid.mid', False)
g = subprocess.run([binary, '--learn-groove', '/tmp/mm/take.mid', '-q'], capture_output=True, text=True)
open('/tmp/mm/take.groove', 'w').write(g.stdout)
take = places('/tmp/mm/take.mid')
res = {}
for seed in range(10):
    r = subprocess.run([binary, '--humanise', '/tmp/mm/grid.mid', '-o', '/tmp/mm/out.mid', '--groove', '/tmp/mm/take.groove', '--seed', str(seed + 1), '-q'], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    for k, v in places('/tmp/mm/out.mid').items(): res.setdefault(k, []).append(v)
for meter in (16, 14):
    keys = [k for k in take if k[0] == meter and k in res]
    a = [take[k] - st.mean(take[x] for x in keys) for k in keys]
    b = [st.mean(res[k]) - st.mean(st.mean(res[x]) for x in keys) for k in keys]
    rms = math.sqrt(sum((x - y) ** 2 for x, y in zip(a, b)) / len(a))
    ma, mb = st.mean(a), st.mean(b)
    r = sum((x - ma) * (y - mb) for x, y in zip(a, b)) / math.sqrt(sum((x - ma) ** 2 for x in a) * sum((y - mb) ** 2 for y in b))
    print("bars of %d: %d places, RMS %.2f ms, r %.3f" % (meter, len(keys), rms, r))
