// What the page's tests share: a static server for web/dist on a loopback
// port, Debian's Chromium driven by playwright-core, the native vo program
// for reference files, and WAV fixtures made here.
import { createServer } from 'node:http';
import { readFile, mkdtemp, writeFile } from 'node:fs/promises';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const dist = process.env.VO_WEB_DIST || path.join(root, 'web/dist');
export const voBinary = process.env.VO_BIN || path.join(root, 'build/dev/vo');
// Writes files of format version 2, which vo reads but no longer writes.
export const writeVersion2 =
  process.env.VO_WRITE_VERSION2 || path.join(path.dirname(voBinary), 'tests/write_version2');

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
};

// Serves dir on 127.0.0.1 at a free port; resolves to { url, close }.
export function serve(dir) {
  const server = createServer(async (req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.join(dir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(dir + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((r) => server.close(r)),
      });
    });
  });
}

// The Chromium to drive: CHROMIUM, else chromium or chromium-browser on PATH.
export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM to its full path)');
}

export async function launch() {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--autoplay-policy=no-user-gesture-required',
    ],
  });
}

// A new page on the served dist whose console and errors are kept, so that
// a failing test can print them.
export async function openPage(browser, url) {
  const context = await browser.newContext({ acceptDownloads: true });
  const page = await context.newPage();
  const log = [];
  page.on('console', (m) => log.push(`[${m.type()}] ${m.text()}`));
  page.on('pageerror', (e) => log.push(`[pageerror] ${e.message}`));
  page.on('worker', (w) => w.on('console', (m) => log.push(`[worker ${m.type()}] ${m.text()}`)));
  await page.goto(url);
  return { page, context, log };
}

// Runs body(page); on failure prints the page's console first.
export async function withPage(browser, url, body) {
  const { page, context, log } = await openPage(browser, url);
  try {
    await body(page);
  } catch (e) {
    console.error(`--- page console (${log.length} lines) ---\n${log.join('\n')}\n---`);
    throw e;
  } finally {
    await context.close();
  }
}

export function vo(...args) {
  return execFileSync(voBinary, args, { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 30 });
}

// vo run in dir, so that its messages name files as the page does.
export function voIn(dir, ...args) {
  return execFileSync(voBinary, args, { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 30 });
}

// A 16-bit PCM WAV file: deterministic tones and noise, a LIST chunk before
// the data and an odd-sized chunk after it, as real files carry (plain: only
// "fmt " and "data"). With nearMono, stretches of a second where both
// channels are equal and where they differ take turns, so the stereo
// conversion switches on and off.
// With oddByte, the data chunk ends with one byte more (and its pad byte).
export function makeWav(channels, rate, frames, seed = 1, { plain = false, nearMono = false, oddByte = false } = {}) {
  const samples = Buffer.alloc(2 * channels * frames);
  let x = seed >>> 0;
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < channels; c++) {
      x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
      const tone = Math.sin((2 * Math.PI * (220 * (c + 1)) * i) / rate) * 9000;
      const sweep = Math.sin((2 * Math.PI * 3 * i * i) / (rate * frames)) * 4000;
      const noise = ((x >>> 16) - 32768) / 64;
      let v = Math.max(-32768, Math.min(32767, Math.round(tone + sweep + noise)));
      if (nearMono && c > 0 && Math.floor(i / rate) % 2 === 0) v = samples.readInt16LE(2 * i * channels);
      samples.writeInt16LE(v, 2 * (i * channels + c));
    }
  }
  const list = Buffer.concat([Buffer.from('LIST'), le32(12), Buffer.from('INFOISFT'), le32(0)]);
  const fmt = Buffer.alloc(24);
  fmt.write('fmt ', 0);
  fmt.writeUInt32LE(16, 4);
  fmt.writeUInt16LE(1, 8);
  fmt.writeUInt16LE(channels, 10);
  fmt.writeUInt32LE(rate, 12);
  fmt.writeUInt32LE(rate * channels * 2, 16);
  fmt.writeUInt16LE(channels * 2, 20);
  fmt.writeUInt16LE(16, 22);
  const after = Buffer.concat([Buffer.from('note'), le32(5), Buffer.from('hello'), Buffer.alloc(1)]);
  const data = oddByte
    ? Buffer.concat([Buffer.from('data'), le32(samples.length + 1), samples, Buffer.from([0x7f, 0])])
    : Buffer.concat([Buffer.from('data'), le32(samples.length), samples]);
  const body = Buffer.concat(plain ? [Buffer.from('WAVE'), fmt, data] : [Buffer.from('WAVE'), fmt, list, data, after]);
  return Buffer.concat([Buffer.from('RIFF'), le32(body.length), body]);
}

