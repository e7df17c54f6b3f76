"""read, write, Decoder and Encoder: .vo files as int16 NumPy arrays.

Arrays have the shape (frames, channels): one row per sample frame, one
column per channel, as the WAV file interleaves them. libvo counts in samples
with all channels counted; this module counts in frames and converts.
"""
import collections
import io
import os
import tempfile
import warnings

import numpy as np

from . import _core
from ._errors import Status, VoError, file_error

SEEK_SET, SEEK_CUR, SEEK_END = io.SEEK_SET, io.SEEK_CUR, io.SEEK_END

# Samples per call when streaming a spool file through the coder.
_SPOOL_BLOCK = 1 << 20
# The most samples a file can hold: its data size must fit a signed 32-bit field.
_MAX_SAMPLES = 1073741823


def _is_path(x):
    return isinstance(x, (str, bytes, os.PathLike))


def _display_name(f):
    name = getattr(f, "name", None)
    return name if isinstance(name, str) and name else "stream"


def _check_file_object(f, method):
    if isinstance(f, io.TextIOBase):
        raise TypeError(f"{_display_name(f)}: a binary file object is needed, not a text file")
    if not callable(getattr(f, method, None)):
        raise TypeError(f"expected a path or a binary file object with {method}(), "
                        f"not {type(f).__name__}")
    if getattr(f, "closed", False):
        raise ValueError(f"{_display_name(f)}: I/O operation on closed file.")


def _can_seek(f):
    try:
        return bool(f.seekable()) and callable(getattr(f, "tell", None))
    except Exception:
        return False


def _as_samples(data, channels=None):
    """data as a C-contiguous native int16 array of shape (frames, channels)."""
    a = np.asarray(data)
    if a.dtype.kind != "i" or a.dtype.itemsize != 2:
        raise TypeError(f"samples must be int16, not {a.dtype}; convert with "
                        f"numpy.asarray(data).astype(numpy.int16) if every value fits")
    if a.ndim == 1:
        a = a.reshape(-1, 1)
    elif a.ndim != 2:
        raise ValueError(f"samples must have the shape (frames, channels) or (frames,) for mono, "
                         f"not {a.shape}")
    if not 1 <= a.shape[1] <= 65535:
        raise ValueError(f"samples must have 1 to 65535 channels, not {a.shape[1]} "
                         f"(shape {a.shape})")
    if channels is not None and a.shape[1] != channels:
        raise ValueError(f"samples have {a.shape[1]} channels (shape {a.shape}); "
                         f"the stream has {channels}")
    if not a.dtype.isnative:
        a = a.astype(np.int16)
    return np.ascontiguousarray(a)


# The dtypes that reading gives, and how samples scale to each, as soundfile
# gives them: 32-bit integers with the sample at the top (a 16-bit x as
# x * 65536, a 24-bit one as x * 256, an 8-bit one as x * 2**24), floats
# from -1.0 to 1.0 (those integers / 2**31: x / 32768 of a 16-bit sample),
# 16-bit integers with the sample's top 16 bits (or an 8-bit one times 256).
_READ_DTYPES = ("int16", "int32", "float32", "float64")

# soundfile's subtypes by the bits a sample takes.
_SUBTYPES = {8: ("PCM_U8", "Unsigned 8 bit PCM"), 16: ("PCM_16", "Signed 16 bit PCM"),
             24: ("PCM_24", "Signed 24 bit PCM"), 32: ("PCM_32", "Signed 32 bit PCM")}


def _read_dtype(dtype):
    try:
        dt = np.dtype(dtype)
    except TypeError:
        dt = None
    if dt is None or dt.name not in _READ_DTYPES:
        raise ValueError(f"dtype must be 'int16', 'int32', 'float32' or 'float64', not {dtype!r}")
    return dt


def _scale_into(out, samples):
    """Stores samples read as int16 (for an int16 out) or as int32 (scaled
    to the whole 32 bits, for the others) into out with the scaling of its
    dtype."""
    if out.dtype == samples.dtype:
        out[...] = samples
    else:
        np.multiply(samples, out.dtype.type(2.0 ** -31), out=out, dtype=out.dtype)


