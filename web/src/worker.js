// The codec's worker. Each worker does one job for the page, named by the
// first message: "play" (feeds the audio worklet through a port and answers
// seeks), "overview" (one pass over every sample for the waveform and the
// CRC), "towav" and "tovo" (conversions into a Blob), "tags" (the file with
// its tags edited, into a Blob), "pcm" (samples at given places, for checks)
// and "info" (the file card).
import createVoModule from './vo.js';
import { FileSource, BlobSink } from './io.js';
import { ID3V1_SIZE, convertedName } from './wav.js';

const READ_SAMPLES = 1 << 16; // per call into the decoder

let vo = null;
let nextIo = 1;

async function codec() {
  if (!vo) {
    try {
      vo = await createVoModule();
    } catch (e) {
      throw new VoError(
        `Error - this browser cannot run the decoder, which needs WebAssembly with SIMD and exception handling (${e.message || e}).`,
      );
    }
    vo.voIo = {};
  }
  return vo;
}

function cString(text) {
  const size = vo.lengthBytesUTF8(text) + 1;
  const ptr = vo._malloc(size);
  vo.stringToUTF8(text, ptr, size);
  return ptr;
}

// Raised for a failure the codec reported, with its message.
class VoError extends Error {}

// The codec's message, with the reason the browser gave when one of the
// file's reads or writes failed under it.
function withCause(text, io) {
  return io && io.failure ? `${text} (${io.failure})` : text;
}

// libvo's report of a file (kind 0: compressed, 1: WAV), read through its
// own source: the object vo -info -json prints, and for a WAV file the split
// of its header ({ split, header }).
const REPORT_COMPRESSED = 0;
const REPORT_WAV = 1;
function fileReport(file, kind) {
  const source = new FileSource(file);
  const io = nextIo++;
  vo.voIo[io] = source.callbacks(vo);
  const name = cString(file.name);
  const status = vo._malloc(8);
  const handle = vo._vo_web_report(io, name, kind, status);
  try {
    if (vo.HEAP32[status >> 2] !== 0) throw new VoError(withCause(vo.UTF8ToString(vo._vo_report_error(handle)), source));
    const result = { report: JSON.parse(vo.UTF8ToString(vo._vo_report_json(handle))) };
    if (kind === REPORT_WAV) {
      result.split = JSON.parse(vo.UTF8ToString(vo._vo_web_wav_split_json(handle)));
      if (vo._vo_report_wav_header(handle, status, status + 4) !== 0) throw new VoError('Error - no WAV header.');
      const ptr = vo.HEAPU32[status >> 2];
      result.header = vo.HEAPU8.slice(ptr, ptr + vo.HEAPU32[(status + 4) >> 2]);
    }
    return result;
  } finally {
    vo._vo_report_destroy(handle);
    vo._free(status);
    vo._free(name);
    delete vo.voIo[io];
  }
}

// An open compressed file.
class Decoder {
  constructor(file) {
    this.file = file;
    this.source = new FileSource(file);
    this.io = nextIo++;
    vo.voIo[this.io] = this.source.callbacks(vo);
    const name = cString(file.name);
    const status = vo._malloc(4);
    this.handle = vo._vo_web_open(this.io, name, status);
    const code = vo.HEAP32[status >> 2];
    vo._free(status);
    vo._free(name);
    // Room for READ_SAMPLES samples of any read: floats, or up to 4 bytes.
    this.buffer = vo._malloc(READ_SAMPLES * 4);
    this.count = vo._malloc(4);
    if (code !== 0) this.fail();
    // Every fact of the file comes from libvo's report.
    this.report = fileReport(file, REPORT_COMPRESSED).report;
    const r = this.report;
    this.channels = r.channels;
    this.rate = r.sample_rate;
    this.bits = r.bits_per_sample;
    // The bytes a sample takes in the WAV data (8, 16, 24 or 32 bits).
    this.width = vo._vo_decoder_bits_per_sample(this.handle) / 8;
    this.total = r.samples;
    this.version = r.version;
    this.seekTable = r.seekable;
    this.storedCrc = parseInt(r.crc, 16) >>> 0;
  }

  fail() {
    throw new VoError(withCause(vo.UTF8ToString(vo._vo_decoder_error(this.handle)), this.source));
  }

  // Bytes the handle owns, through a (pointer, size) pair of out arguments.
  ownedBytes(call) {
    const out = vo._malloc(8);
    if (call(out, out + 4) !== 0) {
      vo._free(out);
      this.fail();
    }
    const ptr = vo.HEAPU32[out >> 2];
    const size = vo.HEAPU32[(out + 4) >> 2];
    vo._free(out);
    return vo.HEAPU8.slice(ptr, ptr + size);
  }