// A PCM WAV file of any layout: channels, container bits (8 to 32), valid
// bits at their top, and an extensible header with mask (null: plain PCM).
// A random walk at the full scale of the valid bits; 8-bit samples are
// stored unsigned. Gives the file and its data bytes.
export function makeLayoutWav(channels, bits, valid, mask, frames, seed = 1) {
  const width = bits / 8;
  const data = Buffer.alloc(width * channels * frames);
  const top = 2 ** (valid - 1);
  const walk = new Array(channels).fill(0);
  let x = seed >>> 0;
  for (let i = 0; i < frames * channels; i++) {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    const c = i % channels;
    walk[c] = ((walk[c] + Math.floor((x / 2 ** 32 - 0.5) * top * 0.1) + 3 * top) % (2 * top)) - top;
    let v = walk[c] * 2 ** (bits - valid);
    if (width === 1) v += 128;
    else if (v < 0) v += 2 ** bits;
    for (let b = 0; b < width; b++) data[i * width + b] = Math.floor(v / 2 ** (8 * b)) & 0xff;
  }
  const fmt = Buffer.alloc(mask === null ? 24 : 48);
  fmt.write('fmt ', 0);
  fmt.writeUInt32LE(fmt.length - 8, 4);
  fmt.writeUInt16LE(mask === null ? 1 : 0xfffe, 8);
  fmt.writeUInt16LE(channels, 10);
  fmt.writeUInt32LE(44100, 12);
  fmt.writeUInt32LE(44100 * channels * width, 16);
  fmt.writeUInt16LE(channels * width, 20);
  fmt.writeUInt16LE(bits, 22);
  if (mask !== null) {
    fmt.writeUInt16LE(22, 24);
    fmt.writeUInt16LE(valid, 26);
    fmt.writeUInt32LE(mask, 28);
    Buffer.from('0100000000001000800000aa00389b71', 'hex').copy(fmt, 32);
  }
  const body = Buffer.concat([Buffer.from('WAVE'), fmt, Buffer.from('data'), le32(data.length), data]);
  return { wav: Buffer.concat([Buffer.from('RIFF'), le32(body.length), body]), data };
}

function le32(n) {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(n >>> 0);
  return b;
}

// An ID3v1 tag as other tools append it to a file.
export function id3v1({ title = '', artist = '', album = '', year = '', comment = '', track = 0, genre = 255 }) {
  const tag = Buffer.alloc(128);
  tag.write('TAG', 0, 'latin1');
  tag.write(title, 3, 30, 'latin1');
  tag.write(artist, 33, 30, 'latin1');
  tag.write(album, 63, 30, 'latin1');
  tag.write(year, 93, 4, 'latin1');
  tag.write(comment, 97, 28, 'latin1');
  tag[126] = track;
  tag[127] = genre;
  return tag;
}

// An ID3v2.4 tag as taggers put it before a file, with UTF-8 text frames.
export function id3v2(frames) {
  const syncsafe = (n) => Buffer.from([(n >> 21) & 0x7f, (n >> 14) & 0x7f, (n >> 7) & 0x7f, n & 0x7f]);
  const body = Buffer.concat(
    Object.entries(frames).map(([id, text]) => {
      const data = Buffer.concat([Buffer.from([3]), Buffer.from(text, 'utf8')]);
      return Buffer.concat([Buffer.from(id, 'latin1'), syncsafe(data.length), Buffer.alloc(2), data]);
    }),
  );
  return Buffer.concat([Buffer.from('ID3\x04\x00\x00', 'latin1'), syncsafe(body.length), body]);
}

// A directory of fixtures: for each name, the WAV, vo's .vo of it, and the
// WAV that vo restores from the .vo.
export async function fixtures() {
  const dir = await mkdtemp(path.join(tmpdir(), 'vo-web-'));
  const made = {};
  const make = async (name, wav, flags = []) => {
    const wavPath = path.join(dir, `${name}.wav`);
    const voPath = path.join(dir, `${name}.vo`);
    await writeFile(wavPath, wav);
    vo(...flags, wavPath, voPath);
    made[name] = { wav: wavPath, vo: voPath };
  };
  await make('stereo', makeWav(2, 44100, 44100 * 6, 7, { nearMono: true }));
  await make('mono', makeWav(1, 22050, 22050 * 5, 3));
  await make('noseek', makeWav(2, 48000, 48000 * 4, 5), ['-noseek']);
  await make('odd', makeWav(1, 8000, 8000 * 3, 9, { oddByte: true }));
  // Format version 4 on near-mono material, where its rules act.
  await make('v4', makeWav(2, 44100, 44100 * 5, 13, { nearMono: true }), ['-v4']);
  // The older format version, whose stereo switch is computed in doubles.
  const v2wav = path.join(dir, 'v2.wav');
  await writeFile(v2wav, makeWav(2, 44100, 44100 * 7, 11, { plain: true, nearMono: true }));
  execFileSync(writeVersion2, [v2wav, path.join(dir, 'v2.vo')]);
  made.v2 = { wav: v2wav, vo: path.join(dir, 'v2.vo') };
  // A tag that another tool appended to the compressed file.
  const tagged = readFileSync(made.mono.vo);
  await writeFile(
    made.mono.vo,
    Buffer.concat([tagged, id3v1({ title: 'Moo', artist: 'Test Band', album: 'Fixtures', year: '2026', track: 3, genre: 8 })]),
  );
  // A tag that a tagger put before the compressed data.
  const v2tagged = path.join(dir, 'id3v2.vo');
  await writeFile(
    v2tagged,
    Buffer.concat([id3v2({ TIT2: 'Größe – ünïcode', TPE1: 'Ça ira', TRCK: '7' }), readFileSync(made.stereo.vo)]),
  );
  // Two files that vo -replaygain measured as an album (left out by a vo
  // built without libebur128).
  const rg = [path.join(dir, 'rg-a.vo'), path.join(dir, 'rg-b.vo')];
  await writeFile(rg[0], readFileSync(made.stereo.vo));
  await writeFile(rg[1], readFileSync(made.noseek.vo));
  try {
    vo('-replaygain', ...rg);
    made.replayGain = rg[0];
  } catch {
    made.replayGain = null;
  }
  for (const f of Object.values(made)) {
    if (!f || !f.vo) continue;
    f.restored = f.vo.replace(/\.vo$/, '.restored.wav');
    vo('-overwrite', f.vo, f.restored);
  }
  made.dir = dir;
  return made;
}

// Sets a file on the page's picker, as a user choosing it.
export async function pick(page, file) {
  await page.setInputFiles('#picker', file);
}

export const read = (file) => readFileSync(file);