class Damage(collections.namedtuple("Damage", "segment start end skipped rest_lost message")):
    """A damaged coder segment that reading passed over: frames start to end
    (end is where reading went on), skipped of them after the damage was met
    were given as silence (or, for skip_damage, left out); rest_lost when the
    file has no later segment to go on at. message is libvo's text for the
    fault, with the file's name."""

    __slots__ = ()


class DamageWarning(UserWarning):
    """Reading with salvage passed over damaged data; the frames in question
    read as silence."""


class Decoder:
    """A .vo stream opened for reading, used as soundfile.SoundFile is for
    reading: samplerate, channels, frames, seek, tell, read, blocks, and a
    context manager.

    source is a path or a binary file object. A file object that can seek
    (seekable() and tell()) allows seeking backwards and reading the trailer
    at any time; one that cannot (a pipe) is read forwards only. Offsets of a
    file object are counted from where it stands when it is handed over.

    Reading every sample in order from the start checks the stored CRC when
    the last sample is read; a mismatch raises VoError with Status.CRC
    (check_crc=False turns that off).

    Damaged coded data raises VoError with Status.CORRUPT; skip_damage() then
    goes on at the next segment. With salvage=True reads do that themselves:
    the frames lost read as silence, each damaged segment is reported with a
    DamageWarning and kept in damage, and the CRC is not checked.
    """

    def __init__(self, source, *, check_crc=True, salvage=False, fix_sizes=False):
        if _is_path(source):
            self.name = os.fsdecode(os.fspath(source))
            try:
                self._core = _core.Decoder.open_file(self.name)
            except VoError as e:
                raise file_error(e, self.name, "file") from None
        else:
            _check_file_object(source, "read")
            self.name = _display_name(source)
            self._core = _core.Decoder.open_stream(source, _can_seek(source), self.name)
        self._core.set_fix_sizes(bool(fix_sizes))
        i = self._core.info()
        self.channels = i["channels"]
        self.samplerate = i["sample_rate"]
        self.bits_per_sample = i["bits_per_sample"]
        layout = self._core.layout()
        #: the bits a sample takes in the WAV data (8, 16, 24 or 32), the
        #: bits of it that carry the signal, and the speaker positions of an
        #: extensible header (0 when it names none)
        self.container_bits = layout["bits_per_sample"]
        self.valid_bits = layout["valid_bits"]
        self.channel_mask = layout["channel_mask"]
        #: every sample, all channels counted
        self.samples = i["total_samples"]
        #: whole sample frames; a stereo file may end with half a frame,
        #: which only read_samples gives
        self.frames = self.samples // self.channels if self.channels > 0 else 0
        self.version = i["version"]
        self.has_seek_table = i["has_seek_table"]
        self.seekable = i["seekable"]
        self.crc = i["stored_crc"]
        self.tag = i["tag"]
        #: the damaged segments passed over so far (Damage)
        self.damage = []
        self._check_crc = check_crc
        self._crc_done = False
        self._salvage = bool(salvage)
        self._silence = 0  # samples of a skipped segment not yet given as silence

    # Context manager and closing.
    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self._core.close()

    @property
    def closed(self):
        return self._core.closed

    @property
    def duration(self):
        """Seconds of audio."""
        return self.frames / self.samplerate if self.samplerate > 0 else 0.0

    @property
    def format(self):
        return "VO"

    @property
    def subtype(self):
        """soundfile's name of the sample type: "PCM_U8", "PCM_16", "PCM_24"
        or "PCM_32" (24 valid bits in 32 are "PCM_32", as soundfile says)."""
        return _SUBTYPES.get(self.container_bits, ("PCM_16",))[0]

    @property
    def header(self):
        """The WAV header bytes that restoring writes (up to the first sample):
        as stored, or with fix_sizes=True, for a file streamed through a pipe
        or one cut short, with RIFF and data sizes that match the samples (as
        vo -fix-sizes)."""
        return self._core.wav_header()

    @property
    def format_chunks(self):
        """The stored WAV header from "fmt " up to the "data" chunk header."""
        return self._core.format_chunks()

    def trailer(self):
        """The bytes that follow the samples in the WAV file (and an ID3v1 tag
        appended to the .vo file). A stream that cannot seek gives them only
        once every sample has been read."""
        return self._core.trailer()

    def tag_field(self, key):
        """A tag field in full, where tag holds the fields cut to the ID3v1
        widths: key is "title", "artist", "album", "year", "track", "genre"
        (its name) or "comment"; "" when the file has no tag or the tag not
        the field. ID3v2 texts are UTF-8; ID3v1 bytes carry no character set
        and are read as UTF-8 when they are valid UTF-8, else as Latin-1."""
        raw = self._core.tag_field(key)
        if raw is None:
            raise ValueError(f"{key!r} is not a tag field")
        try:
            return raw.decode("utf-8")
        except UnicodeDecodeError:
            return raw.decode("latin-1")

    def _position(self):
        """The next sample a read gives, all channels counted."""
        return self._core.position() - self._silence

    def tell(self):
        """The frame the next read starts at."""
        return self._position() // max(self.channels, 1)

    def seek(self, frames, whence=SEEK_SET):
        """Moves to a frame, exactly; returns the new position. whence is
        SEEK_SET, SEEK_CUR or SEEK_END as for files. A stream that cannot seek
        moves forwards only."""
        base = {SEEK_SET: 0, SEEK_CUR: self.tell(), SEEK_END: self.frames}.get(whence)
        if base is None:
            raise ValueError(f"whence must be SEEK_SET, SEEK_CUR or SEEK_END, not {whence!r}")
        target = base + int(frames)
        if not 0 <= target <= self.frames:
            raise ValueError(f"{self.name}: frame {target} is outside 0 to {self.frames}")
        self._silence = 0
        try:
            self._core.seek(target * self.channels)
        except VoError as e:
            if not (self._salvage and e.status == Status.CORRUPT):
                raise self._named(e) from None
            # Damage on the way: the rest of its segment reads as silence.
            self._salvage_damage(e)
        return target

    def skip_damage(self):
        """After a read or seek raised VoError with Status.CORRUPT: gives up
        the damaged segment and goes on at the start of the next one (tell()
        moves there). Returns the Damage, which is also kept in damage."""
        return self._skip(None)[0]

    def _skip(self, error):
        """Skips the pending damage: (Damage, the samples from where it was
        met to where reading goes on, why it is damage as vo -salvage says)."""
        met = self._core.position()
        d = self._core.skip_damage()
        ch = max(self.channels, 1)
        text = self._named(error).message if error is not None else (
            f"{self.name}: damaged segment {d['segment']} ({d['cause']})")
        damage = Damage(d["segment"], d["start"] // ch, d["end"] // ch, (d["end"] - met) // ch,
                        bool(d["rest_lost"]), text)
        self.damage.append(damage)
        return damage, d["end"] - met, d["cause"]

    def _salvage_damage(self, error):
        """Salvage: skips the damage; the samples lost read as silence."""
        met = self._core.position() // max(self.channels, 1)
        damage, self._silence, cause = self._skip(error)
        where = (f"the stream from frame {damage.start} on" if damage.rest_lost
                 else f"segment {damage.segment} (frames {damage.start} to {damage.end})")
        warnings.warn(f"{self.name}: {where} is damaged ({cause}); frames {met} to {damage.end} "
                      f"read as silence", DamageWarning, stacklevel=4)

    def _named(self, error):
        """A libvo failure with the file's name in its message."""
        if self.name in error.message:
            return error
        named = VoError(f"{self.name}: {error.message}", error.status)
        named.__cause__ = error.__cause__
        return named

    def _read_into(self, flat):
        """Fills flat (int16, or int32 scaled to 32 bits) with samples from
        the position; the count
        given, less than len(flat) only at the end."""
        done, want = 0, len(flat)
        while done < want:
            if self._silence:
                n = min(self._silence, want - done)
                flat[done:done + n] = 0
                self._silence -= n
                done += n
                continue
            at = self._core.position()
            try:
                got = self._core.read_into(flat[done:], want - done)
            except VoError as e:
                if not (self._salvage and e.status == Status.CORRUPT):
                    raise self._named(e) from None
                done += self._core.position() - at
                self._salvage_damage(e)
                continue
            done += got
            if not got:
                break
        return done

    def read(self, frames=-1, dtype="int16", always_2d=False, fill_value=None, out=None):
        """Up to frames frames from the position (all that are left for -1),
        as soundfile's SoundFile.read gives them: shape (n, channels), or
        (n,) for mono unless always_2d; dtype int16 (the default here),
        int32, float32 or float64 (-1.0 to 1.0). n is 0 at the end. With
        fill_value the array has frames rows, those past the end filled with
        it. out, an array of one of those dtypes and the file's channels,
        receives the frames (as many as it has rows) and is returned, cut to
        the frames read unless fill_value is given."""
        ch = self.channels
        if ch < 1:
            raise ValueError(f"{self.name}: the stored WAV header gives {ch} channels")
        if self._position() % ch:
            raise ValueError(f"{self.name}: the position is inside a frame (after "
                             f"read_samples); seek to a frame first")
        frames = -1 if frames is None else int(frames)
        if out is None:
            dt = _read_dtype(dtype)
            frames = self._check_frames(frames, fill_value)
            out = np.empty((frames, ch) if always_2d or ch > 1 else (frames,), dtype=dt)
        else:
            _check_out(out, ch, self.name)
            if frames < 0 or frames > len(out):
                frames = len(out)
        n = min(frames, self.frames - self.tell())
        samples = np.empty(n * ch, dtype=np.int16 if out.dtype == np.int16 else np.int32)
        got = self._read_into(samples) // ch
        _scale_into(out[:got], samples[:got * ch].reshape(out[:got].shape))
        self._after_read()
        if len(out) > got:
            if fill_value is None:
                out = out[:got]
            else:
                out[got:] = fill_value
        return out

    def _check_frames(self, frames, fill_value):
        left = self.frames - self.tell()
        if frames < 0 or (frames > left and fill_value is None):
            frames = left
        return frames

    def read_samples(self, samples=-1):
        """Up to samples interleaved samples (all channels counted) as a flat
        int16 array, wherever the position stands."""
        left = self.samples - self._position()
        n = left if samples is None or samples < 0 else min(int(samples), left)
        out = np.empty(n, dtype=np.int16)
        got = self._read_into(out)
        self._after_read()
        return out[:got]

    def blocks(self, blocksize=None, overlap=0, frames=-1, dtype="int16", always_2d=False,
               fill_value=None, out=None):
        """Yields arrays of blocksize frames from the position, as soundfile's
        SoundFile.blocks does: each block repeats the last overlap frames of
        the one before, the last block is shorter (or filled up with
        fill_value), up to frames frames (-1: to the end). With out, that
        array is filled and yielded each time (blocksize then must be None). blocksize is 65536 when neither is given."""
        if out is None:
            blocksize = 65536 if blocksize is None else int(blocksize)
        else:
            if blocksize is not None:
                raise TypeError("Only one of {blocksize, out} may be specified")
            _check_out(out, self.channels, self.name)
            blocksize = len(out)
        overlap = int(overlap)
        if blocksize < 1:
            raise ValueError(f"blocksize must be at least 1, not {blocksize}")
        if not 0 <= overlap < blocksize:
            raise ValueError(f"overlap must be 0 to blocksize - 1 ({blocksize - 1}), "
                             f"not {overlap}")
        frames = self._check_frames(-1 if frames is None else int(frames), fill_value)
        copy_out = out is None
        if out is None:
            size = blocksize if fill_value is not None else min(blocksize, frames)
            ch = self.channels
            out = np.empty((size, ch) if always_2d or ch > 1 else (size,),
                           dtype=_read_dtype(dtype))
        memory = None
        while frames > 0:
            offset = 0
            if memory is not None:
                offset = len(memory)
                out[:offset] = memory
            toread = min(blocksize - offset, frames)
            self.read(toread, fill_value=fill_value, out=out[offset:])
            if overlap:
                if memory is None:
                    memory = np.copy(out[-overlap:])
                else:
                    memory[:] = out[-overlap:]
            if blocksize > frames + overlap and fill_value is None:
                block = out[:frames + overlap]
            else:
                block = out
            yield np.copy(block) if copy_out else block
            frames -= toread

    def check_crc(self):
        """Raises VoError (Status.CRC) when the samples read in order from the
        start do not match the stored CRC, (Status.STATE) when not every
        sample has been read in order."""
        self._core.check_crc()

    def _after_read(self):
        if (self._check_crc and not self._crc_done and not self.damage
                and self._position() == self.samples):
            self._crc_done = True
            try:
                self._core.check_crc()
            except VoError as e:
                if e.status != Status.STATE:  # not read in order: nothing to check
                    raise


