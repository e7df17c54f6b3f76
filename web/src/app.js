// The page: opening files, the file card and its tag editor, playback, the
// waveform and the conversions. The codec runs in workers (worker.js); sound goes through an
// AudioWorklet (worklet.js) fed straight from the playing worker.
import { formatTime, formatBytes, printable } from './wav.js';

const $ = (id) => document.getElementById(id);
const SEEK_STEP = 5;
const SEEK_STEP_LONG = 30;
const COLUMNS = 960;

// Everything about the file on the page; replaced whole by the next file.
let current = null;

// Figures for the page's tests and measurements.
const stats = { openedAt: 0, readyMs: null, firstSoundMs: null, overview: null, lastConversion: null };

function startWorker(message, transfer, onMessage) {
  const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
  worker.onmessage = (e) => onMessage(e.data, worker);
  worker.onerror = (e) => {
    e.preventDefault();
    onMessage({ error: `Error - the page's decoder could not start (${e.message || 'worker failed'}).` }, worker);
  };
  worker.postMessage(message, transfer || []);
  return worker;
}

function showError(text) {
  const box = $('message');
  box.textContent = text;
  box.hidden = false;
}

function clearError() {
  $('message').hidden = true;
  $('message').textContent = '';
}

// ---------------------------------------------------------------- opening

async function openFile(file) {
  closeCurrent();
  clearError();
  stats.openedAt = performance.now();
  stats.readyMs = null;
  stats.firstSoundMs = null;
  stats.overview = null;
  stats.lastConversion = null;
  let head;
  try {
    head = new Uint8Array(await file.slice(0, 4).arrayBuffer());
  } catch (e) {
    showError(`Error - cannot read ${file.name} (${e.message}).`);
    return;
  }
  const riff = String.fromCharCode(...head) === 'RIFF';
  current = { file, kind: riff ? 'wav' : 'vo', workers: [], ctx: null };
  if (riff) openWav(file);
  else openVo(file);
}

function closeCurrent() {
  if (!current) return;
  for (const w of current.workers) w.terminate();
  if (current.ctx) current.ctx.close();
  if (current.url) URL.revokeObjectURL(current.url);
  if (current.tagUrl) URL.revokeObjectURL(current.tagUrl);
  current = null;
  $('player').hidden = true;
  $('card').hidden = true;
  $('tag-edit').hidden = true;
  $('convert').hidden = true;
  $('download').hidden = true;
}

function own(state, worker) {
  if (current === state) state.workers.push(worker);
  else worker.terminate();
  return worker;
}

function openVo(file) {
  const state = current;
  const channel = new MessageChannel();
  const worker = startWorker(
    { job: 'play', file, port: channel.port1 },
    [channel.port1],
    (m) => {
      if (current !== state) return;
      if (m.error) return failed(state, m.error);
      if (m.ready) {
        stats.readyMs = performance.now() - stats.openedAt;
        ready(state, m.info, channel.port2);
      }
    },
  );
  state.player = own(state, worker);
}

function failed(state, text) {
  showError(text);
  if (state.ctx) state.ctx.suspend();
  state.playing = false;
  updatePlayButton();
}

async function ready(state, info, workletPort) {
  state.info = info;
  showCard(info);
  showTagEditor(state);
  showPlayer(info);
  showConvert(state);
  try {
    const ctx = new AudioContext({ sampleRate: info.rate, latencyHint: 'playback' });
    state.ctx = ctx;
    await ctx.audioWorklet.addModule(new URL('./worklet.js', import.meta.url));
    if (current !== state) return;
    const node = new AudioWorkletNode(ctx, 'vo-player', {
      numberOfInputs: 0,
      numberOfOutputs: 1,
      outputChannelCount: [Math.min(Math.max(info.channels, 1), 32)],
    });
    node.port.onmessage = (e) => fromWorklet(state, e.data);
    node.port.postMessage({ worker: workletPort }, [workletPort]);
    node.connect(ctx.destination);
    state.node = node;
    state.playing = true;
    await ctx.resume().catch(() => {});
    // A browser that wants a click first keeps the context suspended.
    state.playing = ctx.state === 'running';
    updatePlayButton();
  } catch (e) {
    showError(`Error - this browser cannot play ${info.channels} channels at ${info.rate} Hz (${e.message}).`);
  }
  // The waveform's pass starts once playback has: on a machine with few
  // processors it would otherwise delay it.
  if (current === state) startOverview(state);
}

