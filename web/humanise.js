// The core's calls, wrapped: bytes in, files and the summary out. A classic
// script (the page loads it from file://, where modules are refused) that
// tokka.mjs imports too; both hand it the module factory they load.
(function () {
  'use strict';
  const kMostSongBytes = 32 * 1024 * 1024;

  function bind(core) {
    const call = core.cwrap('tokka_humanise', 'number',
      ['number', 'number', 'string', 'string', 'string', 'string', 'number', 'number', 'number', 'number', 'number']);

    function amountOf(amount) {
      if (amount === undefined || amount === null) return { timing: 100, velocity: 100 };
      if (typeof amount === 'number') return { timing: amount, velocity: amount };
      return { timing: amount.timing ?? 100, velocity: amount.velocity ?? 100 };
    }

    function text(bytesOrText) {
      if (bytesOrText === undefined || bytesOrText === null) return '';
      return typeof bytesOrText === 'string' ? bytesOrText : new TextDecoder().decode(bytesOrText);
    }

    // Resolves { files: [{ name, bytes }], summary, notes }, or rejects with the console's words.
    function humanise(bytes, options = {}) {
      const song = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
      if (song.length > kMostSongBytes) {
        return Promise.reject(new Error(`the song is ${song.length} bytes; the page takes ${kMostSongBytes} at most`));
      }
      const seed = options.seed ?? Math.floor(Math.random() * 4294967296);
      if (!Number.isInteger(seed) || seed < 0 || seed > 4294967295) {
        return Promise.reject(new Error(`--seed ${seed} is no whole number from 0 to 4294967295`));
      }
      const amount = amountOf(options.amount);
      const swing = options.swing ?? 50;
      for (const [what, value, low, high] of [['--amount', amount.timing, 0, 200], ['--amount', amount.velocity, 0, 200], ['--swing', swing, 50, 75]]) {
        if (!(typeof value === 'number' && value >= low && value <= high)) {
          return Promise.reject(new Error(`${what} ${value} is outside ${low}..${high}`));
        }
      }
      const at = core._malloc(Math.max(1, song.length));
      try {
        core.HEAPU8.set(song, at);
        const status = call(at, song.length, options.name || 'song.mid', options.preset || 'studio',
          text(options.groove), options.grooveName || 'groove', seed >>> 0, options.fourMic ? 1 : 0,
          amount.timing, amount.velocity, swing);
        if (status !== 0) {
          return Promise.reject(new Error(core.UTF8ToString(core._tokka_error())));
        }
        const files = [];
        for (let i = 0; i < core._tokka_file_count(); ++i) {
          const data = core._tokka_file_data(i);
          files.push({
            name: core.UTF8ToString(core._tokka_file_name(i)),
            bytes: core.HEAPU8.slice(data, data + core._tokka_file_size(i)),
          });
        }
        const count = core._tokka_note_count();
        const first = core._tokka_notes() / 8;
        const raw = core.HEAPF64.slice(first, first + count * 8);
        // The notes as objects only when asked for (the preview and the
        // picture): a script that wants the files pays nothing for them.
        let notes = null;
        const notesOf = () => {
          notes = [];
          for (let i = 0; i < count; ++i) {
            const n = raw.subarray(i * 8, i * 8 + 8);
            notes.push({ before: n[0], after: n[1], key: n[2], velocityBefore: n[3], velocityAfter: n[4],
                         group: n[5], deviationBefore: n[6], deviationAfter: n[7] });
          }
          return notes;
        };
        return Promise.resolve({ files, summary: core.UTF8ToString(core._tokka_summary()), seed,
                                 get notes() { return notes ?? notesOf(); } });
      } finally {
        core._free(at);
      }
    }
    return { humanise, exhaust: () => core._tokka_exhaust() };
  }

  globalThis.tokkaBind = bind;
})();