  wavHeader() {
    return this.ownedBytes((p, s) => vo._vo_decoder_wav_header(this.handle, p, s));
  }
  formatChunks() {
    return this.ownedBytes((p, s) => vo._vo_decoder_format_chunks(this.handle, p, s));
  }
  trailer() {
    return this.ownedBytes((p, s) => vo._vo_decoder_trailer(this.handle, p, s));
  }

  // The tags' fields in full, merged from every source the report found
  // (ID3v2 over LIST/INFO over ID3v1; UTF-8, an ID3v1 tag's bytes as
  // ISO 8859-1), with the sources' kinds, or null without any.
  tag() {
    const t = this.report.tags || {};
    if (Object.keys(t).length === 0) return null;
    const tag = {};
    for (const key of ['title', 'artist', 'album', 'year', 'comment', 'track', 'genre']) tag[key] = t[key] || '';
    // ReplayGain, from the ID3v2 tag's user texts ("-6.48 dB", "0.988553").
    for (const [key, name] of [
      ['trackGain', 'REPLAYGAIN_TRACK_GAIN'],
      ['trackPeak', 'REPLAYGAIN_TRACK_PEAK'],
      ['albumGain', 'REPLAYGAIN_ALBUM_GAIN'],
      ['albumPeak', 'REPLAYGAIN_ALBUM_PEAK'],
    ])
      tag[key] = t[name] || '';
    tag.sources = (this.report.tag_sources || []).map((s) => s.kind);
    return tag;
  }

  // The next samples, at most max: an Int16Array view of the module's
  // memory, valid until the next call into the module. Empty at the end.
  read(max = READ_SAMPLES) {
    if (vo._vo_decoder_read(this.handle, this.buffer, Math.min(max, READ_SAMPLES), this.count) !== 0)
      this.fail();
    const n = vo.HEAPU32[this.count >> 2];
    return vo.HEAP16.subarray(this.buffer >> 1, (this.buffer >> 1) + n);
  }

  // The same as floats from -1 to 1 (a 16-bit x as x / 32768, a 24-bit one
  // as x / 8388608), for samples of any depth: a Float32Array view.
  readFloat(max = READ_SAMPLES) {
    if (vo._vo_decoder_read_float(this.handle, this.buffer, Math.min(max, READ_SAMPLES), this.count) !== 0)
      this.fail();
    const n = vo.HEAPU32[this.count >> 2];
    return vo.HEAPF32.subarray(this.buffer >> 2, (this.buffer >> 2) + n);
  }

  // The same as the WAV data chunk holds them, width bytes a sample: a
  // Uint8Array view.
  readBytes(max = READ_SAMPLES) {
    if (vo._vo_decoder_read_bytes(this.handle, this.buffer, Math.min(max, READ_SAMPLES), this.count) !== 0)
      this.fail();
    const n = vo.HEAPU32[this.count >> 2];
    return vo.HEAPU8.subarray(this.buffer, this.buffer + n * this.width);
  }

  seek(sample) {
    if (vo._vo_decoder_seek(this.handle, sample) !== 0) this.fail();
  }

  // null when the CRC matches, else the warning.
  crcWarning() {
    const status = vo._vo_decoder_check_crc(this.handle);
    if (status === 0) return null;
    return vo.UTF8ToString(vo._vo_decoder_error(this.handle));
  }

  close() {
    vo._vo_decoder_destroy(this.handle);
    vo._free(this.buffer);
    vo._free(this.count);
    delete vo.voIo[this.io];
  }
}

// The file card: the report's facts under the names the page uses, and the
// report itself (what vo -info -json prints for the file).
function describe(d) {
  const r = d.report;
  const chunks = [...r.header_chunks, { id: 'data', size: d.width * r.samples }, ...r.trailer_chunks];
  const tagged = r.tag && r.tag.kind === 'ID3v1';
  if (tagged) chunks.push({ id: 'ID3v1 tag', size: ID3V1_SIZE });
  // What the trailer holds besides its chunks and the tag (an odd data byte,
  // bytes no chunk describes).
  const listed = r.trailer_chunks.reduce((n, c) => n + 8 + c.size + (c.size & 1), 0);
  return {
    name: d.file.name,
    size: d.file.size,
    channels: d.channels,
    rate: d.rate,
    bits: d.bits,
    validBits: r.valid_bits || d.bits,
    channelMask: r.channel_mask || null,
    total: d.total,
    samples: d.total,
    frames: Math.floor(d.total / d.channels),
    version: d.version,
    rules: r.rules,
    seekable: d.seekTable,
    crc: d.storedCrc,
    wavSize: r.wav_size,
    tag: d.tag(),
    chunks,
    otherBytes: Math.max(0, r.trailer_size - (tagged ? ID3V1_SIZE : 0) - listed),
    report: r,
  };
}