function fromWorklet(state, m) {
  if (current !== state || m.generation !== (state.generation || 0)) return;
  state.frame = m.frame;
  state.hash = m.hash;
  state.hashed = m.hashed;
  if (m.hashed > 0 && stats.firstSoundMs === null) stats.firstSoundMs = performance.now() - stats.openedAt;
  if (m.ended && state.playing) {
    state.playing = false;
    state.ended = true;
    state.ctx.suspend();
    updatePlayButton();
  }
  if (!state.dragging) showPosition(state, state.frame);
}

// ---------------------------------------------------------------- card

// Names and values may hold text from the file: they are shown as text, with
// its control characters written out.
function fact(list, name, value) {
  const dt = document.createElement('dt');
  dt.textContent = printable(name);
  const dd = document.createElement('dd');
  dd.textContent = printable(value);
  list.append(dt, dd);
}

function showCard(info) {
  $('card-title').textContent = printable(info.name);
  const facts = $('facts');
  facts.replaceChildren();
  const seconds = info.frames / info.rate;
  const mask = info.channelMask ? `, channel mask ${info.channelMask}` : '';
  fact(
    facts,
    'Channels',
    (info.channels === 1 ? '1 (mono)' : info.channels === 2 ? '2 (stereo)' : String(info.channels)) + mask,
  );
  fact(facts, 'Sample rate', `${info.rate} Hz`);
  const valid = info.validBits && info.validBits !== info.bits ? ` (${info.validBits} valid)` : '';
  fact(facts, 'Bits per sample', String(info.bits) + valid);
  // Samples as vo -info and Python count them: all channels together; a
  // position counts one channel.
  fact(facts, 'Samples', `${info.samples} (all channels)`);
  fact(facts, 'Duration', `${formatTime(seconds)} (${info.frames} samples per channel)`);
  if (info.kind === 'wav') {
    fact(facts, 'File size', formatBytes(info.size));
  } else {
    fact(facts, 'Compressed', `${formatBytes(info.size)} of ${formatBytes(info.wavSize)} WAV`);
    fact(facts, 'Ratio', `${((100 * info.size) / info.wavSize).toFixed(2)} %`);
    fact(facts, 'Seekable', info.seekable ? 'yes (seek table)' : 'no (-noseek): seeking decodes from the start');
    fact(facts, 'Format version', String(info.version));
    fact(facts, 'Format rules', info.rules);
    fact(facts, 'Stored CRC', info.crc.toString(16).padStart(8, '0'));
  }
  const tag = $('tag');
  tag.replaceChildren();
  if (info.tag) {
    for (const [name, key] of [
      ['Title', 'title'],
      ['Artist', 'artist'],
      ['Album', 'album'],
      ['Year', 'year'],
      ['Comment', 'comment'],
      ['Track', 'track'],
      ['Genre', 'genre'],
      ['Track gain', 'trackGain'],
      ['Track peak', 'trackPeak'],
      ['Album gain', 'albumGain'],
      ['Album peak', 'albumPeak'],
    ])
      if (info.tag[key]) fact(tag, name, info.tag[key]);
    fact(tag, 'From', info.tag.sources.join(', '));
  } else {
    fact(tag, 'Tags', 'none');
  }
  // The LIST/INFO texts of the WAV file (INAM, IART, ...).
  for (const [id, text] of Object.entries(info.report?.info || {})) fact(tag, id, text);
  const body = $('chunks').tBodies[0];
  body.replaceChildren();
  const rows = [...info.chunks];
  if (info.otherBytes) rows.push({ id: 'other bytes', size: info.otherBytes });
  for (const c of rows) {
    const tr = document.createElement('tr');
    const id = document.createElement('td');
    id.textContent = printable(c.id);
    const size = document.createElement('td');
    size.textContent = String(c.size);
    tr.append(id, size);
    body.append(tr);
  }
  $('card').hidden = false;
}

