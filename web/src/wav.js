// WAV chunk walking and small formatting helpers shared by the page and its
// workers.

export const ID3V1_SIZE = 128;

function fourCC(bytes, at) {
  return String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
}

function le32(bytes, at) {
  return (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;
}

function printableId(bytes, at) {
  for (let i = 0; i < 4; i++) if (bytes[at + i] < 0x20 || bytes[at + i] > 0x7e) return false;
  return true;
}

// The length of a WAV file's header: everything before the first sample,
// found by walking the chunks from "fmt " to the "data" chunk header as vo
// does (odd sizes take a pad byte). readBytes(start, end) gives file bytes.
// For a file that is not a usable WAV file the result is only a bound for
// the encoder, which then reports what is wrong in vo's words.
export function wavHeaderLength(readBytes, fileSize) {
  let pos = 12;
  let first = true;
  while (pos + 8 <= fileSize) {
    const head = readBytes(pos, pos + 8);
    const id = fourCC(head, 0);
    const size = le32(head, 4);
    if (!first && id === 'data') return pos + 8;
    first = false;
    if (size >= 0x80000000) return pos + 8; // negative as vo reads it
    pos += 8 + size + (size & 1);
  }
  return Math.min(pos, fileSize);
}

// The chunks in a run of bytes from a chunk header on: [{id, size}], and the
// count of bytes left over that do not form a chunk. An ID3v1 tag at the end
// is listed as its own entry.
export function chunkList(bytes) {
  const chunks = [];
  let end = bytes.length;
  let tag = false;
  if (end >= ID3V1_SIZE && fourCC(bytes, end - ID3V1_SIZE).startsWith('TAG')) {
    end -= ID3V1_SIZE;
    tag = true;
  }
  // A WAV file with an odd count of data bytes keeps its last byte here,
  // perhaps with the pad byte after it, before the first chunk.
  const fits = (at) => end - at >= 8 && printableId(bytes, at) && at + 8 + le32(bytes, at + 4) <= end;
  let pos = [0, 1, 2].find(fits) ?? 0;
  while (end - pos >= 8 && printableId(bytes, pos)) {
    const size = le32(bytes, pos + 4);
    chunks.push({ id: fourCC(bytes, pos), size });
    pos += 8 + size + (size & 1);
  }
  const other = Math.max(0, end - pos);
  if (tag) chunks.push({ id: 'ID3v1 tag', size: ID3V1_SIZE });
  return { chunks, other: pos > end ? 0 : other };
}

export function formatTime(seconds) {
  if (!isFinite(seconds) || seconds < 0) seconds = 0;
  const whole = Math.floor(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = whole % 60;
  const two = (n) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${m}:${two(s)}`;
}

export function formatBytes(n) {
  if (n < 1024) return `${n} bytes`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KiB`;
  if (n < 1024 * 1024 * 1024) return `${(n / 1048576).toFixed(1)} MiB`;
  return `${(n / 1073741824).toFixed(2)} GiB`;
}

// The name of the converted file: the extension swapped, as vo names it.
export function convertedName(name, toExtension) {
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  return stem + toExtension;
}

// Text stored as bytes with no character set given, as ISO 8859-1.
export function latin1(bytes) {
  let s = '';
  for (const b of bytes) {
    if (b === 0) break;
    s += String.fromCharCode(b);
  }
  return s;
}
