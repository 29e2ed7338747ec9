// The page in Debian's Chromium: from a static server and from file://, it
// humanises songs to the native tool's bytes, refuses as the console does,
// makes no request after load, previews and draws every drum note.
//
// usage: node page.test.mjs   (TOKKA_WEB: the built page, build/web;
//        TOKKA_NATIVE: the native tool, build/dev/tokka; CHROMIUM: the browser)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { generatedSong, drumTimes } from './midi.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const web = path.resolve(process.env.TOKKA_WEB || path.join(root, 'build/web'));
const native = path.resolve(process.env.TOKKA_NATIVE || path.join(root, 'build/dev/tokka'));
const work = mkdtempSync(path.join(tmpdir(), 'tokka-page-'));

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

const songs = {
  'played.midi': readFileSync(path.join(root, 'examples/played.midi')),
  'drums.midi': readFileSync(path.join(root, 'examples/drums.midi')),
  'take.midi': readFileSync(path.join(root, 'examples/take.midi')),
  'generated.mid': generatedSong({ division: 480, bars: 8, seed: 3 }),
  'Coarse Song.MID': generatedSong({ division: 96, bars: 12, seed: 9 }),
  'beat': generatedSong({ division: 960, bars: 6, seed: 4 }), // a name without an extension is kept whole
};
for (const [name, bytes] of Object.entries(songs)) writeFileSync(path.join(work, name), bytes);

// The native tool's files for the same song, preset, seed and mode.
function nativeTake(name, { preset = 'studio', seed, fourMic = false, groove } = {}) {
  const base = name.replace(/\.(mid|midi|kar)$/i, '');
  const outs = fourMic ? [`${base}-kick.mid`, `${base}-snare.mid`, `${base}-rest.mid`] : [`${base}-humanised.mid`];
  const args = ['--humanise', name, ...(fourMic ? ['--4-mic', ...outs] : ['-o', outs[0]]), '--seed', String(seed), '-q'];
  args.push(...(groove ? ['--groove', groove] : ['--preset', preset]));
  execFileSync(native, args, { cwd: work });
  return outs.map((o) => ({ name: o, bytes: readFileSync(path.join(work, o)) }));
}

let browser;
let server;
let origin;
before(async () => {
  server = createServer((req, res) => {
    const file = path.join(web, decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/$/, '/index.html'));
    let body;
    try {
      body = readFileSync(file);
    } catch {
      res.writeHead(404).end();
      return;
    }
    const type = file.endsWith('.html') ? 'text/html' : file.endsWith('.css') ? 'text/css' : 'text/javascript';
    res.writeHead(200, { 'content-type': type }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: true, args,
                                     userDataDir: mkdtempSync(path.join(tmpdir(), 'tokka-chromium-')) });
});
after(async () => {
  await browser?.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
});

// The page, ready, with every request it makes after the load event kept.
async function openPage(where) {
  const page = await browser.newPage();
  const late = [];
  let loaded = false;
  page.on('request', (r) => { if (loaded && !/^(blob|data):/.test(r.url())) late.push(r.url()); });
  page.on('pageerror', (e) => late.push(`page error: ${e.message}`));
  const url = where === 'file' ? pathToFileURL(path.join(web, 'index.html')).href : `${origin}/index.html`;
  await page.goto(url, { waitUntil: 'load' });
  loaded = true;
  await page.waitForSelector('body[data-ready=true]');
  assert.equal(await page.$eval('#humanise', (b) => b.disabled), false);
  return { page, late };
}

async function humaniseOn(page, file, { seed, fourMic = false, preset = 'studio', groove } = {}) {
  await (await page.$('#song')).uploadFile(path.join(work, file));
  if (groove) await (await page.$('#groove')).uploadFile(groove);
  await page.select('#preset', preset);
  await page.$eval('#seed', (e, s) => { e.value = s === undefined ? '' : String(s); }, seed);
  await page.$eval('#four-mic', (e, on) => { e.checked = on; }, fourMic);
  await page.evaluate(() => { document.getElementById('summary').textContent = ''; document.getElementById('error').textContent = ''; });
  await page.click('#humanise');
  await page.waitForFunction(() => document.querySelector('#summary').textContent !== '' ||
                                   document.querySelector('#error').textContent !== '');
  return page.evaluate(async () => {
    const files = [];
    for (const a of document.querySelectorAll('#downloads a[download]')) {
      files.push({ name: a.download, href: a.href, bytes: Array.from(new Uint8Array(await (await fetch(a.href)).arrayBuffer())) });
    }
    return { files, summary: document.querySelector('#summary').textContent, error: document.querySelector('#error').textContent,
             seed: document.querySelector('#seed').value, marks: document.querySelectorAll('#picture .note').length };
  });
}

