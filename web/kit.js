// The page's own drum kit, synthesised with Web Audio: a kick, a snare, hi-hats
// closed and open, toms by pitch, crash and ride, and a few hand percussion
// voices, each drawn so that the ear tells them apart. And the schedule a
// preview plays: every drum note at its time.
(function () {
  'use strict';

  const noiseBuffers = new WeakMap();
  function noiseOf(ctx) {
    let buffer = noiseBuffers.get(ctx);
    if (!buffer) {
      buffer = ctx.createBuffer(1, ctx.sampleRate * 2, ctx.sampleRate);
      const data = buffer.getChannelData(0);
      let seed = 22222;
      for (let i = 0; i < data.length; ++i) {
        seed = (seed * 1103515245 + 12345) >>> 0; // the same noise every time: a preview is the same take
        data[i] = (seed / 2147483648) - 1;
      }
      noiseBuffers.set(ctx, buffer);
    }
    return buffer;
  }

  function envelope(ctx, out, time, level, decay) {
    const g = ctx.createGain();
    g.gain.setValueAtTime(0.0001, time);
    g.gain.exponentialRampToValueAtTime(Math.max(0.0002, level), time + 0.002);
    g.gain.exponentialRampToValueAtTime(0.0001, time + decay);
    g.connect(out);
    return g;
  }

  function noise(ctx, out, time, level, decay, type, frequency, q) {
    const src = ctx.createBufferSource();
    src.buffer = noiseOf(ctx);
    const filter = ctx.createBiquadFilter();
    filter.type = type;
    filter.frequency.value = frequency;
    filter.Q.value = q ?? 0.7;
    src.connect(filter).connect(envelope(ctx, out, time, level, decay));
    src.start(time, (time * 997) % 1.5); // a part of the noise of its own, the same each time
    src.stop(time + decay + 0.05);
  }

  function tone(ctx, out, time, level, decay, from, to, type) {
    const osc = ctx.createOscillator();
    osc.type = type || 'sine';
    osc.frequency.setValueAtTime(from, time);
    osc.frequency.exponentialRampToValueAtTime(to, time + decay * 0.6);
    osc.connect(envelope(ctx, out, time, level, decay));
    osc.start(time);
    osc.stop(time + decay + 0.05);
  }

  const kTomPitch = { 41: 82, 43: 98, 45: 117, 47: 139, 48: 165, 50: 196 };

  // One General MIDI drum note, at time, at velocity 1..127.
  function strike(ctx, out, key, time, velocity) {
    const v = Math.pow(velocity / 127, 1.6);
    if (key === 35 || key === 36) {
      tone(ctx, out, time, 0.9 * v, 0.42, 150, 45);
      noise(ctx, out, time, 0.15 * v, 0.02, 'lowpass', 3000);
    } else if (key === 38 || key === 40) {
      tone(ctx, out, time, 0.35 * v, 0.12, 240, 170, 'triangle');
      noise(ctx, out, time, 0.55 * v, 0.22, 'bandpass', 2600, 0.6);
    } else if (key === 37) {
      noise(ctx, out, time, 0.5 * v, 0.05, 'bandpass', 1800, 4);
    } else if (key === 42 || key === 44) {
      noise(ctx, out, time, 0.35 * v, key === 44 ? 0.035 : 0.06, 'highpass', 8000);
    } else if (key === 46) {
      noise(ctx, out, time, 0.3 * v, 0.45, 'highpass', 7000);
    } else if (kTomPitch[key]) {
      tone(ctx, out, time, 0.7 * v, 0.38, kTomPitch[key] * 1.6, kTomPitch[key]);
    } else if (key === 49 || key === 57 || key === 52 || key === 55) {
      noise(ctx, out, time, 0.35 * v, key === 55 ? 0.6 : 1.6, 'highpass', 4500);
    } else if (key === 51 || key === 59 || key === 53) {
      noise(ctx, out, time, 0.18 * v, 0.7, 'bandpass', 9000, 1.2);
      tone(ctx, out, time, 0.08 * v, 0.5, 3100, 3000, 'square');
    } else if (key === 56) {
      tone(ctx, out, time, 0.2 * v, 0.25, 560, 540, 'square');
      tone(ctx, out, time, 0.15 * v, 0.25, 830, 800, 'square');
    } else if (key === 39) {
      for (const d of [0, 0.011, 0.022]) noise(ctx, out, time + d, 0.4 * v, 0.08, 'bandpass', 1200, 1.5);
    } else {
      noise(ctx, out, time, 0.3 * v, 0.1, 'bandpass', 5000, 2);
    }
  }

  // The notes of a take as a preview plays them: seconds from the start, in order.
  function scheduleOf(notes, which) {
    return notes.map((n) => ({ time: which === 'original' ? n.before : n.after, key: n.key,
                               velocity: which === 'original' ? n.velocityBefore : n.velocityAfter }))
      .sort((a, b) => a.time - b.time);
  }

  // Plays a schedule from now, a little ahead at a time; returns a stop.
  function play(ctx, schedule, onEnd) {
    const out = ctx.createGain();
    out.gain.value = 0.7;
    out.connect(ctx.destination);
    const start = ctx.currentTime + 0.1;
    let next = 0;
    const tick = () => {
      const until = ctx.currentTime + 0.6;
      while (next < schedule.length && start + schedule[next].time < until) {
        strike(ctx, out, schedule[next].key, start + schedule[next].time, schedule[next].velocity);
        ++next;
      }
      if (next >= schedule.length && ctx.currentTime > start + (schedule.at(-1)?.time ?? 0) + 1.6) {
        stop();
        onEnd();
      }
    };
    const timer = setInterval(tick, 100);
    tick();
    function stop() {
      clearInterval(timer);
      out.disconnect();
    }
    return stop;
  }

  // Renders the first seconds of a schedule offline: the sound a preview makes.
  async function render(schedule, seconds, sampleRate = 22050) {
    const ctx = new OfflineAudioContext(1, Math.ceil(seconds * sampleRate), sampleRate);
    let struck = 0;
    for (const n of schedule) {
      if (n.time < seconds) {
        strike(ctx, ctx.destination, n.key, n.time, n.velocity);
        ++struck;
      }
    }
    const buffer = await ctx.startRendering();
    return { struck, samples: buffer.getChannelData(0) };
  }

  globalThis.tokkaKit = { strike, scheduleOf, play, render };
})();