// ---------------------------------------------------------------- tag editor

// The fields the editor offers, under their keys in libvo and vo -tag.
const TAG_FIELDS = ['title', 'artist', 'album', 'year', 'track', 'genre', 'comment'];

// The editor of a .vo file, filled with the fields its card shows.
function showTagEditor(state) {
  const form = $('tag-edit');
  const tag = state.info.tag || {};
  state.shownTags = {};
  for (const key of TAG_FIELDS) {
    state.shownTags[key] = tag[key] || '';
    form.elements[key].value = state.shownTags[key];
  }
  $('tag-save').disabled = false;
  $('tag-status').textContent = '';
  $('tag-download').hidden = true;
  form.hidden = false;
}

// The fields the user changed, in the editor's order, as [key, value]
// pairs; an emptied field has the value "".
function editedTags(state) {
  const form = $('tag-edit');
  return TAG_FIELDS.filter((key) => form.elements[key].value !== state.shownTags[key]).map((key) => [
    key,
    form.elements[key].value,
  ]);
}

// Writes changes into the tags of the state's file through libvo; the
// tagged file then replaces it on the page (for further edits and the
// conversion), is offered for saving and its tags shown on the card. On a
// failure nothing is offered and the page keeps the file as it was.
function saveTags(state, changes) {
  if (!state || state.kind !== 'vo') return;
  if (changes.length === 0) {
    $('tag-status').textContent = 'No field changed: nothing to save.';
    return;
  }
  $('tag-save').disabled = true;
  $('tag-download').hidden = true;
  $('tag-status').textContent = 'Writing the tags…';
  const worker = startWorker({ job: 'tags', file: state.file, changes }, [], (m) => {
    if (current !== state) return;
    worker.terminate();
    if (m.error) {
      $('tag-status').textContent = 'Failed: nothing saved.';
      $('tag-save').disabled = false;
      return showError(m.error);
    }
    const file = new File([m.blob], m.name, { type: 'application/octet-stream' });
    const info = startWorker({ job: 'info', file }, [], (r) => {
      if (current !== state) return;
      info.terminate();
      if (r.error) {
        $('tag-status').textContent = 'Failed: nothing saved.';
        $('tag-save').disabled = false;
        return showError(r.error);
      }
      state.file = file;
      state.info = r.info;
      showCard(state.info);
      showTagEditor(state);
      if (state.tagUrl) URL.revokeObjectURL(state.tagUrl);
      state.tagUrl = URL.createObjectURL(m.blob);
      const link = $('tag-download');
      link.href = state.tagUrl;
      link.download = m.name;
      link.textContent = `Save ${m.name}`;
      link.hidden = false;
      $('tag-status').textContent = `Tags written: ${m.name}, ${formatBytes(m.blob.size)}. The card shows them.`;
    });
    own(state, info);
  });
  own(state, worker);
}

// ---------------------------------------------------------------- player

function showPlayer(info) {
  $('player').hidden = false;
  const seek = $('seek');
  seek.max = String(info.frames);
  seek.value = '0';
  $('overview-bar').style.width = '0';
  $('overview-status').textContent = 'Reading the waveform…';
  const ctx = $('wave').getContext('2d');
  ctx.clearRect(0, 0, COLUMNS, 120);
  showPosition(current, 0);
  updatePlayButton();
}