const post = (message, transfer) => self.postMessage(message, transfer || []);

// ---------------------------------------------------------------- playback

// Feeds the worklet through port: chunks of CHUNK_FRAMES frames, each
// channel as its own Float32Array, while less than AHEAD seconds are
// queued there. A seek starts a new generation; the worklet drops what it
// holds of older ones, and the page ignores its reports of them.
const CHUNK_FRAMES = 4096;
const AHEAD_SECONDS = 1.0;

class Player {
  constructor(decoder, port) {
    this.d = decoder;
    this.port = port;
    this.generation = 0;
    this.queued = 0; // frames sent and not yet played
    this.eof = false;
    this.scheduled = false;
    port.onmessage = (e) => this.fromWorklet(e.data);
    this.schedule();
  }

  fromWorklet(m) {
    if (m.played !== undefined && m.generation === this.generation) {
      this.queued -= m.played;
      this.schedule();
    }
  }

  // generation: the page's count of seeks, which the worklet's reports
  // carry back to it.
  seek(frame, generation) {
    this.generation = generation;
    this.d.seek(Math.min(frame * this.d.channels, this.d.total));
    this.queued = 0;
    this.eof = false;
    this.port.postMessage({ flush: true, generation: this.generation, frame });
    this.schedule();
  }

  schedule() {
    if (this.scheduled) return;
    this.scheduled = true;
    setTimeout(() => {
      this.scheduled = false;
      this.feed();
    }, 0);
  }

  feed() {
    const limit = AHEAD_SECONDS * this.d.rate;
    try {
      while (!this.eof && this.queued < limit) this.sendChunk();
    } catch (e) {
      post({ error: e.message });
      this.eof = true;
    }
  }

  sendChunk() {
    const c = this.d.channels;
    const want = CHUNK_FRAMES * c;
    const samples = new Float32Array(want);
    let have = 0;
    while (have < want) {
      const got = this.d.readFloat(want - have);
      if (got.length === 0) break;
      samples.set(got, have);
      have += got.length;
    }
    // A stream may end inside a frame: its last samples play with the
    // missing channels silent.
    const playFrames = Math.ceil(have / c);
    if (have < want) this.eof = true;
    if (playFrames > 0) {
      const channels = [];
      for (let ch = 0; ch < c; ch++) {
        const out = new Float32Array(playFrames);
        for (let i = 0, j = ch; j < have; i++, j += c) out[i] = samples[j];
        channels.push(out);
      }
      this.queued += playFrames;
      this.port.postMessage(
        { chunk: channels, generation: this.generation },
        channels.map((a) => a.buffer),
      );
    }
    if (this.eof) this.port.postMessage({ eof: true, generation: this.generation });
  }
}

// ---------------------------------------------------------------- jobs

async function playJob(m) {
  const d = new Decoder(m.file);
  post({ ready: true, info: describe(d) });
  const player = new Player(d, m.port);
  self.onmessage = (e) => {
    try {
      if (e.data.seek !== undefined) player.seek(e.data.seek, e.data.generation);
    } catch (err) {
      post({ error: err.message });
    }
  };
}

