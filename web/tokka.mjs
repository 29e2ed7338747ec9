// tokka's song core as an ES module: humanise(bytes, options) resolves to
// { files: [{ name, bytes }], summary }, or rejects with the console's words.
import TokkaCore from './tokka-core-module.mjs';
import './humanise.js';

// Emscripten's module reads these CommonJS names under node, where an ES
// module has neither.
if (typeof process === 'object' && process.versions?.node && typeof globalThis.require === 'undefined') {
  const { createRequire } = await import('node:module');
  globalThis.require = createRequire(import.meta.url);
  globalThis.__dirname = new URL('.', import.meta.url).pathname;
}

const bound = TokkaCore().then((core) => globalThis.tokkaBind(core));

export async function humanise(bytes, options = {}) {
  return (await bound).humanise(bytes, options);
}

export async function exhaustMemory() {
  return (await bound).exhaust();
}
