"""info(): what a .vo file holds, read from its header, seek table and tags."""
import os

from ._audio import Decoder, _is_path

SAMPLES_PER_FRAME = 73728  # coded frame length, all channels counted
FRAMES_PER_SEGMENT = 16   # a seekable file restarts its coder this often


def _printable_id(b):
    return len(b) == 4 and all(32 <= c < 127 for c in b)


def _chunks(data, start=0):
    """The RIFF chunks laid out in data from start: [{"id", "size"}], the
    LIST/INFO texts met on the way, and how many bytes were left over."""
    chunks, texts = [], {}
    at = start
    while at + 8 <= len(data) and _printable_id(data[at:at + 4]):
        cid = data[at:at + 4].decode("ascii")
        size = int.from_bytes(data[at + 4:at + 8], "little")
        body = data[at + 8:at + 8 + size]
        chunks.append({"id": cid, "size": size})
        if cid == "LIST" and body[:4] == b"INFO":
            texts.update(_info_texts(body[4:]))
        at += 8 + size + (size & 1)
    return chunks, texts, max(len(data) - at, 0)


def _info_texts(body):
    texts, at = {}, 0
    while at + 8 <= len(body) and _printable_id(body[at:at + 4]):
        key = body[at:at + 4].decode("ascii")
        size = int.from_bytes(body[at + 4:at + 8], "little")
        text = body[at + 8:at + 8 + size].split(b"\0", 1)[0]
        texts[key] = text.decode("utf-8", errors="replace")
        at += 8 + size + (size & 1)
    return texts


def _source_size(source):
    if _is_path(source):
        return os.path.getsize(source)
    try:
        here = source.tell()
        end = source.seek(0, os.SEEK_END)
        source.seek(here)
        return end - here
    except Exception:
        return None


def info(source):
    """A dict of the file's properties: format version, channels,
    sample_rate, bits_per_sample, samples (all channels counted), frames,
    duration (seconds), seekable and segments, compressed_size, wav_size
    (the restored file) and ratio (compressed / WAV), crc (stored), the chunks
    of the stored WAV header and trailer (id and size), the LIST/INFO texts
    (INAM, IART, ...) and the ID3v1 tag (None when there is none).

    Only the header, seek table, trailer and tag are read. A file object must
    be able to seek."""
    size = _source_size(source)
    with Decoder(source) as d:
        header = d.header
        trailer = d.trailer()
        chunks = d.format_chunks
        name = d.name
        samples, channels, rate = d.samples, d.channels, d.samplerate
        frame_count = (samples - 1) // SAMPLES_PER_FRAME + 1 if samples > 0 else 0
        if frame_count == 0:
            segments = 0
        elif d.has_seek_table:
            segments = (frame_count - 1) // FRAMES_PER_SEGMENT + 1
        else:
            segments = 1
        result = {
            "file": name,
            "version": d.version,
            "channels": channels,
            "sample_rate": rate,
            "bits_per_sample": d.bits_per_sample,
            "samples": samples,
            "frames": d.frames,
            "duration": d.frames / rate if rate > 0 else 0.0,
            "seekable": bool(d.has_seek_table),
            "segments": segments,
            "compressed_size": size,
            "wav_size": len(header) + 2 * samples + len(trailer),
            "crc": d.crc,
            "tag": d.tag,
        }
    result["ratio"] = (size / result["wav_size"]
                       if size is not None and result["wav_size"] else None)
    header_chunks, texts, _ = _chunks(chunks)
    header_chunks.append({"id": "data", "size": 2 * samples})
    # The trailer may open with the odd last byte of the sample data and end
    # with an appended ID3v1 tag.
    body = trailer[:-128] if result["tag"] is not None and trailer[-128:-125] == b"TAG" else trailer
    trailer_chunks, more, extra = _chunks(body)
    if not trailer_chunks and body:
        trailer_chunks, more, extra = _chunks(body, 1)
        extra += 1 if trailer_chunks else 0
        if not trailer_chunks:
            extra = len(body)
    texts.update(more)
    result.update(header_chunks=header_chunks, trailer_chunks=trailer_chunks,
                  trailer_extra_bytes=extra, list_info=texts)
    return result