def _check_out(out, channels, name):
    if not isinstance(out, np.ndarray) or out.dtype.name not in _READ_DTYPES:
        raise TypeError(f"out must be a NumPy array of int16, int32, float32 or float64, "
                        f"not {getattr(out, 'dtype', type(out).__name__)}")
    got = 1 if out.ndim == 1 else out.shape[1] if out.ndim == 2 else None
    if got != channels:
        raise ValueError(f"{name}: out has the shape {out.shape}; the file has {channels} "
                         f"channels")
    if not out.flags.writeable:
        raise ValueError("out must be writable")


class Encoder:
    """A .vo file being written, block by block.

    dest is a path or a binary file object. The stream is described either by
    samplerate and channels, or by header, the bytes of a WAV file before its
    first sample (which then fixes rate, channels and length, and is stored
    verbatim). The result is the file that vo writes for that WAV file.

    frames is the length in frames when known. Without it the samples are kept
    in a temporary file (in TMPDIR) until close, since the compressed file
    holds the length and seek table ahead of the coded samples; memory use
    stays the same either way.

    version is the format version written: None (the default) chooses as vo
    does, version 3 (read by every vo) for 16-bit mono and stereo and version
    4 for what version 3 cannot hold well (more than two channels, more than
    2 GiB of samples); 3 or 4 asks for that version, as vo -v3 and vo -v4
    (version 4 is smaller on near-mono, anti-phase, one-silent-channel and
    low-bit-free material; read by vo from this release on).

    As a context manager the file is finished on leaving the block, or
    abandoned if the block raised: a named output then never appears (an
    existing file stays as it was), and a file object that the output was
    appended to is cut back to where it ended. A non-seekable file object (a pipe) gets the output once complete.
    """

    def __init__(self, dest, samplerate=None, channels=None, *, frames=None, header=None,
                 seekable=True, threads=0, overwrite=False, version=None):
        if header is not None:
            if samplerate is not None or channels is not None or frames is not None:
                raise ValueError("give either header or samplerate/channels/frames, not both")
            header = bytes(header)
            if len(header) >= 36:
                channels = int.from_bytes(header[22:24], "little")
                samplerate = int.from_bytes(header[24:28], "little")
        else:
            for what, value in (("samplerate", samplerate), ("channels", channels)):
                if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
                    raise TypeError(f"{what} must be an integer, not {value!r}")
            if samplerate < 1:
                raise ValueError(f"samplerate must be positive, not {samplerate}")
            if not 1 <= channels <= 65535:
                raise ValueError(f"channels must be 1 to 65535, not {channels}")
            if frames is not None and (isinstance(frames, bool) or int(frames) < 0):
                raise ValueError(f"frames must be 0 or more, not {frames!r}")
        self.samplerate = samplerate
        self.channels = channels
        self.frames_written = 0
        self.output_size = None
        self.warning = ""
        if version is not None and (isinstance(version, bool) or
                                    not isinstance(version, (int, np.integer))):
            raise TypeError(f"version must be an integer or None, not {version!r}")
        # 0 lets the library choose, as vo does without -v3 or -v4.
        self._options = dict(seekable=bool(seekable), threads=int(threads),
                             overwrite=bool(overwrite),
                             version=0 if version is None else int(version))
        self._core = None
        self._sample_spool = None
        self._output_spool = None
        self._file = None
        self._file_start = None
        self._cut_back = False
        self._done = False

        if _is_path(dest):
            self.name = os.fsdecode(os.fspath(dest))
            self._path = self.name
        else:
            _check_file_object(dest, "write")
            self.name = _display_name(dest)
            self._path = None
            self._file = dest
            if _can_seek(dest):
                self._file_start = dest.tell()
                # Cut back on abandon only what this encoder added at the end;
                # bytes that were after the start already are not its own.
                self._cut_back = dest.seek(0, io.SEEK_END) == self._file_start
                dest.seek(self._file_start)
        if header is None and frames is None:
            self._probe_output()
            self._sample_spool = tempfile.TemporaryFile(prefix="voaudio-")
        else:
            if header is None:
                header = _core.make_wav_header(channels, samplerate, int(frames) * channels)
            self._open(header)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, tb):
        if kind is None:
            self.close()
        else:
            self.abandon()

    def __del__(self):
        if not getattr(self, "_done", True):
            self.abandon()

    def write(self, data):
        """Adds frames: an int16 array of shape (n, channels), or (n,) for mono."""
        if self._done:
            raise ValueError(f"{self.name}: I/O operation on a closed encoder")
        a = _as_samples(data, self.channels)
        if self._sample_spool is not None:
            if (self.frames_written + a.shape[0]) * self.channels > _MAX_SAMPLES:
                raise ValueError(f"{self.name}: more than {_MAX_SAMPLES} samples do not fit a "
                                 f".vo file (its WAV data size is a signed 32-bit field)")
            self._sample_spool.write(memoryview(a.reshape(-1)).cast("B"))
        else:
            self._core.write(a.reshape(-1))
        self.frames_written += a.shape[0]

    def close(self, trailer=b""):
        """Finishes the file; trailer is the WAV file's bytes after its samples
        (normally none). Returns the compressed size in bytes."""
        if self._done:
            return self.output_size
        try:
            if self._sample_spool is not None:
                self._encode_spool()
            self.output_size = self._core.finish(bytes(trailer))
            if self._output_spool is not None:
                self._output_spool.seek(0)
                while True:
                    chunk = self._output_spool.read(1 << 20)
                    if not chunk:
                        break
                    self._file.write(chunk)
                self._file.flush()
        except BaseException:
            self.abandon()
            raise
        self._done = True
        self._close_spools()
        return self.output_size

    def abandon(self):
        """Gives up the output: a named file never appears, a file object the
        output was appended to is cut back to where it ended."""
        if self._done:
            return
        self._done = True
        if self._core is not None:
            self._core.abandon()
        self._close_spools()
        if self._file is not None and self._cut_back and self._core is not None:
            try:
                self._file.seek(self._file_start)
                self._file.truncate()
            except Exception:
                pass

    def _open(self, header):
        self._core = _core.Encoder(**self._options)
        if self._path is not None:
            try:
                self._core.open_file(self._path, header)
            except VoError as e:
                raise file_error(e, self._path, "file") from None
        elif self._file_start is not None:
            self._core.open_stream(self._file, self.name, header)
        else:
            self._output_spool = tempfile.TemporaryFile(prefix="voaudio-")
            self._core.open_stream(self._output_spool, self.name, header)
        self.warning = self._core.warning()

    def _probe_output(self):
        # The samples come before the output is opened; an output that cannot
        # be made is refused now rather than after all of them.
        if self._path is not None and not self._options["overwrite"]:
            probe = _core.Encoder(**self._options)
            try:
                probe.open_file(self._path, _core.make_wav_header(self.channels,
                                                                  self.samplerate, 0))
            except VoError as e:
                raise file_error(e, self._path, "file") from None
            finally:
                probe.abandon()

    def _encode_spool(self):
        spool = self._sample_spool
        total = self.frames_written * self.channels
        self._open(_core.make_wav_header(self.channels, self.samplerate, total))
        spool.seek(0)
        block = np.empty(_SPOOL_BLOCK, dtype=np.int16)
        while True:
            got = spool.readinto(memoryview(block).cast("B"))
            if not got:
                break
            self._core.write(block[: got // 2])

    def _close_spools(self):
        for spool in (self._sample_spool, self._output_spool):
            if spool is not None:
                spool.close()
        self._sample_spool = self._output_spool = None


def _prepare_read(d, start, stop, frames):
    """The frames to read from d after moving to start, as soundfile counts
    them: start and stop may count from the end (negative) and are clipped to
    the file; only one of frames and stop may be given."""
    frames = -1 if frames is None else int(frames)
    if frames >= 0 and stop is not None:
        raise TypeError("Only one of {frames, stop} may be used")
    start, stop, _ = slice(int(start), None if stop is None else int(stop)).indices(d.frames)
    stop = max(stop, start)
    # Past the last whole frame of a file that ends with half a frame: that
    # half would be dropped without a word.
    past = stop == d.frames if frames < 0 else start + frames > d.frames
    if past and d.channels > 0 and d.samples % d.channels:
        raise ValueError(f"{d.name}: {d.samples} samples do not fill whole frames of "
                         f"{d.channels} channels; read them with Decoder.read_samples()")
    if frames < 0:
        frames = stop - start
    if start != d.tell():
        d.seek(start)
    return frames


def read(file, frames=-1, start=0, stop=None, dtype="int16", always_2d=False, fill_value=None,
         out=None, *, check_crc=True, salvage=False):
    """(data, samplerate), as soundfile.read gives them: data has the shape
    (frames, channels), or (frames,) for mono unless always_2d. dtype is
    int16 (the default here; soundfile's is float64), int32, float32 or
    float64, scaled as soundfile scales a 16-bit file (floats from -1.0 to
    1.0). frames, start and stop (in frames; negative ones count from the
    end) read a part, sample-exact, through the seek table. A whole-file read
    checks the CRC.

    salvage=True reads past damaged coded data: the frames lost read as
    silence and each damaged segment gives a DamageWarning with the file's
    name and the frames in question (the CRC is then not checked).
    """
    with Decoder(file, check_crc=check_crc, salvage=salvage) as d:
        frames = _prepare_read(d, start, stop, frames)
        data = d.read(frames, dtype, always_2d, fill_value, out)
    return data, d.samplerate


def blocks(file, blocksize=None, overlap=0, frames=-1, start=0, stop=None, dtype="int16",
           always_2d=False, fill_value=None, out=None, *, check_crc=True, salvage=False):
    """Yields the file's frames in blocks, as soundfile.blocks does: see
    Decoder.blocks and read."""
    with Decoder(file, check_crc=check_crc, salvage=salvage) as d:
        frames = _prepare_read(d, start, stop, frames)
        yield from d.blocks(blocksize, overlap, frames, dtype, always_2d, fill_value, out)


# Names under which a .vo file would pass for another kind of file.
_FOREIGN_SUFFIXES = (".wav", ".wave", ".rf64", ".w64", ".aif", ".aiff", ".aifc", ".flac", ".ogg",
                     ".mp3", ".m4a", ".caf")


def _as_pcm16(data):
    """data as int16 samples: int16 as it is, floats as soundfile stores them
    in a 16-bit file (x * 32768, the top half of the 32-bit value it rounds
    to, values from 1.0 on and below -1.0 clipped, with a warning)."""
    a = np.asarray(data)
    if a.dtype.kind != "f":
        return a
    if a.dtype.itemsize > 8:
        raise TypeError(f"samples must be int16, float32 or float64, not {a.dtype}")
    if np.isnan(a).any():
        raise ValueError("samples hold NaN, which no 16-bit sample stands for")
    wide = a.astype(np.float64) * 2147483648.0
    high = wide >= 2147483647.0
    low = wide < -2147483648.0
    clipped = int(np.count_nonzero(np.abs(a) > 1.0))
    if clipped:
        warnings.warn(f"{clipped} samples outside -1.0 to 1.0 clipped to the 16-bit range",
                      UserWarning, stacklevel=3)
    wide = np.rint(wide)
    wide[high] = 2147483647.0
    wide[low] = -2147483648.0
    return (wide.astype(np.int64) >> 16).astype(np.int16)


def write(file, data, samplerate, *, seekable=True, threads=0, overwrite=False, version=None):
    """Writes data, an array of shape (frames, channels) or (frames,) for
    mono, as a .vo file: the bytes vo writes for the WAV file of these
    samples (in the format version vo chooses, or 3 or 4 with version=3 or
    version=4, as vo -v3 and vo -v4; see Encoder). data is
    int16, or float32/float64 from -1.0 to 1.0, stored as
    soundfile stores floats in a 16-bit file (clipped, with a warning). A
    name with an audio suffix other than .vo (song.wav) is refused: the
    output is always a .vo file. An existing file is replaced only with
    overwrite=True. Returns the size in bytes."""
    if _is_path(file):
        suffix = os.path.splitext(os.fsdecode(os.fspath(file)))[1].lower()
        if suffix in _FOREIGN_SUFFIXES:
            raise ValueError(f"{os.fsdecode(os.fspath(file))}: write() makes .vo files, not "
                             f"{suffix} files; give the file a .vo name (vo restores a WAV "
                             f"file from it)")
        if suffix and suffix != ".vo":
            warnings.warn(f"{os.fsdecode(os.fspath(file))}: the file holds .vo data under "
                          f"a {suffix} name", UserWarning, stacklevel=2)
    a = _as_samples(_as_pcm16(data))
    with Encoder(file, samplerate, a.shape[1], frames=a.shape[0], seekable=seekable,
                 threads=threads, overwrite=overwrite, version=version) as e:
        e.write(a)
    return e.output_size
