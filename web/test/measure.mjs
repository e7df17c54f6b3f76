// Figures of the page in headless Chromium, against the native vo program in
// the same run:
//
//   node web/test/measure.mjs minutes.vo [hour.vo]
//
// - decoding speed in x real time: the page's worker against vo -threads=1
//   (best of three runs each);
// - time from handing the page a file to its first played samples, on the
//   long file (median of three);
// - the browser's peak memory (proportional set size of all its processes) while the
//   long file plays for ten seconds, and while the first file is converted
//   to .wav and back to .vo.
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync, readdirSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import * as h from './harness.js';

const [minutes, hour = minutes] = process.argv.slice(2);
if (!minutes) {
  console.error('usage: node web/test/measure.mjs minutes.vo [hour.vo]');
  process.exit(2);
}

function best(runs, f) {
  let b = Infinity;
  for (let i = 0; i < runs; i++) b = Math.min(b, f());
  return b;
}

// The proportional set size of pid and all its descendants: the memory
// they use, with pages that processes share counted once between them.
function treeRss(pid) {
  const children = new Map();
  const rss = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(d));
      const rollup = readFileSync(`/proc/${d}/smaps_rollup`, 'utf8');
      const pss = /^Pss:\s+(\d+) kB/m.exec(rollup);
      rss.set(Number(d), pss ? Number(pss[1]) * 1024 : 0);
    } catch {
      // gone meanwhile
    }
  }
  let total = 0;
  const stack = [pid];
  while (stack.length) {
    const p = stack.pop();
    total += rss.get(p) || 0;
    stack.push(...(children.get(p) || []));
  }
  return total;
}

// Runs body while sampling the browser's memory every 50 ms; resolves to the
// peak in bytes.
async function peakDuring(pid, body) {
  let peak = treeRss(pid);
  const timer = setInterval(() => (peak = Math.max(peak, treeRss(pid))), 50);
  try {
    await body();
  } finally {
    clearInterval(timer);
  }
  return Math.max(peak, treeRss(pid));
}

const mib = (n) => `${(n / 1048576).toFixed(0)} MiB`;

const native = best(3, () => {
  const t = process.hrtime.bigint();
  const r = spawnSync(h.voBinary, ['-threads=1', '-console', '-nohead', minutes], {
    stdio: ['ignore', 'ignore', 'ignore'],
  });
  if (r.status !== 0) throw new Error('vo failed');
  return Number(process.hrtime.bigint() - t) / 1e9;
});

const server = await h.serve(h.dist);
const browser = await h.launch();
// playwright-core starts Chromium itself; its process is the oldest
// "chromium" child of this process.
const browserPid = Number(
  execFileSync('pgrep', ['-o', '-P', String(process.pid), '-f', 'chrom']).toString().trim(),
);

const out = {};
try {
  const { page, context } = await h.openPage(browser, server.url);
  await page.setInputFiles('#picker', minutes);
  await page.waitForFunction(() => window.voPage.state()?.info);
  await page.keyboard.press('Space');
  let audio = 0;
  let wasmBest = Infinity;
  for (let i = 0; i < 3; i++) {
    const r = await page.evaluate(() => window.voPage.timeDecode());
    audio = r.audioSeconds;
    wasmBest = Math.min(wasmBest, r.seconds);
  }
  out.decode = {
    audioSeconds: audio,
    wasmSeconds: wasmBest,
    nativeSeconds: native,
    wasmRealTime: audio / wasmBest,
    nativeRealTime: audio / native,
    ratio: native / wasmBest,
  };

  // Conversions of the first file, both ways.
  const dir = mkdtempSync(path.join(tmpdir(), 'vo-measure-'));
  out.toWavPeak = await peakDuring(browserPid, async () => {
    await page.click('#convert-start');
    await page.waitForSelector('#download:not([hidden])', { timeout: 600_000 });
  });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  const wav = path.join(dir, 'back.wav');
  await download.saveAs(wav);
  await page.setInputFiles('#picker', wav);
  await page.waitForSelector('#convert-start:not([disabled])');
  out.toVoPeak = await peakDuring(browserPid, async () => {
    await page.click('#convert-start');
    await page.waitForSelector('#download:not([hidden])', { timeout: 600_000 });
  });
  const [again] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  const vo = path.join(dir, 'again.vo');
  await again.saveAs(vo);
  // Both results against vo: the restored WAV, and its .vo again (equal
  // to the input when that was made with vo's defaults).
  const nativeWav = path.join(dir, 'native.wav');
  h.vo(minutes, nativeWav);
  out.wavEqual = readFileSync(wav).equals(readFileSync(nativeWav));
  const nativeVo = path.join(dir, 'native.vo');
  h.vo(nativeWav, nativeVo);
  out.voEqual = readFileSync(vo).equals(readFileSync(nativeVo));
  rmSync(dir, { recursive: true, force: true });
  await context.close();
  // The browser with an empty page, for scale.
  const { page: idle, context: idleContext } = await h.openPage(browser, server.url);
  await idle.waitForTimeout(500);
  out.idle = treeRss(browserPid);
  await idleContext.close();

  // The long file: first sound, then ten seconds of playback.
  const firsts = [];
  const readies = []; // of these, until the card's facts were known
  for (let i = 0; i < 3; i++) {
    const { page: p, context: c } = await h.openPage(browser, server.url);
    await p.setInputFiles('#picker', hour);
    await p.waitForFunction(() => window.voPage.stats.firstSoundMs !== null, null, { timeout: 30_000 });
    firsts.push(await p.evaluate(() => window.voPage.stats.firstSoundMs));
    readies.push(await p.evaluate(() => window.voPage.stats.readyMs));
    if (i === 2) {
      out.playPeak = await peakDuring(browserPid, () => p.waitForTimeout(10_000));
      out.playedFrames = await p.evaluate(() => window.voPage.state().frame);
    }
    await c.close();
  }
  firsts.sort((a, b) => a - b);
  out.firstSoundMs = firsts;
  out.firstSoundMedianMs = firsts[1];
  out.readyMs = readies;
} finally {
  await browser.close();
  await server.close();
}

const d = out.decode;
console.log(`decode ${d.audioSeconds.toFixed(0)} s of audio:`);
console.log(`  wasm   ${d.wasmSeconds.toFixed(2)} s  ${d.wasmRealTime.toFixed(1)}x real time`);
console.log(`  native ${d.nativeSeconds.toFixed(2)} s  ${d.nativeRealTime.toFixed(1)}x real time (vo -threads=1)`);
console.log(`  wasm / native speed ${d.ratio.toFixed(2)}`);
console.log(`first sound on ${path.basename(hour)}: ${out.firstSoundMs.map((x) => x.toFixed(0)).join(', ')} ms`);
console.log(`  file opened and read in the worker: ${out.readyMs.map((x) => x.toFixed(0)).join(', ')} ms`);
console.log(`byte-equal to vo: .wav ${out.wavEqual}, .vo ${out.voEqual}`);
console.log(`browser with an idle page: ${mib(out.idle)}`);
console.log(`browser peak memory: playing ${mib(out.playPeak)}, .vo->.wav ${mib(out.toWavPeak)}, .wav->.vo ${mib(out.toVoPeak)}`);
if (process.env.VO_MEASURE_JSON) writeFileSync(process.env.VO_MEASURE_JSON, JSON.stringify(out, null, 2));