for (const where of ['server', 'file']) {
  test(`from ${where === 'file' ? 'file://' : 'a static server'}: every song and mode gives the native bytes`, async () => {
    const { page, late } = await openPage(where);
    let seed = 11;
    for (const name of Object.keys(songs)) {
      for (const fourMic of [false, true]) {
        const preset = ['studio', 'funk', 'loose'][seed % 3];
        const take = await humaniseOn(page, name, { seed, fourMic, preset });
        assert.equal(take.error, '', `${name}: ${take.error}`);
        const expected = nativeTake(name, { seed, fourMic, preset });
        assert.deepEqual(take.files.map((f) => f.name), expected.map((f) => f.name), name);
        take.files.forEach((f, i) => {
          assert.ok(/^blob:/.test(f.href));
          assert.ok(Buffer.from(f.bytes).equals(expected[i].bytes), `${name} ${f.name}: bytes differ from the native tool's`);
        });
        assert.equal(take.seed, String(seed));
        assert.match(take.summary, /drum notes? humanised/);
        const drumNotes = drumTimes(songs[name]).length;
        assert.equal(take.marks, drumNotes, `${name}: a mark for every drum note`);
        seed += 7;
      }
    }
    assert.deepEqual(late, [], 'no request after load');
    await page.close();
  });
}

test('a seed left empty is drawn, shown, and gives the same bytes again', async () => {
  const { page } = await openPage('server');
  const first = await humaniseOn(page, 'generated.mid', {});
  assert.match(first.seed, /^\d+$/);
  const again = await humaniseOn(page, 'generated.mid', { seed: Number(first.seed) });
  assert.deepEqual(again.files.map((f) => f.bytes), first.files.map((f) => f.bytes));
  assert.ok(Buffer.from(first.files[0].bytes).equals(nativeTake('generated.mid', { seed: Number(first.seed) })[0].bytes));
  await page.close();
});

test('refusals show the console\'s words and offer no download', async () => {
  const { page, late } = await openPage('server');
  writeFileSync(path.join(work, 'notes.txt'), 'not a song at all\n');
  const noDrums = Uint8Array.from([...Buffer.from('MThd'), 0, 0, 0, 6, 0, 0, 0, 1, 1, 224,
                                   ...Buffer.from('MTrk'), 0, 0, 0, 12, 0, 0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xff, 0x2f, 0]);
  writeFileSync(path.join(work, 'piano.mid'), noDrums);
  writeFileSync(path.join(work, 'huge.mid'), Buffer.alloc(33 * 1024 * 1024, 0x4d));
  writeFileSync(path.join(work, 'broken.mid'), songs['generated.mid'].slice(0, 60));
  const cases = [
    ['notes.txt', /^not a MIDI file$/],
    ['piano.mid', /^no drum notes on channel 10/],
    ['huge.mid', /the page takes 33554432 at most/],
    ['broken.mid', /byte \d+/],
  ];
  for (const [file, says] of cases) {
    await humaniseOn(page, 'generated.mid', { seed: 1 }); // downloads to clear
    const take = await humaniseOn(page, file, { seed: 1 });
    assert.match(take.error, says, file);
    assert.equal(take.files.length, 0, `${file}: no download`);
    assert.equal(take.summary, '');
  }
  // A success after a refusal clears it.
  await (await page.$('#song')).uploadFile(path.join(work, 'generated.mid'));
  await page.click('#humanise');
  await page.waitForFunction(() => document.querySelector('#downloads a[download]') !== null);
  assert.equal(await page.$eval('#error', (e) => e.textContent), '');
  // The console's message for the same broken file, less "tokka: broken.mid: ".
  let console = '';
  try { execFileSync(native, ['--humanise', 'broken.mid', '-o', 'x.mid'], { cwd: work, stdio: 'pipe' }); } catch (e) { console = e.stderr.toString().trim(); }
  const broken = await humaniseOn(page, 'broken.mid', { seed: 1 });
  assert.equal(`tokka: broken.mid: ${broken.error}`, console);
  // A bad groove names its line; a good one plays as --groove does.
  const groove = readFileSync(path.join(root, 'examples/take.groove'), 'utf8');
  writeFileSync(path.join(work, 'bad.groove'), groove.replace(/^drift .*$/m, 'drift lots 0.5'));
  const bad = await humaniseOn(page, 'generated.mid', { seed: 1, groove: path.join(work, 'bad.groove') });
  assert.match(bad.error, /^bad\.groove: line \d+: drift 'lots' is no number/);
  assert.equal(bad.files.length, 0);
  await page.close();
  const fresh = await openPage('server');
  writeFileSync(path.join(work, 'take.groove'), groove);
  const good = await humaniseOn(fresh.page, 'generated.mid', { seed: 5, groove: path.join(work, 'take.groove') });
  assert.equal(good.error, '');
  assert.ok(Buffer.from(good.files[0].bytes).equals(nativeTake('generated.mid', { seed: 5, groove: 'take.groove' })[0].bytes));
  assert.deepEqual([...late, ...fresh.late], []);
  await fresh.page.close();
});

