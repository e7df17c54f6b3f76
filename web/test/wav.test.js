// The chunk lists of the file card, from the bytes before and after the
// samples.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { chunkList, wavHeaderLength } from '../src/wav.js';

const chunk = (id, body) => {
  const b = Buffer.alloc(8 + body.length + (body.length & 1));
  b.write(id, 0, 'latin1');
  b.writeUInt32LE(body.length, 4);
  Buffer.from(body).copy(b, 8);
  return b;
};
const tag = Buffer.concat([Buffer.from('TAG'), Buffer.alloc(125)]);
const ids = (bytes) => {
  const r = chunkList(bytes);
  return [r.chunks.map((c) => `${c.id}:${c.size}`), r.other];
};

test('chunks after the samples, with an odd data byte, a tag and stray bytes', () => {
  const list = chunk('LIST', 'INFOabc'); // odd size: a pad byte follows
  const cases = [
    [Buffer.alloc(0), [[], 0]],
    [Buffer.concat([list, chunk('note', 'hi')]), [['LIST:7', 'note:2'], 0]],
    [Buffer.concat([Buffer.from([0x80]), list]), [['LIST:7'], 0]],
    [Buffer.concat([Buffer.from([0x80, 0]), list]), [['LIST:7'], 0]],
    [Buffer.concat([list, tag]), [['LIST:7', 'ID3v1 tag:128'], 0]],
    [tag, [['ID3v1 tag:128'], 0]],
    [Buffer.from([1, 2, 3, 4, 5]), [[], 5]],
    [Buffer.concat([list, Buffer.from([1, 2, 3])]), [['LIST:7'], 3]],
  ];
  for (const [bytes, expected] of cases) assert.deepEqual(ids(bytes), expected, bytes.toString('hex'));
});

test('the header ends after the data chunk header, walking odd sizes with their pad', () => {
  const fmt = chunk('fmt ', Buffer.alloc(16));
  const data = Buffer.concat([Buffer.from('data'), Buffer.from([4, 0, 0, 0]), Buffer.alloc(4)]);
  const riff = (...parts) => Buffer.concat([Buffer.from('RIFF\0\0\0\0WAVE'), ...parts]);
  const cases = [
    [riff(fmt, data), 12 + 24 + 8],
    [riff(fmt, chunk('LIST', 'abc'), data), 12 + 24 + 12 + 8],
    // no data chunk: the whole file, for the encoder to refuse
    [riff(fmt), 12 + 24],
    [Buffer.from('RIFF'), 4],
  ];
  for (const [bytes, expected] of cases)
    assert.equal(wavHeaderLength((s, e) => bytes.subarray(s, e), bytes.length), expected, bytes.toString('hex'));
});