// Waveform overview: the lowest and highest sample of every column, all
// channels together, sent as columns fill in; then the CRC check.
function overviewJob(m) {
  const d = new Decoder(m.file);
  const columns = m.columns;
  const low = new Float32Array(columns).fill(1);
  const high = new Float32Array(columns).fill(-1);
  const framesPerColumn = Math.max(1, Math.ceil(d.total / d.channels / columns));
  const samplesPerColumn = framesPerColumn * d.channels;
  let at = 0;
  let lastPost = performance.now();
  const started = lastPost;
  for (;;) {
    const got = d.readFloat();
    if (got.length === 0) break;
    for (let i = 0; i < got.length; ) {
      const col = Math.floor((at + i) / samplesPerColumn);
      const end = Math.min(got.length, (col + 1) * samplesPerColumn - at);
      let lo = 1;
      let hi = -1;
      for (; i < end; i++) {
        const v = got[i];
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
      if (col < columns) {
        low[col] = Math.min(low[col], lo);
        high[col] = Math.max(high[col], hi);
      }
    }
    at += got.length;
    const now = performance.now();
    if (now - lastPost > 100) {
      lastPost = now;
      post({ progress: at / d.total, low, high, filled: Math.floor(at / samplesPerColumn) });
    }
  }
  const seconds = (performance.now() - started) / 1000;
  post({
    done: true,
    low,
    high,
    filled: columns,
    crcWarning: d.crcWarning(),
    decodeSeconds: seconds,
    audioSeconds: d.total / d.channels / d.rate,
    wasmBytes: vo.HEAPU8.length,
  });
  d.close();
}

function toWavJob(m) {
  const d = new Decoder(m.file);
  const parts = [d.wavHeader()];
  let done = 0;
  let lastPost = 0;
  // The data bytes gather into parts of 4 to 8 MiB (whole samples of any
  // width), copied out of the module.
  const PART = (2 << 20) * d.width;
  let part = new Uint8Array(PART);
  let fill = 0;
  for (;;) {
    const got = d.readBytes(Math.min(READ_SAMPLES, (PART - fill) / d.width));
    if (got.length === 0) break;
    part.set(got, fill);
    fill += got.length;
    if (fill === PART) {
      parts.push(new Blob([part]));
      part = new Uint8Array(PART);
      fill = 0;
    }
    done += got.length / d.width;
    const now = performance.now();
    if (now - lastPost > 100) {
      lastPost = now;
      post({ progress: done / d.total });
    }
  }
  if (fill > 0) parts.push(new Blob([part.subarray(0, fill)]));
  parts.push(d.trailer());
  const warning = d.crcWarning();
  const blob = new Blob(parts, { type: 'audio/wav' });
  d.close();
  post({ done: true, blob, name: convertedName(m.file.name, '.wav'), warning, wasmBytes: vo.HEAPU8.length });
}

function toVoJob(m) {
  const file = m.file;
  const source = new FileSource(file);
  // The header as libvo splits it; a file it cannot split fails here with
  // vo's message.
  const { header } = fileReport(file, REPORT_WAV);
  const sink = new BlobSink('application/octet-stream');
  const io = nextIo++;
  vo.voIo[io] = sink.callbacks(vo);
  const headerPtr = vo._malloc(Math.max(1, header.length));
  vo.HEAPU8.set(header, headerPtr);
  const name = cString(file.name);
  const status = vo._malloc(8);
  const enc = vo._vo_web_encode(io, headerPtr, header.length, m.seekable ? 1 : 0, m.version || 3, name, status);
  const buffer = vo._malloc(READ_SAMPLES * 2);
  const cleanup = () => {
    vo._vo_encoder_destroy(enc);
    vo._free(buffer);
    vo._free(status);
    vo._free(name);
    vo._free(headerPtr);
    delete vo.voIo[io];
  };
  const fail = () => {
    const text = withCause(vo.UTF8ToString(vo._vo_encoder_error(enc)), source.failure ? source : sink);
    cleanup();
    throw new VoError(text);
  };
  if (vo.HEAP32[status >> 2] !== 0) fail();
  const warning = vo.UTF8ToString(vo._vo_encoder_warning(enc));
  if (vo._vo_encoder_total_samples(enc, status) !== 0) fail();
  const total = vo.HEAPU32[status >> 2] + vo.HEAPU32[(status + 4) >> 2] * 4294967296;
  if (header.length + 2 * total > file.size) {
    cleanup();
    throw new VoError('Error - unexpected end of file reading wav.');
  }
  source.seek(header.length, 0);
  let done = 0;
  let lastPost = 0;
  while (done < total) {
    const n = Math.min(READ_SAMPLES, total - done);
    const view = vo.HEAPU8.subarray(buffer, buffer + 2 * n);
    if (source.readInto(view, 2 * n) !== 2 * n) {
      cleanup();
      throw new VoError('Error - unexpected end of file reading wav.');
    }
    if (vo._vo_encoder_write(enc, buffer, n) !== 0) fail();
    done += n;
    const now = performance.now();
    if (now - lastPost > 100) {
      lastPost = now;
      post({ progress: done / total, ratio: sink.size / (header.length + 2 * done) });
    }
  }
  const trailer = source.bytes(header.length + 2 * total, file.size);
  const trailerPtr = vo._malloc(Math.max(1, trailer.length));
  vo.HEAPU8.set(trailer, trailerPtr);
  const finished = vo._vo_encoder_finish(enc, trailerPtr, trailer.length);
  vo._free(trailerPtr);
  if (finished !== 0) fail();
  cleanup();
  const blob = sink.finish();
  post({
    done: true,
    blob,
    name: convertedName(file.name, '.vo'),
    warning,
    ratio: blob.size / file.size,
    wasmBytes: vo.HEAPU8.length,
  });
}

// The file with m.changes ([field, value] pairs, "" removing the field)
// written into its tags by libvo, as vo -tag writes them: the file is
// copied into the module's in-memory file system, rewritten there under its
// own name (so that messages name it as vo does) and read back.
async function tagsJob(m) {
  const file = m.file;
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (e) {
    throw new VoError(`Error - cannot read ${file.name} (${e.message || e}).`);
  }
  const dir = `/tags${nextIo++}`;
  vo.FS.mkdir(dir);
  vo.FS.chdir(dir);
  vo.FS.writeFile(file.name, bytes);
  bytes = null;
  const strings = [];
  const keys = vo._malloc(4 * Math.max(1, m.changes.length));
  const values = vo._malloc(4 * Math.max(1, m.changes.length));
  m.changes.forEach(([key, value], i) => {
    strings.push(cString(key), cString(value));
    vo.HEAPU32[(keys >> 2) + i] = strings[2 * i];
    vo.HEAPU32[(values >> 2) + i] = strings[2 * i + 1];
  });
  const name = cString(file.name);
  const ERROR_SIZE = 1024;
  const error = vo._malloc(ERROR_SIZE);
  try {
    if (vo._vo_tags_write(name, keys, values, m.changes.length, error, ERROR_SIZE) !== 0)
      throw new VoError(vo.UTF8ToString(error));
    const blob = new Blob([vo.FS.readFile(file.name)], { type: 'application/octet-stream' });
    post({ done: true, blob, name: file.name });
  } finally {
    for (const p of [...strings, keys, values, name, error]) vo._free(p);
    for (const entry of vo.FS.readdir('.')) if (entry !== '.' && entry !== '..') vo.FS.unlink(entry);
    vo.FS.chdir('/');
    vo.FS.rmdir(dir);
  }
}

// The samples at each of m.places ([sample, count]), read after a seek, as
// the bytes of the WAV data (2 little-endian bytes of a 16-bit sample).
function pcmJob(m) {
  const d = new Decoder(m.file);
  const results = [];
  for (const [start, count] of m.places) {
    d.seek(start);
    const out = new Uint8Array(count * d.width);
    let have = 0;
    while (have < out.length) {
      const got = d.readBytes(count - have / d.width);
      if (got.length === 0) break;
      out.set(got, have);
      have += got.length;
    }
    results.push(out.subarray(0, have));
  }
  d.close();
  post({ done: true, pcm: results });
}

// The card of a WAV file, from libvo's report of it; for a file that vo
// would refuse, the encoder's message.
function wavInfoJob(m) {
  const { report, split, header } = fileReport(m.file, REPORT_WAV);
  // The encoder checks the header as vo does; its output goes nowhere.
  const io = nextIo++;
  vo.voIo[io] = { write: () => 0, seek: () => 0 };
  const ptr = vo._malloc(Math.max(1, header.length));
  vo.HEAPU8.set(header, ptr);
  const name = cString(m.file.name);
  const status = vo._malloc(4);
  const enc = vo._vo_web_encode(io, ptr, header.length, 1, 3, name, status);
  const failure = vo.HEAP32[status >> 2] !== 0 ? vo.UTF8ToString(vo._vo_encoder_error(enc)) : null;
  vo._vo_encoder_destroy(enc);
  for (const p of [ptr, name, status]) vo._free(p);
  delete vo.voIo[io];
  if (failure) throw new VoError(failure);
  post({
    done: true,
    headerSize: split.header_size,
    channels: report.channels,
    rate: report.sample_rate,
    bits: report.bits_per_sample,
    dataSize: split.data_size,
    chunks: [...report.header_chunks, { id: 'data', size: split.data_size }],
    report,
  });
}

// Decoding speed: every sample read and dropped.
function timeJob(m) {
  const d = new Decoder(m.file);
  const started = performance.now();
  while (d.read().length > 0);
  const seconds = (performance.now() - started) / 1000;
  post({ done: true, seconds, audioSeconds: d.total / d.channels / d.rate, crcWarning: d.crcWarning() });
  d.close();
}

const jobs = {
  time: timeJob,
  play: playJob,
  overview: overviewJob,
  towav: toWavJob,
  tovo: toVoJob,
  tags: tagsJob,
  pcm: pcmJob,
  info: (m) => {
    const d = new Decoder(m.file);
    post({ done: true, info: describe(d) });
    d.close();
  },
  wavinfo: wavInfoJob,
};

self.onmessage = async (e) => {
  const m = e.data;
  try {
    await codec();
    await jobs[m.job](m);
  } catch (err) {
    post({ error: err instanceof VoError ? err.message : `Error - ${err.message || err}` });
  }
};
