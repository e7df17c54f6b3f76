// Byte sources and sinks for the codec running in a worker: a File read
// synchronously through a read-ahead window, and an output built as a Blob
// of parts, so that neither side ever holds a whole file in memory.

const READ_AHEAD = 1 << 20;
const PART_SIZE = 4 << 20;

// Reads a File (or Blob) at any position. The codec's calls are small and
// mostly in order; each miss loads one window of READ_AHEAD bytes or more.
export class FileSource {
  constructor(file) {
    this.file = file;
    this.size = file.size;
    this.pos = 0;
    this.windowStart = 0;
    this.window = new Uint8Array(0);
    this.reader = new FileReaderSync();
  }

  // Copies up to size bytes from the current position into dest (a
  // Uint8Array); returns the count, 0 at the end.
  readInto(dest, size) {
    let done = 0;
    while (done < size && this.pos < this.size) {
      const offset = this.pos - this.windowStart;
      if (offset < 0 || offset >= this.window.length) {
        this.load(this.pos, Math.max(READ_AHEAD, size - done));
        continue;
      }
      const n = Math.min(size - done, this.window.length - offset);
      dest.set(this.window.subarray(offset, offset + n), done);
      done += n;
      this.pos += n;
    }
    return done;
  }

  load(start, length) {
    const end = Math.min(this.size, start + length);
    this.window = new Uint8Array(this.reader.readAsArrayBuffer(this.file.slice(start, end)));
    this.windowStart = start;
  }

  // Bytes [start, end) as a new Uint8Array, without moving the position.
  bytes(start, end) {
    return new Uint8Array(this.reader.readAsArrayBuffer(this.file.slice(start, end)));
  }

  seek(offset, whence) {
    const target = whence === 2 ? this.size + offset : offset;
    if (!(target >= 0 && target <= this.size)) return -1;
    this.pos = target;
    return 0;
  }

  // The callbacks of the codec's byte source, reading into the module's
  // memory. A read that throws (the file went away) is a failed read; its
  // reason stays in failure for the message the codec's failure gets.
  callbacks(module) {
    return {
      read: (ptr, size) => {
        try {
          return this.readInto(module.HEAPU8.subarray(ptr, ptr + size), size);
        } catch (e) {
          this.failure = e.message || String(e);
          return -1;
        }
      },
      seek: (offset, whence) => this.seek(offset, whence),
      tell: () => this.pos,
    };
  }
}

// A write-once output with the encoder's few writes back into what it wrote
// (the seek table, the offsets and the CRC near the start). Appended bytes
// gather in a buffer that becomes a Blob part every PART_SIZE bytes; a write
// below the buffer is kept as a patch and laid over the parts at the end.
export class BlobSink {
  constructor(type, partSize = PART_SIZE) {
    this.type = type;
    this.partSize = partSize;
    this.parts = [];
    this.flushed = 0; // bytes already in parts
    this.buffer = new Uint8Array(partSize);
    this.fill = 0; // bytes in buffer
    this.pos = 0;
    this.patches = []; // [offset, Uint8Array], in write order
  }

  get size() {
    return this.flushed + this.fill;
  }

  write(data) {
    let at = 0;
    while (at < data.length) {
      const end = this.size;
      if (this.pos < this.flushed) {
        const n = Math.min(data.length - at, this.flushed - this.pos);
        this.patches.push([this.pos, data.slice(at, at + n)]);
        at += n;
        this.pos += n;
      } else if (this.pos < end) {
        const n = Math.min(data.length - at, end - this.pos);
        this.buffer.set(data.subarray(at, at + n), this.pos - this.flushed);
        at += n;
        this.pos += n;
      } else if (this.pos === end) {
        const n = Math.min(data.length - at, this.partSize - this.fill);
        this.buffer.set(data.subarray(at, at + n), this.fill);
        this.fill += n;
        at += n;
        this.pos += n;
        if (this.fill === this.partSize) this.flush();
      } else {
        throw new Error('write past the end');
      }
    }
  }

  flush() {
    if (this.fill === 0) return;
    this.parts.push(new Blob([this.buffer.subarray(0, this.fill)]));
    this.flushed += this.fill;
    this.buffer = new Uint8Array(this.partSize);
    this.fill = 0;
  }

  seek(offset) {
    if (!(offset >= 0 && offset <= this.size)) return -1;
    this.pos = offset;
    return 0;
  }

  // The finished output: the parts with every patch laid over them.
  finish() {
    this.flush();
    const whole = new Blob(this.parts);
    // Pieces of the result in order: [start, end, source, where start is in
    // source]; the source is null for the whole Blob, else a patch's bytes.
    let pieces = [[0, whole.size, null, 0]];
    for (const [offset, bytes] of this.patches) {
      const end = offset + bytes.length;
      const next = [];
      for (const piece of pieces) {
        const [s, e, src, base] = piece;
        if (e <= offset || s >= end) {
          next.push(piece);
          continue;
        }
        if (s < offset) next.push([s, offset, src, base]);
        if (e > end) next.push([end, e, src, base + (end - s)]);
      }
      next.push([offset, end, bytes, 0]);
      next.sort((a, b) => a[0] - b[0]);
      pieces = next;
    }
    const out = pieces.map(([s, e, src, base]) =>
      src === null ? whole.slice(base, base + (e - s)) : src.subarray(base, base + (e - s)),
    );
    return new Blob(out, { type: this.type });
  }

  callbacks(module) {
    return {
      write: (ptr, size) => {
        try {
          this.write(module.HEAPU8.subarray(ptr, ptr + size));
          return 0;
        } catch (e) {
          this.failure = e.message || String(e);
          return -1;
        }
      },
      seek: (offset) => this.seek(offset),
    };
  }
}