function showPosition(state, frame) {
  if (!state || !state.info) return;
  const info = state.info;
  const time = `${formatTime(frame / info.rate)} / ${formatTime(info.frames / info.rate)}`;
  $('seek').value = String(frame);
  $('seek').setAttribute('aria-valuetext', time);
  $('time').textContent = time;
  drawCursor(state, frame);
}

function updatePlayButton() {
  const button = $('play');
  const playing = current && current.playing;
  button.textContent = playing ? 'Pause' : 'Play';
  button.setAttribute('aria-label', playing ? 'Pause' : 'Play');
}

async function togglePlay() {
  const state = current;
  if (!state || !state.ctx || state.kind !== 'vo') return;
  if (state.playing) {
    state.playing = false;
    await state.ctx.suspend();
  } else {
    if (state.ended) seekTo(0);
    state.playing = true;
    await state.ctx.resume();
  }
  updatePlayButton();
}

function seekTo(frame) {
  const state = current;
  if (!state || !state.info) return;
  frame = Math.max(0, Math.min(state.info.frames, Math.round(frame)));
  state.ended = false;
  state.frame = frame;
  // Reports of the worklet from before this seek are stale from now on.
  state.generation = (state.generation || 0) + 1;
  state.player.postMessage({ seek: frame, generation: state.generation });
  showPosition(state, frame);
}

// ---------------------------------------------------------------- waveform

function startOverview(state) {
  const started = performance.now();
  const worker = startWorker({ job: 'overview', file: state.file, columns: COLUMNS }, [], (m) => {
    if (current !== state) return;
    if (m.error) {
      $('overview-status').textContent = '';
      return showError(m.error);
    }
    state.low = m.low;
    state.high = m.high;
    state.filled = m.filled;
    drawWave(state);
    const share = m.done ? 1 : m.progress;
    $('overview-bar').style.width = `${(100 * share).toFixed(1)}%`;
    if (m.done) {
      stats.overview = {
        decodeSeconds: m.decodeSeconds,
        audioSeconds: m.audioSeconds,
        realTime: m.audioSeconds / m.decodeSeconds,
        wallSeconds: (performance.now() - started) / 1000,
        wasmBytes: m.wasmBytes,
        crcWarning: m.crcWarning,
      };
      $('overview-status').textContent = m.crcWarning
        ? m.crcWarning
        : `Every sample read: CRC correct (decoded at ${(m.audioSeconds / m.decodeSeconds).toFixed(0)}× real time).`;
      if (m.crcWarning) showError(m.crcWarning);
      worker.terminate();
    } else {
      $('overview-status').textContent = `Reading the waveform… ${Math.floor(100 * m.progress)} %`;
    }
  });
  own(state, worker);
}

function drawWave(state) {
  const canvas = $('wave');
  const g = canvas.getContext('2d');
  const h = canvas.height;
  g.clearRect(0, 0, canvas.width, h);
  if (!state.low) return;
  const cols = Math.min(state.filled, state.low.length);
  // Quiet files are drawn up to the height of their loudest peak so far.
  let peak = 1 / 64;
  for (let x = 0; x < cols; x++) peak = Math.max(peak, state.high[x], -state.low[x]);
  state.scale = 1 / peak;
  g.fillStyle = '#0b4f8a';
  for (let x = 0; x < cols; x++) drawColumn(g, state, x, h);
  state.cursorX = -1;
  drawCursor(state, state.frame || 0);
}

// One column of the overview: a bar from its lowest to its highest sample.
function drawColumn(g, state, x, h) {
  const hi = Math.min(1, state.high[x] * state.scale);
  const lo = Math.max(-1, state.low[x] * state.scale);
  const top = Math.round(((1 - hi) / 2) * (h - 2));
  const bottom = Math.round(((1 - lo) / 2) * (h - 2)) + 2;
  g.fillRect(x, top, 1, Math.max(1, bottom - top));
}

