"""Samples of every depth and channel layout the vo program stores, read as
soundfile reads the WAV file they came from: the same values for every
dtype, and info() and Decoder naming the depth, the valid bits and the
channel mask."""
import struct

import numpy as np
import pytest

import voaudio
from helpers import chunk, run_vo

FRAME = 73728
DTYPES = ("int16", "int32", "float32", "float64")
GUID_PCM = bytes.fromhex("0100000000001000800000aa00389b71")

# name, channels, container bits, valid bits, mask (None: plain PCM)
LAYOUTS = [
    ("s16_stereo", 2, 16, 16, None),
    ("s16_quad", 4, 16, 16, 0x33),
    ("s16_51", 6, 16, 16, 0x3F),
    ("u8_stereo", 2, 8, 8, None),
    ("s24_stereo", 2, 24, 24, None),
    ("s20_in_24_mono", 1, 24, 20, 0x4),
    ("s24_in_32_stereo", 2, 32, 24, 0x3),
    ("s24_51", 6, 24, 24, 0x60F),
]


def layout_wav(channels, bits, valid, mask, frames, seed):
    """A WAV file of a random walk at full scale of valid bits, with the
    extremes in its first frames; the container values, as signed ints."""
    rng = np.random.default_rng(seed)
    top = 1 << (valid - 1)
    walk = np.cumsum(rng.integers(-top // 50, top // 50, size=(frames, channels)), axis=0)
    values = (walk % (2 * top) - top).astype(np.int64)
    values[:3] = [[top - 1] * channels, [-top] * channels, [-1] * channels]
    values <<= bits - valid
    width = bits // 8
    stored = values + 128 if width == 1 else values & ((1 << bits) - 1)
    data = b"".join(int(v).to_bytes(width, "little") for v in stored.reshape(-1))
    align = channels * width
    tag = 1 if mask is None else 0xFFFE
    fmt = struct.pack("<HHIIHH", tag, channels, 48000, 48000 * align, align, bits)
    if mask is not None:
        fmt += struct.pack("<HHI", 22, valid, mask) + GUID_PCM
    body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", data)
    return b"RIFF" + struct.pack("<I", len(body)) + body


@pytest.fixture(scope="module", params=LAYOUTS, ids=[l[0] for l in LAYOUTS])
def stored(request, tmp_path_factory, vo_binary):
    name, channels, bits, valid, mask = request.param
    tmp = tmp_path_factory.mktemp(name)
    wav, vo = tmp / "in.wav", tmp / "in.vo"
    wav.write_bytes(layout_wav(channels, bits, valid, mask, 2 * FRAME // channels + 333, bits))
    done = run_vo(vo_binary, wav, vo)
    if bits != 16 and b"only supports 16-bit" in done.stderr:
        pytest.skip(f"the vo program does not store {name} yet")
    assert done.returncode == 0, done.stderr.decode()
    return wav, vo, request.param


def test_every_dtype_reads_what_soundfile_reads_from_the_wav(stored):
    sf = pytest.importorskip("soundfile")
    wav, vo, _ = stored
    for dtype in DTYPES:
        want, rate = sf.read(wav, dtype=dtype, always_2d=True)
        got, got_rate = voaudio.read(vo, dtype=dtype, always_2d=True)
        assert got_rate == rate and got.dtype == want.dtype and got.shape == want.shape, dtype
        np.testing.assert_array_equal(got, want, err_msg=dtype)
        # In blocks from a frame inside the second coded frame as well.
        start = FRAME // got.shape[1] + 7
        with voaudio.Decoder(vo) as d:
            d.seek(start)
            parts = list(d.blocks(1000, dtype=dtype, always_2d=True))
        np.testing.assert_array_equal(np.concatenate(parts), want[start:], err_msg=dtype)


def test_info_and_decoder_name_the_layout_as_soundfile_does(stored):
    sf = pytest.importorskip("soundfile")
    wav, vo, (_, channels, bits, valid, mask) = stored
    theirs = sf.info(wav)
    i = voaudio.info(vo)
    assert (i.channels, i.bits_per_sample, i.subtype) == (channels, bits, theirs.subtype)
    assert i.frames == theirs.frames
    if mask is None:
        assert "valid_bits" not in i and "channel_mask" not in i
    else:
        assert (i.valid_bits, i.channel_mask) == (valid, f"0x{mask:X}")
    with voaudio.Decoder(vo) as d:
        assert (d.channels, d.container_bits, d.valid_bits, d.channel_mask) == (
            channels, bits, valid, mask or 0)
        assert d.subtype == theirs.subtype
