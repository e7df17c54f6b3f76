"""The reading and writing side as soundfile users expect it: dtypes and
their scaling, shapes, start/stop/frames, blocks, info's attributes, the
exception types, salvage, and float input to write()."""
import io
import os
import pickle
import re
import subprocess
import sys
import tempfile
import warnings

import numpy as np
import pytest

import voaudio
from voaudio import Decoder, Status, VoError
from helpers import signal, wav_bytes

FRAME = 73728  # samples per coded frame, all channels counted
DTYPES = ("int16", "int32", "float32", "float64")


def reference_read(samples, dtype, always_2d, start=0, stop=None, frames=-1):
    """soundfile's rules, written with NumPy alone: the frames start to stop
    (negative counting from the end, clipped to the file) or frames of them,
    16-bit samples scaled to floats as x / 32768 and to int32 as x * 65536,
    mono 1-D unless always_2d."""
    if frames >= 0 and stop is not None:
        raise TypeError("Only one of {frames, stop} may be used")
    start, stop, _ = slice(start, stop).indices(len(samples))
    stop = max(stop, start)
    if frames >= 0:
        stop = min(start + frames, len(samples))
    part = samples[start:stop]
    if np.dtype(dtype).kind == "f":
        part = part.astype(dtype) / 32768
    elif dtype == "int32":
        part = part.astype(np.int32) * 65536
    if part.shape[1] == 1 and not always_2d:
        part = part[:, 0]
    return part


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """A mono and a stereo file of a few coded frames, with their samples and
    the same samples as WAV files."""
    tmp = tmp_path_factory.mktemp("like")
    made = {}
    for channels in (1, 2):
        data = signal(3 * FRAME // channels + 4321, channels, seed=channels)
        data[:4] = [[-32768] * channels, [32767] * channels, [-1] * channels, [1] * channels]
        vo, wav = tmp / f"c{channels}.vo", tmp / f"c{channels}.wav"
        voaudio.write(vo, data, 44100)
        wav.write_bytes(wav_bytes(data, 44100))
        made[channels] = (vo, wav, data)
    return made


READS = [  # start, stop, frames
    (0, None, -1), (0, None, 0), (0, None, 1), (1000, None, -1), (-777, None, -1),
    (FRAME - 3, FRAME + 5, -1), (FRAME // 2, None, 12345), (500, 20, -1), (10 ** 9, None, -1),
    (-10 ** 9, 40, -1), (5, -5, -1), (0, None, 10 ** 9),
]


@pytest.mark.parametrize("channels", [1, 2])
@pytest.mark.parametrize("dtype", DTYPES)
def test_reads_match_soundfiles_rules_in_values_shapes_and_dtypes(files, channels, dtype):
    vo, wav, data = files[channels]
    sf = _soundfile()
    for always_2d in (False, True):
        for start, stop, frames in READS:
            case = (always_2d, start, stop, frames)
            want = reference_read(data, dtype, always_2d, start, stop, frames)
            got, rate = voaudio.read(vo, frames, start, stop, dtype, always_2d)
            assert rate == 44100 and got.dtype == want.dtype and got.shape == want.shape, case
            np.testing.assert_array_equal(got, want, err_msg=str(case))
            if sf is not None:
                theirs, _ = sf.read(wav, frames, start, stop, dtype, always_2d)
                assert theirs.dtype == got.dtype and theirs.shape == got.shape, case
                np.testing.assert_array_equal(got, theirs, err_msg=str(case))
    with pytest.raises(TypeError, match="Only one of"):
        voaudio.read(vo, frames=10, stop=20)
    with pytest.raises(ValueError, match="dtype"):
        voaudio.read(vo, dtype="uint8")


def _soundfile():
    try:
        import soundfile
    except ImportError:
        return None
    return soundfile


@pytest.mark.parametrize("channels", [1, 2])
def test_decoder_and_blocks_behave_as_soundfile_does(files, channels):
    vo, wav, data = files[channels]
    sf = pytest.importorskip("soundfile")
    with Decoder(vo) as d, sf.SoundFile(wav) as f:
        assert (d.samplerate, d.channels, d.frames) == (f.samplerate, f.channels, f.frames)
        steps = [("read", 1000, "float32"), ("seek", -50, 2), ("read", 80, "int32"),
                 ("seek", FRAME + 7, 0), ("read", 3, "float64"), ("seek", 10, 1),
                 ("read", -1, "int16"), ("read", 5, "float64")]
        for step in steps:
            if step[0] == "seek":
                assert d.seek(step[1], step[2]) == f.seek(step[1], step[2]), step
            else:
                got, want = d.read(step[1], step[2]), f.read(step[1], step[2])
                assert got.dtype == want.dtype and got.shape == want.shape, step
                np.testing.assert_array_equal(got, want)
            assert d.tell() == f.tell(), step
        # Reading into a given array, and filling up past the end.
        for dtype in DTYPES:
            out = np.zeros((300, channels) if channels > 1 else 300, dtype=dtype)
            d.seek(-100, 2)
            f.seek(-100, 2)
            mine, theirs = d.read(out=out, fill_value=7), f.read(out=out.copy(), fill_value=7)
            assert mine is out
            np.testing.assert_array_equal(mine, theirs)
    for blocksize, overlap, frames, fill_value in [(4096, 0, -1, None), (5000, 100, 70001, None),
                                                   (3000, 2999, 9000, None),
                                                   (FRAME, 17, -1, 0.25)]:
        case = (blocksize, overlap, frames, fill_value)
        mine = list(voaudio.blocks(vo, blocksize, overlap, frames, start=333, dtype="float64",
                                   fill_value=fill_value))
        theirs = list(sf.blocks(wav, blocksize, overlap, frames, start=333, dtype="float64",
                                fill_value=fill_value))
        assert [b.shape for b in mine] == [b.shape for b in theirs], case
        for a, b in zip(mine, theirs):
            np.testing.assert_array_equal(a, b)


def test_info_is_the_old_mapping_with_soundfiles_attributes(files):
    vo, wav, data = files[2]
    i = voaudio.info(vo)
    assert isinstance(i, dict) and i["sample_rate"] == 44100 and i["format"] == "vo"
    assert i["samples"] == data.size and i["frames"] == len(data)
    assert (i.samplerate, i.channels, i.frames) == (44100, 2, len(data))
    assert i.duration == len(data) / 44100 and i["duration"] == round(len(data) / 44100, 3)
    assert (i.format, i.subtype, i.sections) == ("VO", "PCM_16", 1)
    assert i.bits_per_sample == 16 and i.name == str(vo)
    assert pickle.loads(pickle.dumps(i)) == i
    with pytest.raises(AttributeError):
        i.no_such_field
    sf = _soundfile()
    if sf is not None:
        theirs = sf.info(str(wav))
        for key in ("samplerate", "channels", "frames", "duration", "subtype"):
            assert getattr(i, key) == getattr(theirs, key), key


@pytest.fixture(scope="module")
def two_segments(tmp_path_factory):
    """A stereo file of two coder segments (17 coded frames), with its
    samples, and the same file with bytes zeroed inside frame 2 of segment 0:
    frames 0 and 1 and segment 1 stay good."""
    tmp = tmp_path_factory.mktemp("segments")
    data = signal(17 * FRAME // 2 + 4321, 2, seed=5)
    path, bad = tmp / "good.vo", tmp / "bad take.vo"
    voaudio.write(path, data, 44100)
    raw = bytearray(path.read_bytes())
    start = len(raw) * 2 // 17 + 20000
    raw[start:start + 3000] = bytes(3000)
    bad.write_bytes(bytes(raw))
    return bad, data


def test_salvage_reads_past_damage_as_silence_and_says_where(two_segments):
    bad, data = two_segments
    segment = 16 * FRAME // 2  # frames per segment of a stereo file
    with pytest.raises(VoError) as e:
        voaudio.read(bad)
    assert e.value.status == Status.CORRUPT and str(bad) in e.value.message
    # The way out as a Python caller takes it, not vo's option.
    assert e.value.message.endswith("; use salvage=True to save the rest"), e.value.message
    assert "-salvage" not in e.value.message
    for source in (bad, io.BytesIO(bad.read_bytes())):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            got, _ = voaudio.read(source, dtype="float32", salvage=True)
        assert got.shape == data.shape
        lost = np.nonzero((got != data.astype(np.float32) / 32768).any(axis=1))[0]
        first = lost[0]
        assert first >= FRAME and (got[first:segment] == 0).all()
        np.testing.assert_array_equal(got[:first], data[:first] / np.float32(32768))
        np.testing.assert_array_equal(got[segment:], data[segment:] / np.float32(32768))
        [w] = caught
        assert w.category is voaudio.DamageWarning
        name = str(bad) if source is bad else "stream"
        assert re.fullmatch(f"{re.escape(name)}: segment 0 \\(frames 0 to {segment}\\) is damaged "
                            f"\\(its coded data does not decode\\); frames [0-9]+ to {segment} read "
                            f"as silence", str(w.message)), str(w.message)
    # By hand: the failing read, then skip_damage goes on at segment 1.
    with Decoder(bad) as d:
        part = d.read(1000)
        with pytest.raises(VoError) as e:
            d.read()
        assert e.value.status == Status.CORRUPT
        damage = d.skip_damage()
        assert (damage.segment, damage.end, damage.rest_lost) == (0, segment, False)
        assert d.tell() == segment and d.damage == [damage]
        np.testing.assert_array_equal(d.read(), data[segment:])
        np.testing.assert_array_equal(part, data[:1000])
        with pytest.raises(VoError) as e:
            d.skip_damage()
        assert e.value.status == Status.STATE
    # A seek across the damage with salvage: the rest of the segment is silence.
    with warnings.catch_warnings(record=True):
        warnings.simplefilter("always")
        with Decoder(bad, salvage=True) as d:
            d.seek(segment - 10)
            np.testing.assert_array_equal(d.read(20), np.r_[np.zeros((10, 2)), data[segment:][:10]])


def _unreadable():
    """A file only its owner (root) may read, in a folder anyone may enter."""
    folder = tempfile.mkdtemp(prefix="python-perm-")
    os.chmod(folder, 0o755)
    path = os.path.join(folder, "private.vo")
    voaudio.write(path, signal(100, 1), 8000)
    os.chmod(path, 0o600)
    return folder, path


def test_every_bad_file_raises_the_type_a_python_user_catches(files, two_segments, tmp_path):
    vo, wav, data = files[1]
    bad = two_segments[0]
    both, read_only = (voaudio.read, voaudio.info), (voaudio.read,)
    cases = [  # source, calls, OSError subclass or None, status, text in the message
        (tmp_path / "missing.vo", both, FileNotFoundError, Status.NOT_FOUND, "missing.vo"),
        (tmp_path / "no folder" / "x.vo", both, FileNotFoundError, Status.NOT_FOUND, "no folder"),
        (tmp_path, both, IsADirectoryError, Status.NOT_FOUND, str(tmp_path)),
        (wav, both, None, Status.FORMAT, str(wav)),
        (bad, read_only, None, Status.CORRUPT, str(bad)),  # info reads no coded data
    ]
    for source, calls, kind, status, text in cases:
        for call in calls:
            with pytest.raises(VoError) as e:
                call(source)
            assert e.value.status == status, (source, call)
            assert text in str(e.value), (source, call, str(e.value))
            if kind is None:
                assert not isinstance(e.value, OSError), source
            else:
                assert isinstance(e.value, kind) and e.value.filename == str(source)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", voaudio.DamageWarning)
        assert voaudio.read(bad, salvage=True)[0].shape == two_segments[1].shape
    # Outputs: there already, a folder, a folder that is not there.
    existing = tmp_path / "there.vo"
    existing.write_bytes(b"mine")
    for dest, kind, text in [(existing, FileExistsError, "overwrite=True"),
                             (tmp_path, IsADirectoryError, str(tmp_path)),
                             (tmp_path / "nowhere" / "x.vo", FileNotFoundError, "nowhere")]:
        with pytest.raises(kind) as e:
            voaudio.write(dest, data, 44100)
        assert isinstance(e.value, VoError) and text in str(e.value), dest
        assert "-overwrite" not in str(e.value)
    assert existing.read_bytes() == b"mine"
    # Not permitted: root may read anything, so a user without rights tries.
    folder, private = _unreadable()
    package = os.path.dirname(os.path.dirname(voaudio.__file__))
    try:
        probe = ("import sys, voaudio\n"
                 "try:\n    voaudio.read(sys.argv[1])\n"
                 "except PermissionError as e:\n"
                 "    print(isinstance(e, voaudio.VoError), e.filename, e)\n")
        done = subprocess.run([sys.executable, "-c", probe, private], capture_output=True,
                              text=True, timeout=60, user=65534, group=65534,
                              cwd="/", env={**os.environ, "HOME": "/", "PYTHONPATH": package})
        assert done.returncode == 0, done.stderr
        assert done.stdout.startswith(f"True {private} ") and "Permission denied" in done.stdout
    finally:
        os.remove(private)
        os.rmdir(folder)


def test_write_stores_floats_as_soundfile_does_and_never_under_a_wav_name(tmp_path):
    sf = pytest.importorskip("soundfile")
    steps = np.array([0.1, 0.4, 0.5, 0.6, 0.9])
    values = np.concatenate([(k + steps) / 32768 for k in (0, 1, 2, 100, -1, -2, -101, 32766,
                                                           -32767, -32768)]
                            + [[-1.0, 1.0, 0.0, -0.0, 1 - 2 ** -20, -1 + 2 ** -20]])
    for dtype in (np.float32, np.float64):
        x = values.astype(dtype)
        wav = tmp_path / "ref.wav"
        sf.write(wav, x, 8000, subtype="PCM_16")
        want = sf.read(wav, dtype="int16")[0]
        out = tmp_path / f"{np.dtype(dtype).name}.vo"
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # nothing here is out of range
            voaudio.write(out, x, 8000)
        np.testing.assert_array_equal(voaudio.read(out)[0], want)
    loud = np.array([[-3.0, 0.5], [1.5, 1.0]])
    with pytest.warns(UserWarning, match="2 samples outside -1.0 to 1.0 clipped"):
        voaudio.write(tmp_path / "loud.vo", loud, 8000)
    np.testing.assert_array_equal(voaudio.read(tmp_path / "loud.vo")[0],
                                  [[-32768, 16384], [32767, 32767]])
    # A WAV name would hold .vo bytes: refused, nothing written.
    for name in ("out.wav", "OUT.WAV", "take.wave"):
        with pytest.raises(ValueError, match=r"\.vo name"):
            voaudio.write(tmp_path / name, np.zeros(10, np.int16), 8000)
        assert not (tmp_path / name).exists()
    with pytest.warns(UserWarning, match=r"\.vo data under a \.bin name"):
        voaudio.write(tmp_path / "x.bin", np.zeros(10, np.int16), 8000)


def test_ctrl_c_inside_a_file_objects_read_is_not_a_vo_error(files):
    raw = files[2][0].read_bytes()

    class Interrupted(io.RawIOBase):
        """Gives the file's bytes, then raises KeyboardInterrupt."""

        def __init__(self, after):
            self.at, self.after = 0, after

        def readable(self):
            return True

        def readinto(self, b):
            if self.at >= self.after:
                raise KeyboardInterrupt
            n = min(len(b), self.after - self.at, 4096)
            b[:n] = raw[self.at:self.at + n]
            self.at += n
            return n

    for after in (0, len(raw) // 2):  # while opening, while reading samples
        with pytest.raises(KeyboardInterrupt):
            voaudio.read(Interrupted(after))
