// The audio side of playback: plays the chunks that the decoding worker
// sends through a port, tells the worker how many frames it played (so that
// the worker keeps about a second queued) and tells the page where it is.
//
// It also keeps a running hash of every sample it outputs since the latest
// seek, as 16-bit values, so that a test can check what was played against
// the decoder's samples without a sound card.

class VoPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = []; // [Float32Array per channel]
    this.offset = 0; // frames of queue[0] already played
    this.generation = 0;
    this.frame = 0; // position of the next frame to play
    this.eof = false;
    this.ended = false;
    this.played = 0; // since the latest report to the worker
    this.hash = 2166136261;
    this.hashed = 0; // frames hashed since the latest seek
    this.sinceReport = 0;
    this.worker = null;
    this.port.onmessage = (e) => {
      if (e.data.worker) {
        this.worker = e.data.worker;
        this.worker.onmessage = (m) => this.fromWorker(m.data);
      }
    };
  }

  fromWorker(m) {
    if (m.flush) {
      this.generation = m.generation;
      this.queue = [];
      this.offset = 0;
      this.frame = m.frame;
      this.eof = false;
      this.ended = false;
      this.played = 0;
      this.hash = 2166136261;
      this.hashed = 0;
      this.report();
      return;
    }
    if (m.generation !== this.generation) return;
    if (m.chunk) this.queue.push(m.chunk);
    if (m.eof) this.eof = true;
  }

  report() {
    this.port.postMessage({
      generation: this.generation,
      frame: this.frame,
      hash: this.hash >>> 0,
      hashed: this.hashed,
      ended: this.ended,
    });
    this.sinceReport = 0;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const size = out[0].length;
    let at = 0;
    while (at < size && this.queue.length > 0) {
      const chunk = this.queue[0];
      const n = Math.min(size - at, chunk[0].length - this.offset);
      for (let ch = 0; ch < out.length; ch++) {
        // Fewer output channels than the file has: the first ones; more
        // (a mono file): the one channel everywhere.
        const src = chunk[Math.min(ch, chunk.length - 1)];
        out[ch].set(src.subarray(this.offset, this.offset + n), at);
      }
      let h = this.hash;
      for (let i = this.offset; i < this.offset + n; i++) {
        for (let ch = 0; ch < chunk.length; ch++) {
          h = Math.imul(h ^ ((chunk[ch][i] * 32768) & 0xffff), 16777619);
        }
      }
      this.hash = h;
      this.hashed += n;
      this.offset += n;
      at += n;
      this.frame += n;
      this.played += n;
      if (this.offset === chunk[0].length) {
        this.queue.shift();
        this.offset = 0;
      }
    }
    for (let ch = 0; ch < out.length; ch++) out[ch].fill(0, at);
    if (this.played >= 1024 && this.worker) {
      this.worker.postMessage({ played: this.played, generation: this.generation });
      this.played = 0;
    }
    if (this.eof && this.queue.length === 0 && !this.ended) {
      this.ended = true;
      this.report();
    }
    this.sinceReport += size;
    if (this.sinceReport >= sampleRate / 20) this.report();
    return true;
  }
}

registerProcessor('vo-player', VoPlayer);
