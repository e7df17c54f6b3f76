// The output sink of the conversions, against a plain array: appends that
// fill and flush parts, and writes back into flushed parts, the current
// buffer and across both, as the encoder's seek table and header fills do.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BlobSink, FileSource } from '../src/io.js';

async function bytesOf(blob) {
  return new Uint8Array(await blob.arrayBuffer());
}

// Replays writes ([offset, length] with offset null for "at the end") on a
// sink with tiny parts and on an array, with distinct bytes for each write.
async function check(partSize, writes) {
  const sink = new BlobSink('application/octet-stream', partSize);
  const model = [];
  let stamp = 1;
  for (const [offset, length] of writes) {
    const data = Uint8Array.from({ length }, (_, i) => (stamp * 31 + i) & 0xff);
    stamp++;
    const at = offset === null ? sink.size : offset;
    assert.equal(sink.seek(at), 0);
    sink.write(data);
    for (let i = 0; i < length; i++) model[at + i] = data[i];
  }
  const got = await bytesOf(sink.finish());
  assert.deepEqual(Array.from(got), model);
}

test('writes back into flushed parts, the buffer and across both', async () => {
  const cases = [
    // only appends, exactly filling parts and not
    [4, [[null, 4], [null, 8], [null, 3]]],
    // a header written, the body, then the header filled in
    [4, [[null, 10], [null, 17], [2, 6]]],
    // back-writes that straddle the flushed parts and the buffer, and run past the end
    [5, [[null, 12], [3, 10], [10, 6], [null, 2], [0, 1], [17, 3]]],
    // later writes over earlier ones in the same place win
    [3, [[null, 9], [1, 4], [2, 2], [1, 1], [null, 5], [0, 14]]],
    [8, [[null, 1], [0, 1], [null, 30], [7, 9], [6, 2], [29, 4]]],
  ];
  for (const [partSize, writes] of cases) await check(partSize, writes);
});

test('a seek past the end fails and writes nothing', async () => {
  const sink = new BlobSink('application/octet-stream', 4);
  sink.write(new Uint8Array([1, 2, 3]));
  assert.equal(sink.seek(4), -1);
  assert.equal(sink.seek(-1), -1);
  assert.deepEqual(Array.from(await bytesOf(sink.finish())), [1, 2, 3]);
});

// A file that can no longer be read (moved or changed after it was chosen):
// the codec sees a failed read, and the browser's reason stays for the
// message the page shows.
test('a failed read keeps the browser reason', () => {
  const saved = globalThis.FileReaderSync;
  globalThis.FileReaderSync = class {
    readAsArrayBuffer() {
      throw new Error('The requested file could not be read');
    }
  };
  try {
    const source = new FileSource(new Blob([new Uint8Array(64)]));
    const read = source.callbacks({ HEAPU8: new Uint8Array(32) }).read;
    assert.equal(read(0, 16), -1);
    assert.equal(source.failure, 'The requested file could not be read');
  } finally {
    globalThis.FileReaderSync = saved;
  }
});
