"""info(): what a .vo file holds, read from its header, seek table, trailer
and tag, with the keys of `vo -info -json`."""
import os

from ._audio import Decoder, _is_path

SAMPLES_PER_FRAME = 73728  # coded frame length, all channels counted
FRAMES_PER_SEGMENT = 16   # a seekable file restarts its coder this often
_TRAILER_WINDOW = 1 << 20  # chunks are looked for in the trailer's first bytes


def _plausible_id(data, at):
    return at + 4 <= len(data) and all(0x20 <= c <= 0x7E for c in data[at:at + 4])


def _info_list(body, texts):
    """The text entries of a LIST chunk of type INFO (its body)."""
    if body[:4] != b"INFO":
        return
    at = 4
    while at + 8 <= len(body) and _plausible_id(body, at):
        size = int.from_bytes(body[at + 4:at + 8], "little")
        if size > len(body) - at - 8:
            break
        text = body[at + 8:at + 8 + size].rstrip(b"\0 ")
        texts[body[at:at + 4].decode("ascii")] = text.decode("utf-8", errors="replace")
        at += 8 + size + (size & 1)


def _walk_chunks(data, at, chunks, texts):
    """Lists the chunks laid out in data from at while they look like chunks;
    True when the walk ends on a data chunk header with nothing after it (a
    streamed WAV file's header)."""
    while at + 8 <= len(data) and _plausible_id(data, at):
        cid = data[at:at + 4].decode("ascii")
        size = int.from_bytes(data[at + 4:at + 8], "little")
        if cid == "data" and at + 8 == len(data):
            return True
        chunks.append({"id": cid, "size": size})
        if cid == "LIST" and size <= len(data) - at - 8:
            _info_list(data[at + 8:at + 8 + size], texts)
        at += 8 + size + (size & 1)
    return False


_STREAMED_SIZES = (0xFFFFFFFF, 0, 0x7FFFF000)


def _source_sizes(format_chunks, kept, samples, trailer_bytes):
    """(streamed, missing bytes) from the data chunk header kept at the end of
    the stored header: placeholder sizes of a pipe writer, or a claim larger
    than the samples and the odd byte after them (a file cut short)."""
    if not kept:
        return False, 0
    field = int.from_bytes(format_chunks[-4:], "little")
    if field in _STREAMED_SIZES:
        return True, 0
    held = 2 * samples + (1 if trailer_bytes else 0)
    return False, max(field - held, 0)


def _id3v2_tags(source):
    """(bytes, major version of the first) of the ID3v2 tags in front of a
    compressed file; (0, None) when there are none."""
    here = None
    if _is_path(source):
        f = open(source, "rb")
    else:
        f, here = source, source.tell()
    try:
        total, version = 0, None
        while True:
            f.seek((here or 0) + total)
            h = f.read(10)
            if (len(h) < 10 or h[:3] != b"ID3" or not 2 <= h[3] <= 4 or h[4] == 0xFF
                    or any(c & 0x80 for c in h[6:10])):
                return total, version
            size = 10 + (h[6] << 21 | h[7] << 14 | h[8] << 7 | h[9])
            size += 10 if h[3] == 4 and h[5] & 0x10 else 0  # a footer
            version = h[3] if version is None else version
            total += size
    finally:
        if here is None:
            f.close()
        else:
            f.seek(here)


def _source_size(source):
    if _is_path(source):
        return os.path.getsize(source)
    try:
        here = source.tell()
        end = source.seek(0, os.SEEK_END)
        source.seek(here)
    except (OSError, AttributeError, ValueError) as e:
        name = getattr(source, "name", "stream")
        raise ValueError(f"{name}: info needs a file object that can seek ({e})") from e
    return end - here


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
    frames,
    the whole sample frames that read() gives.

    Only the header, seek table, trailer and tag are read. source is a path or
    a binary file object that can seek; it is left where it stood."""
    size = _source_size(source)
    if _is_path(source):
        return _info(source, size)
    here = source.tell()
    try:
        return _info(source, size)
    finally:
        source.seek(here)


def _info(source, size):
    id3v2_bytes, id3v2_version = _id3v2_tags(source)
    with Decoder(source) as d:
        format_chunks = d.format_chunks
        trailer = d.trailer()
        samples, channels, rate = d.samples, d.channels, d.samplerate
        frame_count = (samples - 1) // SAMPLES_PER_FRAME + 1 if samples > 0 else 0
        segments = 0
        if frame_count:
            segments = (frame_count - 1) // FRAMES_PER_SEGMENT + 1 if d.has_seek_table else 1
        header_chunks, trailer_chunks, texts = [], [], {}
        kept = _walk_chunks(format_chunks, 0, header_chunks, texts)
        body = trailer
        if d.tag is not None and trailer[-128:-125] == b"TAG":
            body = trailer[:-128]  # the ID3v1 tag is no chunk
        window = body[:_TRAILER_WINDOW]
        # The odd byte of an odd-sized data chunk comes first.
        start = 1 if not _plausible_id(window, 0) and _plausible_id(window, 1) else 0
        _walk_chunks(window, start, trailer_chunks, texts)
        wav_size = 12 + len(format_chunks) + (0 if kept else 8) + 2 * samples + len(trailer)
        streamed, missing = _source_sizes(format_chunks, kept, samples, len(body))
        duration = samples / channels / rate if channels > 0 and rate > 0 else 0.0
        tag = None
        if d.tag is not None:
            # An ID3v1 tag at the end is what libvo reports when there is one.
            ends_with_v1 = len(trailer) >= 128 and trailer[-128:-125] == b"TAG"
            tag = {"kind": "ID3v1" if ends_with_v1 or id3v2_version is None
                   else f"ID3v2.{id3v2_version}"}
            for key in ("title", "artist", "album", "year", "track", "genre", "comment"):
                value = d.tag_field(key)
                if value:
                    tag[key] = value
        result = {
            "file": d.name,
            "format": "vo",
            "version": d.version,
            "channels": channels,
            "sample_rate": rate,
            "bits_per_sample": d.bits_per_sample,
            "samples": samples,
            "duration": float(f"{duration:.3f}"),
            "seekable": bool(d.has_seek_table),
            "segments": segments,
            "compressed_size": size,
            "wav_size": wav_size,
            "ratio": float(f"{100.0 * size / wav_size:.1f}") if wav_size else 0.0,
            "crc": f"0x{d.crc:08X}",
            "streamed_wav": streamed,
            "cut_source": missing > 0,
            "trailer_size": len(trailer),
            "header_chunks": header_chunks,
            "trailer_chunks": trailer_chunks,
            "info": texts,
            "tag": tag,
            "frames": d.frames,
        }
    # Keys in the order vo prints them.
    if streamed or missing:
        order = list(result)
        extra = {"sizes": "streamed sizes (restore with -fix-sizes for sizes that match the audio)"}
        if missing:
            extra = {"missing_bytes": missing}
        at = order.index("streamed_wav" if streamed else "cut_source") + 1
        result = {**{k: result[k] for k in order[:at]}, **extra,
                  **{k: result[k] for k in order[at:]}}
    if id3v2_bytes:
        result["id3v2_bytes"] = id3v2_bytes
    return result
