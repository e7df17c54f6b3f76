"""read, write, Decoder and Encoder against the vo program's bytes."""
import io
import json
import os
import subprocess
import threading
import time

import numpy as np
import pytest

import voaudio
from voaudio import Decoder, Encoder, Status, VoError
from helpers import chunk, compress_with_vo, run_vo, signal, wav_bytes

FRAME = 73728  # samples per coded frame, all channels counted


class Pipe(io.RawIOBase):
    """A byte stream that can only be read or written in order, like a pipe."""

    def __init__(self, data=b""):
        self._data, self._at, self.written = data, 0, bytearray()

    def readable(self):
        return True

    def writable(self):
        return True

    def readinto(self, b):
        n = min(len(b), len(self._data) - self._at, 1000)  # short reads, as pipes give
        b[:n] = self._data[self._at:self._at + n]
        self._at += n
        return n

    def write(self, b):
        self.written += bytes(b)
        return len(b)


@pytest.fixture(scope="module")
def long_stereo(tmp_path_factory, vo_binary):
    """A stereo file of 19 coded frames in two segments, made by vo."""
    tmp = tmp_path_factory.mktemp("long")
    data = signal(17 * FRAME // 2 + FRAME + 12345, 2, seed=7)
    path = tmp / "long.vo"
    path.write_bytes(compress_with_vo(vo_binary, tmp, wav_bytes(data, 44100), "long"))
    return path, data


@pytest.mark.parametrize("frames,channels,rate,seekable,version", [
    (0, 1, 8000, True, 3),
    (1, 1, 44100, True, 3),
    (FRAME - 1, 1, 44100, True, 3),
    (FRAME, 1, 22050, True, 3),
    (FRAME + 1, 1, 44100, False, 3),
    (FRAME // 2 + 3, 2, 48000, True, 3),
    (3 * FRAME // 2, 2, 96000, False, 3),
    (5001, 3, 44100, True, 3),
    (FRAME + 1, 1, 44100, True, 4),
    (3 * FRAME // 2, 2, 48000, False, 4),
    # No version asked for: the one vo chooses (4 for more than two channels).
    (FRAME + 1, 2, 44100, True, None),
    (5001, 3, 44100, True, None),
    (FRAME // 2 + 3, 6, 48000, False, None),
])
def test_write_gives_the_bytes_vo_writes_and_read_gives_the_array_back(
        tmp_path, vo_binary, frames, channels, rate, seekable, version):
    data = signal(frames, channels, seed=frames + channels)
    extra = (() if seekable else ("-noseek",)) + {3: ("-v3",), 4: ("-v4",), None: ()}[version]
    expected = compress_with_vo(vo_binary, tmp_path, wav_bytes(data, rate), extra=extra)
    out = tmp_path / "py.vo"
    size = voaudio.write(out, data if channels > 1 else data[:, 0], rate, seekable=seekable,
                         version=version)
    assert out.read_bytes() == expected
    assert size == len(expected)
    back, back_rate = voaudio.read(out, always_2d=True)
    assert back_rate == rate and back.dtype == np.int16 and back.shape == (frames, channels)
    np.testing.assert_array_equal(back, data)


def test_every_route_of_the_encoder_writes_the_same_bytes(tmp_path, vo_binary):
    data = signal(FRAME + 777, 2, seed=3)
    expected = compress_with_vo(vo_binary, tmp_path, wav_bytes(data, 44100))

    def blocks():
        for at in range(0, len(data), 10007):
            yield data[at:at + 10007]

    outputs = {}
    for frames in (None, len(data)):  # length unknown (spooled) and known
        path = tmp_path / f"known-{frames is not None}.vo"
        with Encoder(path, 44100, 2, frames=frames) as e:
            for b in blocks():
                e.write(b)
        outputs[f"path, frames={frames}"] = path.read_bytes()
        seekable = io.BytesIO(b"prefix")
        seekable.seek(0, io.SEEK_END)
        with Encoder(seekable, 44100, 2, frames=frames) as e:
            for b in blocks():
                e.write(b)
        outputs[f"BytesIO, frames={frames}"] = seekable.getvalue()[6:]
        pipe = Pipe()
        with Encoder(pipe, 44100, 2, frames=frames, threads=1) as e:
            for b in blocks():
                e.write(b)
        outputs[f"pipe, frames={frames}"] = bytes(pipe.written)
    for route, got in outputs.items():
        assert got == expected, route


def test_fix_sizes_gives_streamed_and_cut_files_the_sizes_of_their_samples(tmp_path, vo_binary):
    import wave
    data = signal(3000, 2, seed=5)
    whole = wav_bytes(data, 44100)
    streamed = bytearray(whole)
    streamed[4:8] = streamed[40:44] = b"\xff\xff\xff\xff"  # as ffmpeg writes to a pipe
    cut = whole[:44 + 4 * 1000 + 1]
    for name, wav, frames in (("streamed", bytes(streamed), 3000), ("cut", cut, 1000)):
        vo = compress_with_vo(vo_binary, tmp_path, wav, name)
        with Decoder(io.BytesIO(vo)) as d:
            assert d.header + d.read().astype("<i2").tobytes() + d.trailer() == wav
        with Decoder(io.BytesIO(vo), fix_sizes=True) as d:
            fixed = d.header + d.read().astype("<i2").tobytes() + d.trailer()
        w = wave.open(io.BytesIO(fixed))
        assert w.getnframes() == frames
        assert w.readframes(frames) == data[:frames].astype("<i2").tobytes()
        # The tree's restore takes the same keyword, and checks what it wrote.
        from voaudio.tree import RESTORE, process_file
        (tmp_path / f"{name}.vo").write_bytes(vo)
        row = process_file(RESTORE, str(tmp_path / f"{name}.vo"), str(tmp_path / f"{name}.out.wav"),
                           name, fix_sizes=True)
        assert row["status"] == "ok" and row["verified"], row
        assert (tmp_path / f"{name}.out.wav").read_bytes() == fixed
        assert voaudio.info(io.BytesIO(vo))["streamed_wav" if name == "streamed" else "cut_source"]


@pytest.mark.parametrize("case", ["chunks before and after data", "odd data size",
                                  "long fmt body", "LIST after data"])
def test_encoder_with_a_wav_header_keeps_every_byte_of_the_wav_file(tmp_path, vo_binary, case):
    data = signal(20000, 2, seed=11)
    samples = data.astype("<i2").tobytes()
    kwargs = {
        "chunks before and after data": dict(before=chunk(b"LIST", b"INFOINAM\x05\0\0\0Song\0\0")
                                             + chunk(b"junk", b"xyz"), after=chunk(b"cue ", b"q" * 24)),
        "odd data size": dict(data_size=len(samples) + 1, after=b"\x7f" + chunk(b"id3 ", b"t")),
        "long fmt body": dict(fmt_extra=b"\x10\x00"),
        "LIST after data": dict(after=chunk(b"LIST", b"INFOIART\x04\0\0\0Art\0")),
    }[case]
    wav = wav_bytes(data, 44100, **kwargs)
    expected = compress_with_vo(vo_binary, tmp_path, wav)
    header_size = wav.index(b"data" + (kwargs.get("data_size") or len(samples)).to_bytes(4, "little")) + 8
    trailer = wav[header_size + len(samples):]
    out = io.BytesIO()
    with Encoder(out, header=wav[:header_size]) as e:
        e.write(data)
        e.close(trailer)
    assert out.getvalue() == expected
    with Decoder(io.BytesIO(expected)) as d:
        restored = d.header + d.read().astype("<i2").tobytes() + d.trailer()
    assert restored == wav  # the odd data size too
    vo_restored = tmp_path / "vo-restored.wav"
    assert run_vo(vo_binary, tmp_path / "input.vo", vo_restored).returncode == 0
    assert vo_restored.read_bytes() == restored


@pytest.mark.parametrize("start,frames", [
    (0, 1), (0, FRAME // 2), (FRAME // 2 - 1, 2), (FRAME // 2, 100),
    (8 * FRAME - 5, 10), (8 * FRAME, 3),  # the second segment starts at frame 16
    (123456, 400000), (17 * FRAME // 2 + FRAME + 12344, 1), (500000, -1),
])
def test_partial_reads_equal_the_same_frames_of_a_full_read(long_stereo, start, frames):
    path, data = long_stereo
    part, _ = voaudio.read(path, frames=frames, start=start)
    end = len(data) if frames < 0 else start + frames
    np.testing.assert_array_equal(part, data[start:end])


def test_decoder_seeks_reads_and_iterates_blocks_exactly(long_stereo):
    path, data = long_stereo
    with Decoder(path) as d:
        assert (d.frames, d.channels, d.samplerate) == (len(data), 2, 44100)
        assert d.has_seek_table and d.seekable
        got = np.concatenate(list(d.blocks(65536)))
        np.testing.assert_array_equal(got, data)  # read in order: the CRC was checked too
        for where in (len(data) - 1, 0, 600000, 8 * FRAME, 3):  # back and forth
            assert d.seek(where) == where and d.tell() == where
            np.testing.assert_array_equal(d.read(7), data[where:where + 7])
        assert d.seek(-10, voaudio._audio.SEEK_END) == len(data) - 10
        assert len(d.read(100)) == 10 and len(d.read(100)) == 0
        d.seek(1000)
        sizes = [len(b) for b in d.blocks(300, frames=1000)]
        assert sizes == [300, 300, 300, 100]


def test_decoder_reads_file_objects_seekable_or_not(long_stereo):
    path, data = long_stereo
    raw = path.read_bytes()
    with Decoder(io.BytesIO(raw)) as d:
        d.seek(400000)
        np.testing.assert_array_equal(d.read(5), data[400000:400005])
    with open(path, "rb") as f, Decoder(f) as d:
        np.testing.assert_array_equal(d.read(), data)
    inside = io.BytesIO(b"archive member follows:" + raw)  # offsets count from here
    inside.seek(23)
    assert voaudio.info(inside)["compressed_size"] == len(raw) and inside.tell() == 23
    with Decoder(inside) as d:
        d.seek(len(data) - 4)
        np.testing.assert_array_equal(d.read(), data[-4:])
        assert d.trailer() == b""
        d.seek(0)
        np.testing.assert_array_equal(d.read(10), data[:10])
    with Decoder(Pipe(raw)) as d:
        assert not d.seekable
        d.seek(200000)  # forwards works
        np.testing.assert_array_equal(d.read(3), data[200000:200003])
        with pytest.raises(VoError) as e:
            d.seek(10)
        assert e.value.status == Status.NOT_SEEKABLE and "backwards" in e.value.message


def test_info_shows_the_stored_properties(tmp_path, vo_binary, long_stereo):
    path, data = long_stereo
    i = voaudio.info(path)
    with Decoder(path) as d:
        crc = d.crc
    size = path.stat().st_size
    assert i == {
        "file": str(path), "format": "vo", "version": 3, "rules": "none", "channels": 2,
        "sample_rate": 44100,
        "bits_per_sample": 16, "samples": data.size, "duration": round(len(data) / 44100, 3),
        "seekable": True, "segments": 2, "compressed_size": size, "wav_size": 44 + 2 * data.size,
        "ratio": round(100 * size / (44 + 2 * data.size), 1), "crc": f"0x{crc:08X}",
        "streamed_wav": False, "cut_source": False, "trailer_size": 0, "header_chunks": [{"id": "fmt ", "size": 16}],
        "trailer_chunks": [], "info": {}, "tag": None, "tag_sources": [], "tags": {},
        "tags_from": {}, "frames": len(data)}
    # LIST/INFO texts, a trailing chunk, -noseek, and an ID3v1 tag appended by another tool.
    small = signal(1000, 1)
    wav = wav_bytes(small, 8000, before=chunk(b"LIST", b"INFOINAM\x06\0\0\0Title\0"),
                    after=chunk(b"LIST", b"INFOICMT\x03\0\0\0hi\0"))
    vo = compress_with_vo(vo_binary, tmp_path, wav, "tagged", extra=("-noseek",))
    tag = b"TAG" + b"A Title".ljust(30, b" ") + b"Artist".ljust(30, b"\0") + b" " * 30 + b"2001" \
        + b"note".ljust(29, b"\0") + bytes([7, 130])
    tagged = tmp_path / "tagged.vo"
    tagged.write_bytes(vo + tag)
    with open(tagged, "rb") as f:
        i = voaudio.info(f)
    assert (i["seekable"], i["segments"], i["channels"], i["samples"]) == (False, 1, 1, 1000)
    assert i["header_chunks"] == [{"id": "fmt ", "size": 16}, {"id": "LIST", "size": 18}]
    assert i["trailer_chunks"] == [{"id": "LIST", "size": 15}]
    assert i["info"] == {"INAM": "Title", "ICMT": "hi"}
    assert i["tag"] == {"kind": "ID3v1", "title": "A Title", "artist": "Artist", "album": " ",
                        "year": "2001", "comment": "note", "track": "7", "genre": "Terror"}
    # Merged: INFO (from the header and the trailer) over the ID3v1 tag.
    assert i["tags"] == {"title": "Title", "artist": "Artist", "year": "2001", "track": "7",
                         "genre": "Terror", "comment": "hi"}
    assert i["tags_from"]["title"] == "INFO" and i["tags_from"]["artist"] == "ID3v1"
    assert i["wav_size"] == len(wav) + 128 and i["trailer_size"] == 24 + 128
    assert i["compressed_size"] == len(vo) + 128
    # ID3v2 tags a tagger put in front, with and without the ID3v1 tag.
    def frame(fid, text):
        body = b"\x03" + text.encode()  # UTF-8
        return fid + len(body).to_bytes(4, "big") + b"\0\0" + body

    frames = frame(b"TIT2", "A title longer than thirty-one bytes, with é") + frame(b"TPE1", "Ärtist")
    size = len(frames) + 20  # padding
    syncsafe = bytes((size >> s) & 0x7F for s in (21, 14, 7, 0))
    v2 = b"ID3\x03\x00\x00" + syncsafe + frames + bytes(20)
    front = tmp_path / "front.vo"
    front.write_bytes(v2 + vo)
    both = tmp_path / "both.vo"
    both.write_bytes(v2 + vo + tag)
    i = voaudio.info(front)
    assert i["id3v2_bytes"] == len(v2) and i["compressed_size"] == len(v2) + len(vo)
    assert i["tag"] == {"kind": "ID3v2.3", "title": "A title longer than thirty-one bytes, with é",
                        "artist": "Ärtist"}
    assert voaudio.info(both)["tag"]["title"] == "A Title"
    for name in (front, both):
        np.testing.assert_array_equal(voaudio.read(name, always_2d=True)[0], small)
    # vo -info -json says the same.
    for name in (path, tagged, front, both):
        done = run_vo(vo_binary, "-info", "-json", name)
        assert done.returncode == 0, done.stderr.decode()
        ours = voaudio.info(name)
        del ours["frames"]
        assert json.loads(done.stdout) == ours


def test_threads_decode_at_the_same_time(long_stereo):
    path, data = long_stereo
    results, errors = {}, []

    def work(k):
        try:
            with Decoder(path) as d:
                d.seek(k * 1000)
                results[k] = d.read()
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    assert not errors and len(results) == 4
    for k, got in results.items():
        np.testing.assert_array_equal(got, data[k * 1000:])

    # Encoders in threads at once, writing to file objects from their coding
    # threads, give what one encoder alone gives.
    pieces = [data[k * 90000:(k + 2) * 90000] for k in range(3)]
    alone = [voaudio_bytes(p, rate=44100) for p in pieces]
    outs = [io.BytesIO() for _ in pieces]

    def encode(k):
        try:
            voaudio.write(outs[k], pieces[k], 44100, threads=2)
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=encode, args=(k,)) for k in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    assert not errors and [o.getvalue() for o in outs] == alone

    # While one thread is inside a long read, this one keeps running: the
    # read does not hold the GIL. (Held, no tick could fall inside it.)
    with Decoder(path) as d:
        span, ticks = {}, []

        def long_read():
            span["from"] = time.perf_counter()
            d.read()
            span["to"] = time.perf_counter()

        t = threading.Thread(target=long_read)
        t.start()
        while t.is_alive():
            ticks.append(time.perf_counter())
            time.sleep(0.001)
        t.join()
    length = span["to"] - span["from"]
    middle = [x for x in ticks if span["from"] + length / 4 < x < span["to"] - length / 4]
    assert middle, f"no tick of this thread during a {length:.3f} s read"


def test_damaged_and_foreign_files_raise_with_libvo_message_and_status(tmp_path, long_stereo):
    path, data = long_stereo
    raw = bytearray(path.read_bytes())
    cases = {}
    wrong = bytearray(raw)
    for at in range(5000, len(wrong) - 5000, 997):
        wrong[at] ^= 0x5A
    cases["damaged coded data"] = (bytes(wrong), {Status.CORRUPT, Status.CRC})
    crc = bytearray(raw)
    crc[45] ^= 1  # the stored CRC, after a 24-byte "fmt " chunk
    cases["wrong CRC"] = (bytes(crc), {Status.CRC})
    cases["cut short"] = (bytes(raw[:len(raw) // 3]), {Status.CORRUPT, Status.IO})
    cases["not a .vo file"] = (b"RIFF" + bytes(100), {Status.FORMAT})
    cases["another version"] = (b"VO09" + bytes(raw[4:200]), {Status.VERSION})
    for name, (content, statuses) in cases.items():
        bad = tmp_path / "bad.vo"
        bad.write_bytes(content)
        for source in (bad, io.BytesIO(content)):
            with pytest.raises(VoError) as e:
                voaudio.read(source)
            assert e.value.status in statuses, (name, e.value.status, e.value.message)
            assert e.value.message and str(e.value) == e.value.message
            if statuses == {Status.CRC}:
                assert e.value.message == "Warning: CRC check failed!"
    with pytest.raises(VoError) as e:
        voaudio.read(io.BytesIO(b"MP3 data here"))
    assert e.value.message == "Error - file stream does not appear to be in .vo format!"
    assert e.value.status_name == voaudio._core.status_name(int(Status.FORMAT))


def test_bad_arrays_and_arguments_raise_clearly_and_write_nothing(tmp_path):
    out = tmp_path / "x.vo"
    cases = [
        (np.zeros((10, 2), np.complex64), TypeError, "int16"),
        (np.full((10, 2), np.nan), ValueError, "NaN"),
        (np.zeros((10, 2), np.int32), TypeError, "int16"),
        (np.zeros((10, 2), np.uint16), TypeError, "int16"),
        ([[1, 2], [3, 4]], TypeError, "int16"),
        (np.zeros((2, 3, 4), np.int16), ValueError, "shape"),
        (np.int16(5), ValueError, "shape"),
        (np.zeros((10, 0), np.int16), ValueError, "channels"),
    ]
    for data, kind, text in cases:
        with pytest.raises(kind, match=text):
            voaudio.write(out, data, 44100)
        assert not out.exists()
    for rate in (0, -5, 44100.0, "44100", True):
        with pytest.raises((TypeError, ValueError)):
            voaudio.write(out, np.zeros(4, np.int16), rate)
    assert not out.exists()
    # Byte order and layout are the caller's business: any int16 array works.
    data = signal(1000, 2)
    voaudio.write(out, np.asfortranarray(data).astype(">i2"), 44100)
    np.testing.assert_array_equal(voaudio.read(out)[0], data)


def test_file_objects_that_cannot_serve_raise_clearly():
    closed = io.BytesIO(b"VO03")
    closed.close()
    with pytest.raises(ValueError, match="closed file"):
        Decoder(closed)
    with pytest.raises(ValueError, match="closed file"):
        Encoder(closed, 44100, 1, frames=1)
    with pytest.raises(TypeError, match="binary"):
        Decoder(io.StringIO("VO03"))
    with pytest.raises(TypeError):
        Decoder(12345)

    class Failing(io.RawIOBase):
        def readable(self):
            return True

        def readinto(self, b):
            raise OSError("the disk went away")

    with pytest.raises(VoError) as e:
        Decoder(Failing())
    assert e.value.status == Status.IO and "read callback failed" in e.value.message
    assert isinstance(e.value.__cause__, OSError)

    class Odd:  # read() gives what no stream should
        def __init__(self, value):
            self.value = value

        def read(self, n):
            return self.value

    for value in ("text", None, 42, b"x" * 100000):
        with pytest.raises(VoError) as e:
            Decoder(Odd(value))
        assert e.value.status == Status.IO, value

    with pytest.raises(ValueError, match="can seek"):
        voaudio.info(Pipe(voaudio_bytes()))
    d = Decoder(io.BytesIO(voaudio_bytes()))
    d.close()
    with pytest.raises(ValueError, match="closed decoder"):
        d.read()


def voaudio_bytes(data=None, rate=8000):
    out = io.BytesIO()
    voaudio.write(out, signal(100, 2) if data is None else data, rate, threads=1)
    return out.getvalue()


def test_outputs_appear_only_when_complete_and_never_replace_a_file(tmp_path, monkeypatch):
    data = signal(5000, 2)
    existing = tmp_path / "keep.vo"
    existing.write_bytes(b"mine")
    with pytest.raises(VoError) as e:
        voaudio.write(existing, data, 44100)
    assert e.value.status == Status.EXISTS and "keep.vo" in e.value.message
    with pytest.raises(VoError):  # the length is unknown: refused before any sample
        Encoder(existing, 44100, 2)
    assert existing.read_bytes() == b"mine"
    voaudio.write(existing, data, 44100, overwrite=True)
    np.testing.assert_array_equal(voaudio.read(existing)[0], data)

    for frames in (None, 5000):
        out = tmp_path / f"partial-{frames}.vo"
        with pytest.raises(RuntimeError):
            with Encoder(out, 44100, 2, frames=frames) as e:
                e.write(data[:100])
                raise RuntimeError("the caller gave up")
        assert not out.exists()
    short = tmp_path / "short.vo"
    with pytest.raises(VoError) as e:
        with Encoder(short, 44100, 2, frames=5000) as enc:
            enc.write(data[:4000])
    assert e.value.status == Status.STATE and "8000 of the 10000" in e.value.message
    assert not short.exists()
    with pytest.raises(VoError) as e:
        with Encoder(short, 44100, 2, frames=10) as enc:
            enc.write(data[:11])
    assert e.value.status == Status.ARGUMENT and not short.exists()
    for version in (2, 5):
        with pytest.raises(VoError) as e:
            with Encoder(short, 44100, 2, frames=10, version=version) as enc:
                enc.write(data[:10])
        assert e.value.status == Status.ARGUMENT and not short.exists()
        assert f"cannot write format version {version}" in e.value.message
    monkeypatch.setattr(voaudio._audio, "_MAX_SAMPLES", 1000)  # the format's limit, scaled down
    with pytest.raises(ValueError, match="do not fit"):
        with Encoder(short, 44100, 2) as enc:
            enc.write(data[:400])
            enc.write(data[:101])
    assert not short.exists()
    target = io.BytesIO(b"head")
    target.seek(4)
    with pytest.raises(RuntimeError):
        with Encoder(target, 44100, 2, frames=5000) as enc:
            enc.write(data[:2000])
            raise RuntimeError("stop")
    assert target.getvalue() == b"head"
    keep = io.BytesIO(b"bytes after the start are not the encoder's")
    with pytest.raises(VoError) as e:
        Encoder(keep, header=b"RIFF\0\0\0\0WAVEjunk" + bytes(40))
    assert e.value.status == Status.FORMAT
    assert keep.getvalue() == b"bytes after the start are not the encoder's"
    assert sorted(os.listdir(tmp_path)) == ["keep.vo"]


def test_odd_stereo_sample_counts_are_read_whole_through_read_samples(tmp_path, vo_binary):
    data = signal(3001, 2).reshape(-1)[:-1]  # 6001 samples
    wav = wav_bytes(data.reshape(-1, 1), 44100)  # a mono layout, then called stereo
    wav = (wav[:22] + (2).to_bytes(2, "little") + wav[24:28] + (44100 * 4).to_bytes(4, "little")
           + (4).to_bytes(2, "little") + wav[34:])  # channels, byte rate, block align
    vo = compress_with_vo(vo_binary, tmp_path, wav, "odd")
    with pytest.raises(ValueError, match="read_samples"):
        voaudio.read(io.BytesIO(vo))
    with Decoder(io.BytesIO(vo)) as d:
        assert (d.frames, d.samples) == (3000, 6001)
        np.testing.assert_array_equal(d.read(), data[:6000].reshape(-1, 2))
        np.testing.assert_array_equal(d.read_samples(), data[6000:])
    with pytest.raises(ValueError, match="read_samples"):  # past the last whole frame
        voaudio.read(io.BytesIO(vo), frames=11, start=2990)
    part, _ = voaudio.read(io.BytesIO(vo), frames=10, start=2990)
    np.testing.assert_array_equal(part, data[5980:6000].reshape(-1, 2))


def test_version_2_files_read_and_show_like_vo_restores_them(tmp_path, vo_binary):
    writer = vo_binary.parent / "tests" / "write_version2"
    if not writer.is_file():
        pytest.skip(f"no {writer} (a test tool of the CMake build)")
    data = signal(FRAME + 999, 2, seed=5)
    wav = tmp_path / "v2.wav"
    wav.write_bytes(wav_bytes(data, 32000))
    old = tmp_path / "v2.vo"
    subprocess.run([str(writer), str(wav), str(old)], check=True, capture_output=True,
                   timeout=120)
    back, rate = voaudio.read(old)
    assert rate == 32000
    np.testing.assert_array_equal(back, data)
    i = voaudio.info(old)
    assert (i["version"], i["trailer_size"], i["wav_size"]) == (2, 0, 44 + 2 * data.size)
    part, _ = voaudio.read(old, frames=50, start=FRAME // 2 - 25)
    np.testing.assert_array_equal(part, data[FRAME // 2 - 25:FRAME // 2 + 25])
    restored = tmp_path / "restored.wav"
    assert run_vo(vo_binary, old, restored).returncode == 0
    with Decoder(old) as d:
        assert d.header + d.read().astype("<i2").tobytes() + d.trailer() == restored.read_bytes()
