// The page's module against the native core, side by side: the warm median
// time of humanising one song in node (build/web/tokka.mjs) and in process
// natively (build/dev/bench/song_core_time), and their ratio.
//
// usage: node bench/web-speed.mjs [SONG.mid] [RUNS]   (no song: a generated one of about 86,000 drum notes)
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { generatedSong } from '../web/test/midi.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { humanise } = await import(path.join(root, 'build/web/tokka.mjs'));
const runs = Number(process.argv[3] || 20);
let song = process.argv[2];
if (!song) {
  song = path.join(mkdtempSync(path.join(tmpdir(), 'tokka-speed-')), 'big.mid');
  writeFileSync(song, generatedSong({ bars: 4000, seed: 5 }));
}
const bytes = readFileSync(song);
const drums = (await humanise(bytes, { name: 'song.mid', seed: 1 })).notes.length;
const options = { name: 'song.mid', seed: 7 };
const times = [];
let notes = 0;
for (let i = 0; i < runs + 2; ++i) {
  const start = performance.now();
  const take = await humanise(bytes, options);
  notes = take.files.length > 0 ? drums : 0;
  if (i >= 2) times.push(performance.now() - start);
}
times.sort((a, b) => a - b);
const page = times[Math.floor(times.length / 2)];
const native = Number(execFileSync(path.join(root, 'build/dev/bench/song_core_time'), [song, String(runs)], { encoding: 'utf8' }).split(' ')[0]);
console.log(`${notes} drum notes, ${bytes.length} bytes: module in node ${page.toFixed(1)} ms, native in process ${native.toFixed(1)} ms: ${(page / native).toFixed(2)}x`);
