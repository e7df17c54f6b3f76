// The page in headless Chromium against the native vo program: decoded
// samples, seeks, both conversions, playback through the worklet, damaged
// and foreign files, and the drawn waveform.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import * as h from './harness.js';

const TIMEOUT = 90_000;
let files;
let server;
let browser;

before(async () => {
  files = await h.fixtures();
  server = await h.serve(h.dist);
  browser = await h.launch();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

// vo's samples of a .vo file as 16-bit values.
function nativePcm(voFile) {
  const raw = h.vo('-console', '-nohead', voFile);
  return new Int16Array(raw.buffer, raw.byteOffset, raw.length / 2);
}

async function openAndWait(page, file) {
  await h.pick(page, file);
  await page.waitForFunction(() => window.voPage.state()?.info, null, { timeout: 20_000 });
  return page.evaluate(() => window.voPage.state().info);
}

async function workerPcm(page, places) {
  const encoded = await page.evaluate((p) => window.voPage.pcm(p), places);
  return encoded.map((b64) => {
    const bytes = Buffer.from(b64, 'base64');
    return new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2);
  });
}

function samePcm(actual, expected, what) {
  assert.equal(actual.length, expected.length, `${what}: sample count`);
  for (let i = 0; i < expected.length; i++) {
    if (actual[i] !== expected[i]) assert.fail(`${what}: sample ${i} is ${actual[i]}, vo gives ${expected[i]}`);
  }
}

// Clicks the conversion button and saves what the page offers.
async function convert(page) {
  await page.click('#convert-start');
  await page.waitForSelector('#download:not([hidden])', { timeout: 60_000 });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
}

const chunks = ['fmt ', 'LIST', 'data', 'note'];
const cases = [
  { name: 'mono', channels: 1, rate: 22050, seekable: true, chunks: [...chunks, 'ID3v1 tag'], tag: 'Moo' },
  { name: 'stereo', channels: 2, rate: 44100, seekable: true, chunks },
  { name: 'noseek', channels: 2, rate: 48000, seekable: false, chunks },
  { name: 'odd', channels: 1, rate: 8000, seekable: true, chunks },
  { name: 'v2', channels: 2, rate: 44100, seekable: true, chunks: ['fmt ', 'data'], version: 2 },
  { name: 'v4', channels: 2, rate: 44100, seekable: true, chunks, version: 4 },
];

for (const c of cases) {
  test(`${c.name}: card, every sample and five seeks as vo decodes them`, { timeout: TIMEOUT }, async () => {
    await h.withPage(browser, server.url, async (page) => {
      const info = await openAndWait(page, files[c.name].vo);
      assert.equal(info.channels, c.channels);
      assert.equal(info.rate, c.rate);
      assert.equal(info.seekable, c.seekable);
      assert.equal(info.version, c.version || 3);
      assert.equal(info.rules, c.version === 4 ? 'rounded-switch, difference-without-side, mirrored-sign-table, wasted-bits, silent-without-side, anti-phase, split-histograms' : 'none');
      assert.deepEqual(
        info.chunks.map((k) => k.id),
        c.chunks,
      );
      const card = await page.textContent('#card');
      assert.match(card, new RegExp(`${c.rate} Hz`));
      if (c.tag) {
        assert.match(card, /Moo/);
        assert.match(card, /Test Band/);
        assert.deepEqual(info.tag.sources, ['ID3v1']);
      }

      const expected = nativePcm(files[c.name].vo);
      assert.equal(info.total, expected.length);
      // Samples counted as vo -info counts them (all channels), positions per channel.
      assert.ok(card.includes(`Samples${expected.length} (all channels)`), card);
      assert.ok(card.includes(`(${expected.length / c.channels} samples per channel)`), card);
      const [all] = await workerPcm(page, [[0, expected.length + 10]]);
      samePcm(all, expected, 'whole stream');

      // Frame starts, a split stereo frame, a restart point's neighbours,
      // backwards after forwards, and the last samples.
      const n = expected.length;
      const places = [
        [Math.floor(n * 0.61), 4000],
        [12345, 3000],
        [Math.floor(n / 2) + 1, 5000],
        [n - 1500, 2000],
        [1, 777],
      ];
      const got = await workerPcm(page, places);
      places.forEach(([start, count], i) =>
        samePcm(got[i], expected.subarray(start, Math.min(n, start + count)), `seek to ${start}`),
      );
    });
  });
}

for (const c of cases) {
  test(`${c.name}: .vo to .wav gives vo's restored file`, { timeout: TIMEOUT }, async () => {
    await h.withPage(browser, server.url, async (page) => {
      await openAndWait(page, files[c.name].vo);
      const out = await convert(page);
      assert.equal(out.name, `${c.name}.wav`);
      assert.ok(out.bytes.equals(h.read(files[c.name].restored)), 'restored bytes differ from vo');
    });
  });
}

test('.wav to .vo gives vo\'s file, with and without a seek table', { timeout: TIMEOUT }, async () => {
  await h.withPage(browser, server.url, async (page) => {
    for (const [name, seekable, v4] of [
      ['stereo', true, false],
      ['noseek', false, false],
      ['mono', true, false],
      ['stereo', true, true],
      ['noseek', false, true],
    ]) {
      await page.evaluate(() => window.voPage.state() === null || true);
      await h.pick(page, files[name].wav);
      await page.waitForSelector('#convert-start:not([disabled])');
      await page.setChecked('#seekable', seekable);
      await page.setChecked('#version4', v4);
      const out = await convert(page);
      assert.equal(out.name, `${name}.vo`);
      const reference = path.join(files.dir, `${name}.ref.vo`);
      h.vo('-overwrite', ...(seekable ? [] : ['-noseek']), ...(v4 ? ['-v4'] : []), files[name].wav, reference);
      assert.ok(out.bytes.equals(h.read(reference)), `${name}: compressed bytes differ from vo`);
      assert.match(await page.textContent('#convert-status'), /ratio \d+\.\d\d %/);
    }
  });
});

// The worklet's hash of what it played: FNV-1a steps over the 16-bit values.
function hashFrames(pcm, channels, from, frames) {
  let x = 2166136261;
  for (let i = from * channels; i < (from + frames) * channels; i++) x = Math.imul(x ^ (pcm[i] & 0xffff), 16777619);
  return x >>> 0;
}

// Depths and channel layouts: the card names them, every sample read after
// seeks is the WAV file's data bytes, and .vo to .wav gives vo's restored
// file. A layout the vo program does not store yet is left out.
const layouts = [
  { name: 'quad', channels: 4, bits: 16, valid: 16, mask: 0x33 },
  { name: 'six-plain', channels: 6, bits: 16, valid: 16, mask: null },
  { name: 'u8', channels: 2, bits: 8, valid: 8, mask: null },
  { name: 's24', channels: 2, bits: 24, valid: 24, mask: null },
  { name: 's20in24', channels: 1, bits: 24, valid: 20, mask: 0x4 },
  { name: 's24in32', channels: 2, bits: 32, valid: 24, mask: 0x3 },
  { name: 's24-51', channels: 6, bits: 24, valid: 24, mask: 0x60f },
];

for (const l of layouts) {
  test(`${l.name}: card, samples after seeks and the restored file`, { timeout: TIMEOUT }, async (t) => {
    const { wav, data } = h.makeLayoutWav(l.channels, l.bits, l.valid, l.mask, 80000, l.bits + l.channels);
    const wavPath = path.join(files.dir, `${l.name}.wav`);
    const voPath = path.join(files.dir, `${l.name}.vo`);
    writeFileSync(wavPath, wav);
    try {
      h.vo('-overwrite', wavPath, voPath);
    } catch (e) {
      if (l.bits !== 16 && String(e.stderr).includes('only supports 16-bit')) {
        t.skip('the vo program does not store this layout yet');
        return;
      }
      throw e;
    }
    await h.withPage(browser, server.url, async (page) => {
      const info = await openAndWait(page, voPath);
      assert.equal(info.channels, l.channels);
      assert.equal(info.bits, l.bits);
      const card = await page.textContent('#card');
      if (l.mask !== null) assert.match(card, new RegExp(`channel mask 0x${l.mask.toString(16).toUpperCase()}`));
      if (l.valid !== l.bits) assert.match(card, new RegExp(`${l.bits} \\(${l.valid} valid\\)`));
      const width = l.bits / 8;
      const n = data.length / width;
      const places = [[0, n + 10], [Math.floor(n * 0.7) + 1, 3000], [12345, 777]];
      const encoded = await page.evaluate((p) => window.voPage.pcm(p), places);
      places.forEach(([start, count], i) => {
        const got = Buffer.from(encoded[i], 'base64');
        const want = data.subarray(start * width, Math.min(n, start + count) * width);
        assert.ok(got.equals(want), `${l.name}: the bytes of ${count} samples from ${start} differ`);
      });
      const out = await convert(page);
      assert.ok(out.bytes.equals(wav), 'the restored file differs from the WAV file');
    });
  });
}

test('playback: the worklet plays vo\'s samples, keys pause and seek', { timeout: TIMEOUT }, async () => {
  await h.withPage(browser, server.url, async (page) => {
    const info = await openAndWait(page, files.stereo.vo);
    const pcm = nativePcm(files.stereo.vo);
    await page.waitForFunction(() => window.voPage.state().hashed > 8192, null, { timeout: 10_000 });
    let s = await page.evaluate(() => window.voPage.state());
    assert.equal(s.hash, hashFrames(pcm, 2, 0, s.hashed), 'played samples differ from vo');

    await page.click('h1'); // the keys go to the page, not the file picker
    await page.keyboard.press('Space');
    await page.waitForFunction(() => !window.voPage.state().playing);
    // What played before the context stopped may still be reported: the
    // position settles where the sound stopped, and then stays there.
    const paused = await page.evaluate(
      () =>
        new Promise((resolve) => {
          let last = window.voPage.state().frame;
          const timer = setInterval(() => {
            const frame = window.voPage.state().frame;
            if (frame === last) {
              clearInterval(timer);
              resolve(frame);
            }
            last = frame;
          }, 200);
        }),
    );
    await page.waitForTimeout(300);
    assert.equal((await page.evaluate(() => window.voPage.state())).frame, paused, 'still playing after pause');

    // ArrowRight moves 5 seconds on; the samples played from there are vo's.
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Space');
    await page.waitForFunction((at) => window.voPage.state().frame > at + 4096, paused + 5 * 44100);
    s = await page.evaluate(() => window.voPage.state());
    const from = s.frame - s.hashed;
    assert.equal(from, Math.min(info.frames, paused + 5 * 44100));
    assert.equal(s.hash, hashFrames(pcm, 2, from, s.hashed), 'samples after the seek differ from vo');
    assert.match(await page.textContent('#time'), /^0:0[5-6] \/ 0:06$/);

    // The last 8000 frames play to the end, where playback stops by itself
    // (the stream may have ended already: then Play starts from the seek).
    await page.evaluate((f) => window.voPage.seek(f), info.frames - 8000);
    if (!(await page.evaluate(() => window.voPage.state().playing))) await page.click('#play');
    await page.waitForFunction(
      (frames) => {
        const t = window.voPage.state();
        return !t.playing && t.frame === frames;
      },
      info.frames,
      { timeout: 10_000 },
    );
    s = await page.evaluate(() => window.voPage.state());
    assert.equal(s.hashed, 8000);
    assert.equal(s.frame, info.frames);
    assert.equal(s.hash, hashFrames(pcm, 2, info.frames - 8000, 8000), 'the end differs from vo');
    assert.equal(await page.textContent('#play'), 'Play');
  });
});

test('damaged and foreign files give vo\'s message on the page', { timeout: TIMEOUT }, async () => {
  const good = h.read(files.stereo.vo);
  const damaged = Buffer.from(good);
  for (let i = Math.floor(good.length / 3); i < Math.floor(good.length / 3) + 2000; i++) damaged[i] ^= 0x5a;
  const eightBit = Buffer.from(h.read(files.mono.wav));
  eightBit.writeUInt16LE(8, 34);
  // No data chunk, and a RIFF size that says the file is whole (one that
  // claims more is a recording cut short, which vo stores as it is).
  const noData = Buffer.from(h.read(files.mono.wav).subarray(0, 60));
  noData.writeUInt32LE(52, 4);
  const samples = [
    ['foreign.vo', Buffer.from('\x89PNG\r\n\x1a\n this is not a vo file at all', 'latin1')],
    ['truncated.vo', good.subarray(0, 200)],
    ['damaged.vo', damaged],
    ['empty.vo', Buffer.alloc(0)],
    ['eightbit.wav', eightBit],
    ['notwave.wav', Buffer.concat([Buffer.from('RIFF'), h.read(files.mono.wav).subarray(4, 8), Buffer.from('AVI LIST')])],
    ['nodata.wav', noData],
  ];
  await h.withPage(browser, server.url, async (page) => {
    for (const [name, bytes] of samples) {
      const file = path.join(files.dir, name);
      writeFileSync(file, bytes);
      let native = '';
      try {
        h.voIn(files.dir, '-overwrite', name, name.replace(/\.(vo|wav)$/, (_, ext) => (ext === 'vo' ? '.out.wav' : '.out.vo')));
      } catch (e) {
        native = `${e.stdout}${e.stderr}`;
      }
      await h.pick(page, file);
      await page.waitForSelector('#message:not([hidden])', { timeout: 30_000 });
      const shown = (await page.textContent('#message')).trim();
      assert.ok(shown.length > 10, `${name}: no message`);
      assert.ok(native.includes(shown), `${name}: page says "${shown}", vo says "${native.trim()}"`);
    }
    // A WAV file whose samples stop short of its header's count.
    const wav = h.read(files.mono.wav);
    const short = path.join(files.dir, 'short.wav');
    writeFileSync(short, wav.subarray(0, wav.length - 5000));
    await h.pick(page, short);
    await page.waitForSelector('#convert-start:not([disabled])');
    await page.click('#convert-start');
    await page.waitForSelector('#message:not([hidden])', { timeout: 30_000 });
    assert.equal((await page.textContent('#message')).trim(), 'Error - unexpected end of file reading wav.');
    assert.ok(await page.isHidden('#download'));
  });
});

test('a file dropped on the page opens as a chosen one', { timeout: TIMEOUT }, async () => {
  await h.withPage(browser, server.url, async (page) => {
    const bytes = h.read(files.mono.vo).toString('base64');
    const transfer = await page.evaluateHandle((b64) => {
      const raw = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
      const t = new DataTransfer();
      t.items.add(new File([raw], 'dropped.vo'));
      return t;
    }, bytes);
    await page.dispatchEvent('#drop', 'dragover', { dataTransfer: transfer });
    await page.dispatchEvent('#drop', 'drop', { dataTransfer: transfer });
    await page.waitForFunction(() => window.voPage.state()?.info, null, { timeout: 20_000 });
    assert.equal(await page.textContent('#card-title'), 'dropped.vo');
    const [pcm] = await workerPcm(page, [[1000, 500]]);
    samePcm(pcm, nativePcm(files.mono.vo).subarray(1000, 1500), 'dropped file');
  });
});

test('an ID3v2 tag before the data shows whole on the card', { timeout: TIMEOUT }, async () => {
  await h.withPage(browser, server.url, async (page) => {
    const info = await openAndWait(page, path.join(files.dir, 'id3v2.vo'));
    assert.deepEqual(
      [info.tag.title, info.tag.artist, info.tag.track],
      ['Größe – ünïcode', 'Ça ira', '7'],
    );
    assert.match(await page.textContent('#tag'), /Größe – ünïcode/);
    const [pcm] = await workerPcm(page, [[0, 5000]]);
    samePcm(pcm, nativePcm(files.stereo.vo).subarray(0, 5000), 'tagged file');
  });
});

// The tag editor against vo -tag: each save must give the bytes vo -tag
// writes for the same edit of the same file, and the file must still
// restore the WAV it held. A file without an ID3v2 tag gets a new one
// through a temporary file; the second edit of it fits the padding left and
// is written in place; a file with a tag has frames changed and removed.
const TAG_KEYS = ['title', 'artist', 'album', 'year', 'track', 'genre', 'comment'];
const tagEdits = [
  {
    what: 'a new tag, then an edit in place',
    file: () => files.mono.vo,
    restored: () => files.mono.restored,
    saves: [
      { title: 'Neuer Titel – ü', year: '2027', comment: '<b>not markup</b>' },
      { title: 'A longer title for the second save', genre: 'Field Recording', comment: '' },
    ],
  },
  {
    what: 'fields of a present tag changed and removed',
    file: () => path.join(files.dir, 'id3v2.vo'),
    restored: () => files.stereo.restored,
    saves: [{ title: '', track: '8', artist: 'Somebody Else', album: 'Álbum' }],
  },
];

for (const c of tagEdits) {
  test(`tag editor: ${c.what}, as vo -tag writes it`, { timeout: 2 * TIMEOUT }, async () => {
    const dir = path.join(files.dir, 'tags');
    mkdirSync(dir, { recursive: true });
    const reference = path.join(dir, `reference-${path.basename(c.file())}`);
    writeFileSync(reference, readFileSync(c.file()));
    await h.withPage(browser, server.url, async (page) => {
      let expected = (await openAndWait(page, c.file())).tag || {};
      for (const edit of c.saves) {
        // The page writes the changed fields in the editor's order.
        const args = [];
        for (const key of TAG_KEYS.filter((k) => k in edit)) {
          await page.fill(`#tag-${key}`, edit[key]);
          args.push('-tag', `${key}=${edit[key]}`);
        }
        h.vo(...args, reference);
        await page.click('#tag-save');
        await page.waitForSelector('#tag-download:not([hidden])', { timeout: 60_000 });
        const [download] = await Promise.all([page.waitForEvent('download'), page.click('#tag-download')]);
        assert.equal(download.suggestedFilename(), path.basename(c.file()));
        const saved = readFileSync(await download.path());
        assert.ok(saved.equals(readFileSync(reference)), `saved ${saved.length} bytes differ from vo -tag's`);

        expected = { ...expected, ...edit };
        const tag = (await page.evaluate(() => window.voPage.state().info)).tag || {};
        const card = await page.textContent('#tag');
        for (const key of TAG_KEYS) {
          assert.equal(tag[key] || '', expected[key] || '', `card's ${key}`);
          assert.equal(await page.inputValue(`#tag-${key}`), expected[key] || '', `editor's ${key}`);
          if (expected[key]) assert.ok(card.includes(expected[key]), `${key} not on the card: ${card}`);
        }
      }
      assert.equal(await page.locator('#card b').count(), 0, 'tag text became markup');
      // The page converts the tagged file it now holds.
      const wav = await convert(page);
      assert.ok(wav.bytes.equals(readFileSync(c.restored())), 'the tagged file restores another WAV');
    });
  });
}

test('tag editor: a damaged file gives vo -tag\'s message and nothing to save', { timeout: TIMEOUT }, async () => {
  const name = 'cut.vo';
  const file = path.join(files.dir, name);
  const bytes = h.read(files.stereo.vo).subarray(0, 200);
  writeFileSync(file, bytes);
  let native = '';
  try {
    h.voIn(files.dir, '-tag', 'title=x', name);
  } catch (e) {
    native = `${e.stderr}`;
  }
  assert.match(native, /cut\.vo is damaged/);
  await h.withPage(browser, server.url, async (page) => {
    await h.pick(page, file);
    await page.waitForSelector('#message:not([hidden])', { timeout: 30_000 });
    assert.ok(await page.isHidden('#tag-edit'), 'the editor is offered for a file that did not open');
    // The save as the button runs it, on the file the page holds.
    await page.evaluate(() => window.voPage.saveTags([['title', 'x']]));
    await page.waitForFunction(() => document.getElementById('tag-status').textContent === 'Failed: nothing saved.', null, {
      timeout: 30_000,
    });
    const shown = (await page.textContent('#message')).trim();
    assert.ok(shown.includes(name) && native.includes(shown), `page says "${shown}", vo -tag says "${native.trim()}"`);
    assert.ok(await page.isHidden('#tag-download'));
  });
  assert.ok(readFileSync(file).equals(bytes));
});

test('ReplayGain that vo wrote shows on the card', { timeout: TIMEOUT }, async (t) => {
  if (!files.replayGain) return t.skip('vo was built without libebur128');
  const tags = JSON.parse(execFileSync(h.voBinary, ['-info', '-json', files.replayGain]).toString()).tags;
  await h.withPage(browser, server.url, async (page) => {
    const info = await openAndWait(page, files.replayGain);
    assert.deepEqual(
      [info.tag.trackGain, info.tag.trackPeak, info.tag.albumGain, info.tag.albumPeak],
      [tags.REPLAYGAIN_TRACK_GAIN, tags.REPLAYGAIN_TRACK_PEAK, tags.REPLAYGAIN_ALBUM_GAIN, tags.REPLAYGAIN_ALBUM_PEAK],
    );
    assert.match(info.tag.trackGain, /^-?\d+\.\d\d dB$/);
    const card = await page.textContent('#tag');
    assert.match(card, new RegExp(`Track gain\\s*${tags.REPLAYGAIN_TRACK_GAIN}`));
    assert.match(card, new RegExp(`Album peak\\s*${tags.REPLAYGAIN_ALBUM_PEAK}`));
  });
});

test('the loaded page draws its waveform', { timeout: TIMEOUT }, async () => {
  await h.withPage(browser, server.url, async (page) => {
    await page.setViewportSize({ width: 1100, height: 1250 });
    await openAndWait(page, files.mono.vo);
    await page.waitForFunction(() => window.voPage.stats.overview !== null, null, { timeout: 30_000 });
    await page.keyboard.press('Space');
    const shot = await page.screenshot({ fullPage: true });
    if (process.env.VO_WEB_SCREENSHOT) writeFileSync(process.env.VO_WEB_SCREENSHOT, shot);
    const inked = await page.evaluate(() => {
      const c = document.getElementById('wave');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let n = 0;
      for (let i = 3; i < d.length; i += 4) if (d[i] > 0) n++;
      return n / (c.width * c.height);
    });
    assert.ok(inked > 0.05, `waveform covers ${(100 * inked).toFixed(1)} % of the canvas`);
    assert.match(await page.textContent('#overview-status'), /CRC correct/);
  });
});

// The card's report is libvo's: for the table of files every binding must
// report alike, exactly what vo -info -json prints.
test('the page reports every file of the table as vo -info -json does', { timeout: 4 * TIMEOUT }, async () => {
  const dir = path.join(files.dir, 'report');
  const names = execFileSync('python3', [path.join(h.root, 'tests/support/report_table.py'), dir, h.voBinary, h.writeVersion2], {
    encoding: 'utf8',
    timeout: 300_000,
  }).split('\n').filter(Boolean);
  assert.ok(names.includes('big.vo') && names.includes('streamed.vo') && names.includes('v2.vo'), names.join(' '));
  await h.withPage(browser, server.url, async (page) => {
    for (const name of names) {
      const expected = JSON.parse(h.voIn(dir, '-info', '-json', name).toString('utf8'));
      const info = await openAndWait(page, path.join(dir, name));
      assert.deepEqual(info.report, expected, name);
      await page.reload();
    }
  });
});

// Text that a file brings is shown as text, its control characters written
// out as vo -info prints them.
test('control characters in tags and chunk texts show written out on the card', { timeout: TIMEOUT }, async () => {
  const dir = path.join(files.dir, 'hostile');
  mkdirSync(dir, { recursive: true });
  const hostile = '\x1b]0;pwned\x07\x1b[2J<b>x</b>\x7f';
  const body = Buffer.concat([Buffer.from('INFOINAM'), Buffer.from([hostile.length, 0, 0, 0]), Buffer.from(hostile, 'latin1')]);
  const list = Buffer.concat([Buffer.from('LIST'), Buffer.from([body.length, 0, 0, 0]), body, Buffer.alloc(body.length & 1)]);
  const wav = h.makeWav(1, 8000, 8000, 3, { plain: true });
  // The LIST chunk goes between "fmt " and "data".
  const withList = Buffer.concat([wav.subarray(0, 36), list, wav.subarray(36)]);
  withList.writeUInt32LE(withList.length - 8, 4);
  writeFileSync(path.join(dir, 'hostile.wav'), withList);
  h.voIn(dir, 'hostile.wav');
  writeFileSync(
    path.join(dir, 'hostile_tag.vo'),
    Buffer.concat([h.id3v2({ TIT2: 'Song\x1b[31mred' }), readFileSync(path.join(dir, 'hostile.vo'))]),
  );
  await h.withPage(browser, server.url, async (page) => {
    const info = await openAndWait(page, path.join(dir, 'hostile_tag.vo'));
    assert.equal(info.report.info.INAM, hostile, 'the report keeps the text as it is');
    const card = await page.textContent('#card');
    assert.ok(!/[\x00-\x08\x0b-\x1f\x7f]/.test(card), `a control character reached the card: ${JSON.stringify(card)}`);
    assert.ok(card.includes('\\x1b]0;pwned\\x07\\x1b[2J<b>x</b>\\x7f'), card);
    assert.ok(card.includes('Song\\x1b[31mred'), card);
    assert.equal(await page.locator('#card b').count(), 0, 'tag text became markup');
  });
});
