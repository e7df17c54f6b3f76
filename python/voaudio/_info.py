"""info(): what a .vo file holds, as libvo's report gives it: the keys and
values of `vo -info -json`."""
import json
import os

from . import _core
from ._audio import _can_seek, _check_file_object, _display_name, _is_path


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

    Only the header, seek table, tag and the first MiB of the trailer are
    read. source is a path or a binary file object that can seek; it is left
    where it stood."""
    if _is_path(source):
        report = _core.Report.open_file(os.fsdecode(os.fspath(source)))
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
    return result
