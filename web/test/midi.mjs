// Songs for the page's tests, written here, and drum notes read back: a
// writer and a reader of Standard MIDI Files, of their own.

function varLen(n) {
  const bytes = [n & 0x7f];
  while ((n >>= 7) > 0) bytes.unshift((n & 0x7f) | 0x80);
  return bytes;
}

function chunk(type, body) {
  const len = body.length;
  return [...Buffer.from(type), (len >>> 24) & 255, (len >>> 16) & 255, (len >>> 8) & 255, len & 255, ...body];
}

// events: [{ tick, bytes }] in any order; a track's end is added.
function track(events) {
  const sorted = [...events].sort((a, b) => a.tick - b.tick);
  const body = [];
  let last = 0;
  for (const e of sorted) {
    body.push(...varLen(e.tick - last), ...e.bytes);
    last = e.tick;
  }
  body.push(0, 0xff, 0x2f, 0);
  return chunk('MTrk', body);
}

// A song of several tracks: a tempo map with changes, a meter change, a
// bass and a drum part of kick, snare, hi-hats, toms and a crash.
export function generatedSong({ division = 480, bars = 8, seed = 1 } = {}) {
  let s = seed;
  const random = () => ((s = (s * 1103515245 + 12345) >>> 0) / 4294967296);
  const q = division;
  const tempo = (bpm) => { const us = Math.round(60e6 / bpm); return [0xff, 0x51, 3, (us >> 16) & 255, (us >> 8) & 255, us & 255]; };
  const meta = [
    { tick: 0, bytes: tempo(100) },
    { tick: 0, bytes: [0xff, 0x58, 4, 4, 2, 24, 8] },
    { tick: 4 * q * 2, bytes: tempo(126) },
    { tick: 4 * q * 4, bytes: [0xff, 0x58, 4, 3, 2, 24, 8] },
    { tick: 4 * q * 4 + 3 * q * 2, bytes: tempo(92) },
  ];
  const barStart = (b) => (b <= 4 ? b * 4 * q : 16 * q + (b - 4) * 3 * q);
  const drums = [];
  const bass = [];
  const note = (list, ch, tick, key, vel, len) => {
    list.push({ tick, bytes: [0x90 | ch, key, vel] }, { tick: tick + len, bytes: [0x80 | ch, key, 0] });
  };
  for (let b = 0; b < bars; ++b) {
    const beats = b < 4 ? 4 : 3;
    for (let i = 0; i < beats * 4; ++i) {
      const t = barStart(b) + (i * q) / 4;
      note(drums, 9, t, 42, 60 + Math.floor(random() * 30), q / 8);
      if (i % 8 === 0) note(drums, 9, t, 36, 100, q / 8);
      if (i % 8 === 4) note(drums, 9, t, 38, 110, q / 8);
      if (i === beats * 4 - 2) note(drums, 9, t, 45, 90, q / 8);
    }
    if (b % 4 === 0) note(drums, 9, barStart(b), 49, 100, q);
    note(bass, 0, barStart(b), 40 + (b % 3), 90, q);
  }
  const bytes = [
    ...chunk('MThd', [0, 1, 0, 3, (division >> 8) & 255, division & 255]),
    ...track(meta),
    ...track([{ tick: 0, bytes: [0xc0, 33] }, ...bass]),
    ...track(drums),
  ];
  return Uint8Array.from(bytes);
}

// Each sounding drum note's time in seconds, through the tempo map, sorted.
export function drumTimes(bytes) {
  const b = bytes;
  const at = (i) => (b[i] << 24 | b[i + 1] << 16 | b[i + 2] << 8 | b[i + 3]) >>> 0;
  const division = b[12] << 8 | b[13];
  let i = 14;
  const tempos = [];
  const notes = [];
  while (i + 8 <= b.length) {
    const len = at(i + 4);
    let p = i + 8;
    const end = p + len;
    let tick = 0;
    let status = 0;
    while (p < end) {
      let delta = 0;
      do { delta = delta * 128 + (b[p] & 0x7f); } while (b[p++] & 0x80);
      tick += delta;
      if (b[p] & 0x80) status = b[p++];
      if (status === 0xff) {
        const type = b[p++];
        let n = 0;
        do { n = n * 128 + (b[p] & 0x7f); } while (b[p++] & 0x80);
        if (type === 0x51) tempos.push({ tick, us: b[p] << 16 | b[p + 1] << 8 | b[p + 2] });
        p += n;
        status = 0;
      } else if (status === 0xf0 || status === 0xf7) {
        let n = 0;
        do { n = n * 128 + (b[p] & 0x7f); } while (b[p++] & 0x80);
        p += n;
      } else {
        const kind = status & 0xf0;
        const two = kind !== 0xc0 && kind !== 0xd0;
        if (kind === 0x90 && (status & 15) === 9 && b[p + 1] > 0) notes.push({ tick, key: b[p], velocity: b[p + 1] });
        p += two ? 2 : 1;
      }
    }
    i = end;
  }
  tempos.sort((x, y) => x.tick - y.tick);
  const seconds = (tick) => {
    let s = 0, from = 0, us = 500000;
    for (const t of tempos) {
      if (t.tick > tick) break;
      s += (t.tick - from) * us / 1e6 / division;
      from = t.tick;
      us = t.us;
    }
    return s + (tick - from) * us / 1e6 / division;
  };
  return notes.map((n) => ({ time: seconds(n.tick), key: n.key, velocity: n.velocity }))
    .sort((x, y) => x.time - y.time || x.key - y.key);
}
