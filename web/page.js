// The page: a song in, the humanised files out, heard and drawn.
(function () {
  'use strict';
  const $ = (id) => document.getElementById(id);
  const state = { core: null, song: null, songName: '', groove: null, grooveName: '', notes: [], urls: [], stop: null };

  function showError(message) {
    $('error').textContent = message;
  }

  function clearDownloads() {
    for (const url of state.urls) URL.revokeObjectURL(url);
    state.urls = [];
    $('downloads').replaceChildren();
  }

  function refuse(message) {
    clearDownloads();
    $('summary').textContent = '';
    state.notes = [];
    setPlayable(false);
    showError(message);
  }

  function setPlayable(on) {
    stopPlaying();
    $('play-original').disabled = !on;
    $('play-humanised').disabled = !on;
  }

  async function takeSong(file) {
    if (!file) return;
    state.songName = file.name;
    // A file too large is refused before it is read: wasm32's memory is bounded.
    if (file.size > 32 * 1024 * 1024) {
      state.song = null;
      state.tooLarge = `the song is ${file.size} bytes; the page takes ${32 * 1024 * 1024} at most`;
      refuse(state.tooLarge);
      return;
    }
    state.tooLarge = '';
    state.song = new Uint8Array(await file.arrayBuffer());
    showError('');
  }

  function seedOf() {
    const text = $('seed').value.trim();
    if (text === '') return undefined;
    const seed = Number(text);
    return seed;
  }

  async function humanise(event) {
    event.preventDefault();
    if (!state.song) {
      refuse(state.tooLarge || 'choose a song first: a MIDI file');
      return;
    }
    const button = $('humanise');
    button.disabled = true;
    try {
      const options = {
        name: state.songName, preset: $('preset').value, seed: seedOf(), fourMic: $('four-mic').checked,
        amount: Number($('amount').value || 100), swing: Number($('swing').value || 50),
      };
      if (state.groove) {
        options.groove = state.groove;
        options.grooveName = state.grooveName;
      }
      const take = await state.core.humanise(state.song, options);
      clearDownloads();
      showError('');
      $('seed').value = String(take.seed);
      for (const f of take.files) {
        const url = URL.createObjectURL(new Blob([f.bytes], { type: 'audio/midi' }));
        state.urls.push(url);
        const a = document.createElement('a');
        a.href = url;
        a.download = f.name;
        a.textContent = `Download ${f.name}`;
        $('downloads').append(a);
      }
      $('summary').textContent = take.summary;
      state.notes = take.notes;
      globalThis.tokkaPicture.draw($('picture'), take.notes);
      setPlayable(true);
    } catch (e) {
      refuse(e.message);
    } finally {
      button.disabled = false;
    }
  }

  let audio = null;
  function stopPlaying() {
    if (state.stop) {
      state.stop();
      state.stop = null;
    }
    for (const id of ['play-original', 'play-humanised']) $(id).setAttribute('aria-pressed', 'false');
  }

  function playFor(which, id) {
    return () => {
      const wasPlaying = $(id).getAttribute('aria-pressed') === 'true';
      stopPlaying();
      if (wasPlaying) return;
      audio = audio || new AudioContext();
      audio.resume();
      $(id).setAttribute('aria-pressed', 'true');
      state.stop = globalThis.tokkaKit.play(audio, globalThis.tokkaKit.scheduleOf(state.notes, which), stopPlaying);
    };
  }

  $('controls').addEventListener('submit', humanise);
  $('song').addEventListener('change', () => takeSong($('song').files[0]));
  $('groove').addEventListener('change', async () => {
    const file = $('groove').files[0];
    state.groove = file ? new Uint8Array(await file.arrayBuffer()) : null;
    state.grooveName = file ? file.name : '';
  });
  $('play-original').addEventListener('click', playFor('original', 'play-original'));
  $('play-humanised').addEventListener('click', playFor('humanised', 'play-humanised'));
  document.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('over'); });
  document.addEventListener('dragleave', () => document.body.classList.remove('over'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('over');
    const file = e.dataTransfer.files[0];
    if (file) takeSong(file);
  });

  // For scripts and tests: the preview's schedule and its sound, offline.
  globalThis.tokkaPage = {
    schedule: (which) => globalThis.tokkaKit.scheduleOf(state.notes, which),
    render: (which, seconds) => globalThis.tokkaKit.render(globalThis.tokkaKit.scheduleOf(state.notes, which), seconds),
    exhaust: () => state.core.exhaust(),
  };

  TokkaCore().then((core) => {
    state.core = globalThis.tokkaBind(core);
    $('humanise').disabled = false;
    document.body.dataset.ready = 'true';
  }, (e) => showError(`the page could not start its core: ${e.message}`));
})();
