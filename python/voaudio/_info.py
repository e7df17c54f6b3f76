"""info(): what a .vo file holds, as libvo's report gives it: the keys and
values of `vo -info -json`."""
import json
import os

from . import _core
from ._audio import _SUBTYPES, _can_seek, _check_file_object, _display_name, _is_path
from ._errors import VoError, file_error


def info(source):
    """A dict with the fields `vo -info -json` prints: file, format, version,
    channels, sample_rate, bits_per_sample, samples (all channels counted),
    duration (seconds), seekable, segments, compressed_size, wav_size (the
    restored file), ratio (percent), crc ("0x" and 8 hex digits),
    streamed_wav, sizes (for streamed sizes), cut_source, missing_bytes (for a
    source cut short), trailer_size, header_chunks and trailer_chunks (lists of
    {"id", "size"}), info (the LIST/INFO texts: INAM, IART, ...) and tag
    (None, or {"kind": "ID3v1"} or "ID3v2.3" and so on, with its non-empty
    text fields in full), id3v2_bytes when ID3v2 tags precede the file. Also
    frames, the whole sample frames that read() gives.

    The dict is an Info, which also has soundfile's attribute names
    (samplerate, channels, frames, duration, format, subtype, ...) and gives
    every key as an attribute.

    Only the header, seek table, tag and the first MiB of the trailer are
    read. source is a path or a binary file object that can seek; it is left
    where it stood."""
    if _is_path(source):
        name = os.fsdecode(os.fspath(source))
        try:
            report = _core.Report.open_file(name)
        except VoError as e:
            raise file_error(e, name, "file") from None
    else:
        _check_file_object(source, "read")
        if not _can_seek(source):
            raise ValueError(f"{_display_name(source)}: info needs a file object that can seek")
        here = source.tell()
        try:
            report = _core.Report.open_stream(source, _display_name(source))
        finally:
            source.seek(here)
    try:
        result = json.loads(report.json())
    finally:
        report.close()
    channels = result["channels"]
    result["frames"] = result["samples"] // channels if channels > 0 else 0
    return Info(result)


class Info(dict):
    """What info() gives: the dict of `vo -info -json`'s fields, with
    soundfile's attribute names on top (as soundfile.info gives them for a
    16-bit file) and every key as an attribute too (info.bits_per_sample)."""

    __slots__ = ()

    def __getattr__(self, key):
        try:
            return self[key]
        except KeyError:
            raise AttributeError(f"'Info' has no attribute {key!r}") from None

    @property
    def name(self):
        return self["file"]

    @property
    def samplerate(self):
        return self["sample_rate"]

    @property
    def duration(self):
        """Seconds of audio, not rounded (the "duration" key has 3 decimals)."""
        rate = self["sample_rate"]
        return self["frames"] / rate if rate > 0 else 0.0

    @property
    def format(self):
        """The container, in soundfile's upper-case style ("format" key: "vo")."""
        return "VO"

    @property
    def format_info(self):
        return f"vo lossless audio, version {self['version']}"

    @property
    def subtype(self):
        """soundfile's name of the sample type by the bytes a sample takes:
        "PCM_U8", "PCM_16", "PCM_24" or "PCM_32"."""
        return _subtype(self["bits_per_sample"])[0]

    @property
    def subtype_info(self):
        return _subtype(self["bits_per_sample"])[1]

    @property
    def endian(self):
        return "FILE"

    @property
    def sections(self):
        return 1

    @property
    def extra_info(self):
        return ""


def _subtype(bits):
    """The subtype of samples of bits bits in whole bytes (20-bit samples take
    three)."""
    return _SUBTYPES.get((bits + 7) // 8 * 8, _SUBTYPES[16])