test('the preview schedules every drum note at its time, and sounds', async () => {
  const { page } = await openPage('server');
  const take = await humaniseOn(page, 'generated.mid', { seed: 4 });
  const expected = { original: drumTimes(songs['generated.mid']), humanised: drumTimes(Uint8Array.from(take.files[0].bytes)) };
  for (const which of ['original', 'humanised']) {
    const schedule = await page.evaluate((w) => globalThis.tokkaPage.schedule(w), which);
    assert.equal(schedule.length, expected[which].length, which);
    const got = [...schedule].sort((x, y) => x.time - y.time || x.key - y.key);
    got.forEach((n, i) => {
      assert.ok(Math.abs(n.time - expected[which][i].time) < 1e-6, `${which} note ${i}: ${n.time} vs ${expected[which][i].time}`);
      assert.equal(n.key, expected[which][i].key);
    });
    const sound = await page.evaluate(async (w) => {
      const r = await globalThis.tokkaPage.render(w, 2);
      let sum = 0;
      for (const s of r.samples) sum += s * s;
      return { struck: r.struck, rms: Math.sqrt(sum / r.samples.length) };
    }, which);
    assert.ok(sound.struck > 10 && sound.rms > 0.001, `${which}: ${JSON.stringify(sound)}`);
  }
  await page.close();
});

test('running out of memory is a message, and the page goes on', async () => {
  const { page } = await openPage('server');
  assert.equal(await page.evaluate(() => globalThis.tokkaPage.exhaust()), 1);
  const take = await humaniseOn(page, 'played.midi', { seed: 2 });
  assert.equal(take.error, '');
  assert.equal(take.files.length, 1);
  await page.close();
});

// Reported, not bound: the warm time of one humanise in the page, against
// the same in node (bench/web-speed.mjs compares node with the native core).
test('the warm time of a large song in Chromium is reported', async () => {
  const { page } = await openPage('server');
  const big = generatedSong({ bars: 4000, seed: 5 });
  const ms = await page.evaluate(async (bytes) => {
    const core = globalThis.tokkaBind(await TokkaCore());
    const song = Uint8Array.from(bytes);
    const times = [];
    for (let i = 0; i < 7; ++i) {
      const start = performance.now();
      await core.humanise(song, { name: 'big.mid', seed: 7 });
      times.push(performance.now() - start);
    }
    return times.slice(2).sort((a, b) => a - b)[2];
  }, Array.from(big));
  console.log(`# Chromium: a song of ${drumTimes(big).length} drum notes humanised in ${ms.toFixed(1)} ms (warm median)`);
  assert.ok(ms > 0);
  await page.close();
});
