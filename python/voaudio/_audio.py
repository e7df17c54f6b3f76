"""read, write, Decoder and Encoder: .vo files as int16 NumPy arrays.

Arrays have the shape (frames, channels): one row per sample frame, one
column per channel, as the WAV file interleaves them. libvo counts in samples
with all channels counted; this module counts in frames and converts.
"""
import io
import os
import tempfile

import numpy as np

from . import _core
from ._errors import Status, VoError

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


class Decoder:
    """A .vo stream opened for reading.

    source is a path or a binary file object. A file object that can seek
    (seekable() and tell()) allows seeking backwards and reading the trailer
    at any time; one that cannot (a pipe) is read forwards only. Offsets of a
    file object are counted from where it stands when it is handed over.

    Reading every sample in order from the start checks the stored CRC when
    the last sample is read; a mismatch raises VoError with Status.CRC
    (check_crc=False turns that off).
    """

    def __init__(self, source, *, check_crc=True):
        if _is_path(source):
            self.name = os.fsdecode(os.fspath(source))
            self._core = _core.Decoder.open_file(self.name)
        else:
            _check_file_object(source, "read")
            self.name = _display_name(source)
            self._core = _core.Decoder.open_stream(source, _can_seek(source), self.name)
        i = self._core.info()
        self.channels = i["channels"]
        self.samplerate = i["sample_rate"]
        self.bits_per_sample = i["bits_per_sample"]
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
        self._check_crc = check_crc
        self._crc_done = False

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
    def header(self):
        """The WAV header bytes that restoring writes (up to the first sample)."""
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

    def tell(self):
        """The frame the next read starts at."""
        return self._core.position() // max(self.channels, 1)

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
        self._core.seek(target * self.channels)
        return target

    def read(self, frames=-1):
        """Up to frames whole frames (all that are left for -1) as an int16
        array of shape (n, channels); n is 0 at the end."""
        ch = self.channels
        if ch < 1:
            raise ValueError(f"{self.name}: the stored WAV header gives {ch} channels")
        at = self._core.position()
        if at % ch:
            raise ValueError(f"{self.name}: the position is inside a frame (after "
                             f"read_samples); seek to a frame first")
        left = self.frames - at // ch
        n = left if frames is None or frames < 0 else min(int(frames), left)
        out = np.empty((n, ch), dtype=np.int16)
        got = self._core.read_into(out, n * ch)
        self._after_read()
        return out if got == n * ch else out[: got // ch]

    def read_samples(self, samples=-1):
        """Up to samples interleaved samples (all channels counted) as a flat
        int16 array, wherever the position stands."""
        left = self.samples - self._core.position()
        n = left if samples is None or samples < 0 else min(int(samples), left)
        out = np.empty(n, dtype=np.int16)
        got = self._core.read_into(out, n)
        self._after_read()
        return out[:got]

    def blocks(self, blocksize=65536, frames=-1):
        """Yields arrays of blocksize frames (the last one shorter) from the
        current position, up to frames frames (-1: to the end)."""
        if int(blocksize) < 1:
            raise ValueError(f"blocksize must be at least 1, not {blocksize}")
        left = None if frames is None or frames < 0 else int(frames)
        while left is None or left > 0:
            want = blocksize if left is None else min(blocksize, left)
            block = self.read(want)
            if len(block) == 0:
                return
            if left is not None:
                left -= len(block)
            yield block

    def check_crc(self):
        """Raises VoError (Status.CRC) when the samples read in order from the
        start do not match the stored CRC, (Status.STATE) when not every
        sample has been read in order."""
        self._core.check_crc()

    def _after_read(self):
        if self._check_crc and not self._crc_done and self._core.position() == self.samples:
            self._crc_done = True
            try:
                self._core.check_crc()
            except VoError as e:
                if e.status != Status.STATE:  # not read in order: nothing to check
                    raise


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

    version is the format version written: 3 (the default, read by every vo)
    or 4 (smaller on near-mono, anti-phase, one-silent-channel and
    low-bit-free material; read by vo from this release on).

    As a context manager the file is finished on leaving the block, or
    abandoned if the block raised: a named output then never appears (an
    existing file stays as it was), and a file object that the output was
    appended to is cut back to where it ended. A non-seekable file object (a pipe) gets the output once complete.
    """

    def __init__(self, dest, samplerate=None, channels=None, *, frames=None, header=None,
                 seekable=True, threads=0, overwrite=False, version=3):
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
        if isinstance(version, bool) or not isinstance(version, (int, np.integer)):
            raise TypeError(f"version must be an integer, not {version!r}")
        self._options = dict(seekable=bool(seekable), threads=int(threads),
                             overwrite=bool(overwrite), version=int(version))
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
            self._core.open_file(self._path, header)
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


def read(source, frames=-1, start=0, *, check_crc=True):
    """(data, samplerate): data is an int16 array of shape (frames, channels).

    frames and start (in frames) read a part, sample-exact, through the seek
    table; frames=-1 reads to the end. A whole file read checks the CRC.
    """
    with Decoder(source, check_crc=check_crc) as d:
        start = int(start)
        if not 0 <= start <= d.frames:
            raise ValueError(f"{d.name}: start frame {start} is outside 0 to {d.frames}")
        to_end = frames is None or frames < 0 or start + frames > d.frames
        if to_end and d.channels > 0 and d.samples % d.channels:
            raise ValueError(f"{d.name}: {d.samples} samples do not fill whole frames of "
                             f"{d.channels} channels; read them with Decoder.read_samples()")
        if start:
            d.seek(start)
        return d.read(frames), d.samplerate


def write(dest, data, samplerate, *, seekable=True, threads=0, overwrite=False, version=3):
    """Writes data (int16, shape (frames, channels) or (frames,) for mono) as
    a .vo file: the bytes vo writes for the WAV file of these samples (in
    format version 3, or 4 with version=4, as vo -v4). An existing file is
    replaced only with overwrite=True. Returns the size in bytes."""
    a = _as_samples(data)
    with Encoder(dest, samplerate, a.shape[1], frames=a.shape[0], seekable=seekable,
                 threads=threads, overwrite=overwrite, version=version) as e:
        e.write(a)
    return e.output_size