function drawCursor(state, frame) {
  if (!state.low || !state.info) return;
  const canvas = $('wave');
  const x = Math.floor((frame / Math.max(1, state.info.frames)) * canvas.width);
  if (x === state.cursorX) return;
  const g = canvas.getContext('2d');
  if (state.cursorX >= 0) {
    // Redraw the column the cursor stood on.
    const old = state.cursorX;
    g.clearRect(old, 0, 2, canvas.height);
    g.fillStyle = '#0b4f8a';
    for (const c of [old, old + 1]) if (c < state.filled) drawColumn(g, state, c, canvas.height);
  }
  g.fillStyle = '#c25e00';
  g.fillRect(x, 0, 2, canvas.height);
  state.cursorX = x;
}

// ---------------------------------------------------------------- convert

function showConvert(state) {
  $('convert').hidden = false;
  const vo = state.kind === 'vo';
  $('convert-what').textContent = vo
    ? 'Restore the WAV file, byte for byte as vo restores it.'
    : 'Compress the WAV file into a .vo file, byte for byte as vo writes it.';
  $('seekable-option').hidden = vo;
  $('version-option').hidden = vo;
  $('convert-start').textContent = vo ? 'Convert to .wav' : 'Compress to .vo';
  $('convert-start').disabled = false;
  $('convert-bar').style.width = '0';
  $('convert-status').textContent = '';
  $('download').hidden = true;
}

function startConversion() {
  const state = current;
  if (!state) return;
  const vo = state.kind === 'vo';
  $('convert-start').disabled = true;
  $('download').hidden = true;
  $('convert-bar').style.width = '0';
  $('convert-status').textContent = 'Starting…';
  const started = performance.now();
  const job = vo
    ? { job: 'towav', file: state.file }
    : { job: 'tovo', file: state.file, seekable: $('seekable').checked, version: $('version4').checked ? 4 : 3 };
  const worker = startWorker(job, [], (m) => {
    if (current !== state) return;
    if (m.error) {
      $('convert-status').textContent = 'Failed.';
      $('convert-start').disabled = false;
      worker.terminate();
      return showError(m.error);
    }
    if (!m.done) {
      $('convert-bar').style.width = `${(100 * m.progress).toFixed(1)}%`;
      $('convert-status').textContent =
        `${Math.floor(100 * m.progress)} %` + (m.ratio ? `, ratio so far ${(100 * m.ratio).toFixed(2)} %` : '');
      return;
    }
    worker.terminate();
    stats.lastConversion = {
      name: m.name,
      size: m.blob.size,
      seconds: (performance.now() - started) / 1000,
      wasmBytes: m.wasmBytes,
    };
    $('convert-bar').style.width = '100%';
    let text = `Done: ${m.name}, ${formatBytes(m.blob.size)}`;
    if (m.ratio) text += `, ratio ${(100 * m.ratio).toFixed(2)} %`;
    if (m.warning) {
      text += `. ${m.warning}`;
      if (/CRC/.test(m.warning)) showError(m.warning);
    }
    $('convert-status').textContent = text;
    if (state.url) URL.revokeObjectURL(state.url);
    state.url = URL.createObjectURL(m.blob);
    const link = $('download');
    link.href = state.url;
    link.download = m.name;
    link.textContent = `Save ${m.name}`;
    link.hidden = false;
    $('convert-start').disabled = false;
  });
  own(state, worker);
}

// ---------------------------------------------------------------- WAV input

function openWav(file) {
  const state = current;
  const worker = startWorker({ job: 'wavinfo', file }, [], (m) => {
    if (current !== state) return;
    worker.terminate();
    if (m.error) return showError(m.error);
    const info = {
      kind: 'wav',
      name: file.name,
      size: file.size,
      channels: m.channels,
      rate: m.rate,
      bits: m.bits,
      samples: Math.floor(m.dataSize / (Math.ceil(m.bits / 8) || 2)),
      frames: m.channels > 0 ? Math.floor(m.dataSize / (Math.ceil(m.bits / 8) || 2) / m.channels) : 0,
      tag: null,
      chunks: m.chunks,
      otherBytes: 0,
      report: m.report,
    };
    state.info = info;
    showCard(info);
    if (!m.rate) $('facts').lastChild.textContent = 'unknown';
    showConvert(state);
  });
  own(state, worker);
}

