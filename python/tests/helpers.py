"""Helpers of the tests: the vo program, WAV files built byte by byte, signals."""
import struct
import subprocess

import numpy as np


def run_vo(vo_binary, *args, cwd=None):
    """Runs vo quietly; returns the completed process (check it yourself)."""
    return subprocess.run([str(vo_binary), "-quiet", *map(str, args)], cwd=cwd,
                          capture_output=True, timeout=120)


def signal(frames, channels, seed=1):
    """A deterministic int16 signal that compresses like audio: a random walk
    with some noise on top."""
    rng = np.random.default_rng(seed)
    walk = np.cumsum(rng.integers(-300, 301, size=(frames, channels)), axis=0)
    noisy = walk % 40000 - 20000 + rng.integers(-50, 51, size=(frames, channels))
    return np.clip(noisy, -32768, 32767).astype(np.int16)


def chunk(cid, body):
    pad = b"\0" if len(body) & 1 else b""
    return cid + struct.pack("<I", len(body)) + body + pad


def wav_bytes(data, rate, *, before=b"", after=b"", data_size=None, fmt_extra=None):
    """A 16-bit PCM WAV file of data ((frames, channels) int16): chunks
    before and after the data chunk, a data size field of choice, and a
    longer "fmt " body when fmt_extra is given."""
    data = np.asarray(data)
    if data.ndim == 1:
        data = data.reshape(-1, 1)
    channels = data.shape[1]
    samples = data.astype("<i2").tobytes()
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    if fmt_extra is not None:
        fmt += struct.pack("<H", len(fmt_extra)) + fmt_extra
    size = len(samples) if data_size is None else data_size
    body = (b"WAVE" + chunk(b"fmt ", fmt) + before + b"data" + struct.pack("<I", size)
            + samples + after)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def compress_with_vo(vo_binary, tmp_path, wav, name="input", extra=()):
    """The bytes vo writes for these WAV bytes."""
    src = tmp_path / f"{name}.wav"
    dst = tmp_path / f"{name}.vo"
    src.write_bytes(wav)
    if dst.exists():
        dst.unlink()
    done = run_vo(vo_binary, *extra, src, dst)
    assert done.returncode == 0, done.stderr.decode()
    return dst.read_bytes()