// ---------------------------------------------------------------- wiring

$('noscript').remove();

$('picker').addEventListener('change', (e) => {
  if (e.target.files.length > 0) openFile(e.target.files[0]);
  e.target.value = '';
});
const drop = $('drop');
document.addEventListener('dragover', (e) => {
  e.preventDefault();
  drop.classList.add('over');
});
document.addEventListener('dragleave', () => drop.classList.remove('over'));
document.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  if (e.dataTransfer.files.length > 0) openFile(e.dataTransfer.files[0]);
});
drop.addEventListener('keydown', (e) => {
  if (e.key === 'Enter') $('picker').click();
});

$('play').addEventListener('click', togglePlay);
$('convert-start').addEventListener('click', startConversion);
$('tag-edit').addEventListener('submit', (e) => {
  e.preventDefault();
  if (current && current.shownTags) saveTags(current, editedTags(current));
});
const seekBar = $('seek');
seekBar.addEventListener('input', () => {
  if (!current || !current.info) return;
  current.dragging = true;
  const frame = Number(seekBar.value);
  $('time').textContent = `${formatTime(frame / current.info.rate)} / ${formatTime(current.info.frames / current.info.rate)}`;
});
seekBar.addEventListener('change', () => {
  if (!current) return;
  current.dragging = false;
  seekTo(Number(seekBar.value));
});
$('wave').addEventListener('click', (e) => {
  if (!current || !current.info || current.kind !== 'vo') return;
  const r = e.currentTarget.getBoundingClientRect();
  seekTo(((e.clientX - r.left) / r.width) * current.info.frames);
});

document.addEventListener('keydown', (e) => {
  if (!current || current.kind !== 'vo' || !current.info) return;
  const target = e.target;
  if (target.tagName === 'INPUT' && target.type !== 'range') return;
  if (e.key === ' ' && target.tagName !== 'BUTTON') {
    e.preventDefault();
    togglePlay();
  } else if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
    e.preventDefault();
    const step = (e.shiftKey ? SEEK_STEP_LONG : SEEK_STEP) * current.info.rate;
    seekTo((current.frame || 0) + (e.key === 'ArrowLeft' ? -step : step));
  }
});

// For the page's tests and measurements: the samples at [sample, count]
// places as base64 of their little-endian bytes, and the figures above.
window.voPage = {
  stats,
  open: openFile,
  state: () =>
    current && {
      kind: current.kind,
      playing: !!current.playing,
      frame: current.frame || 0,
      hash: current.hash,
      hashed: current.hashed || 0,
      info: current.info || null,
    },
  seek: seekTo,
  // Writes [key, value] changes into the current file's tags as the save
  // button does (also for a file that failed to open).
  saveTags: (changes) => saveTags(current, changes),
  // Seconds to decode the whole file in a worker.
  timeDecode() {
    const file = current.file;
    return new Promise((resolve, reject) => {
      startWorker({ job: 'time', file }, [], (m, worker) => {
        worker.terminate();
        if (m.error) reject(new Error(m.error));
        else resolve(m);
      });
    });
  },
  pcm(places) {
    const file = current.file;
    return new Promise((resolve, reject) => {
      startWorker({ job: 'pcm', file, places }, [], (m, worker) => {
        worker.terminate();
        if (m.error) return reject(new Error(m.error));
        resolve(
          m.pcm.map((a) => {
            const bytes = new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
            let s = '';
            for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
            return btoa(s);
          }),
        );
      });
    });
  },
};
