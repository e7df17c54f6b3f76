"""Compress or restore a directory tree into a parallel tree on a Dask cluster.

    voaudio-tree compress masters/ archive/ --workers 8
    voaudio-tree restore archive/ restored/ --scheduler tcp://head:8786

One task per file: each WAV file under the source tree becomes a .vo file at
the same place under the destination tree (or each .vo file a WAV file). A new
output is checked before it is put in place, as vo -verify does: the
compressed file is decoded and compared with its WAV file byte for byte (a
restored WAV file is read back and its samples checked against the stored
CRC). An output appears only complete and checked, under its final name.

A run can be interrupted and started again: an output that is already there
and checks out against its source is skipped (quickly, when the manifest of
the earlier run vouches for it unchanged). An output that is there but does not
match its source is left alone and reported, unless --overwrite is given.

The manifest (JSON Lines, one object per file; beside the destination tree,
never inside it) records the file, sizes, ratio (percent), CRC (as vo -info
shows it), status ("ok", "skipped" or "failed"), seconds, the error and the
worker. It grows a line per file as the run goes and is rewritten with the
latest line per file when the run ends. A file that fails is recorded and the
run goes on; every error names the source file. Two sources whose outputs
would be the same file are both refused, and nothing is written through a
link that leads out of the destination.

Any distributed.Client will do: a LocalCluster (--workers N) or a cluster of
`dask scheduler` and `dask worker` processes on machines that share the file
system (--scheduler ADDRESS); the workers need this package installed.
"""
import argparse
import json
import os
import sys
import threading
import time
import uuid
import warnings
import zlib

import numpy as np

from . import _core
from ._errors import Status, VoError, vo_advice

COMPRESS, RESTORE = "compress", "restore"
_SUFFIX = {COMPRESS: (".wav", ".vo"), RESTORE: (".vo", ".wav")}
_BLOCK = 1 << 20  # samples per read and per coding call
_TEMP_MARK = ".voaudio-"


# --------------------------------------------------------------------------
# WAV files


def _read_exact(f, n):
    data = f.read(n)
    return data if data is not None else b""


def _wav_layout(f, name):
    """(layout, header bytes) of the WAV file open as f, as libvo reads it
    (vo_report_wav_split); f is left where it stood."""
    here = f.tell()
    report = _core.Report.open_stream(f, name, True)
    try:
        return report.wav_split(), report.wav_header()
    finally:
        report.close()
        f.seek(here)


def split_wav(f, name):
    """Reads a WAV file's header from f, as vo reads it: (header bytes up to
    the first sample, sample count, streamed size). The streamed size is
    None, or for a streamed WAV file (a placeholder in its data size field)
    the bytes from the first sample to the end. f is left at the first
    sample."""
    here = f.tell()
    layout, header = _wav_layout(f, name)
    # vo compresses a file cut short as it is; the library's encoder takes
    # the sample count from the header, so the tree refuses it as before.
    if not layout["streamed"] and layout["data_size_field"] > layout["data_size"]:
        raise VoError("Error - unexpected end of file reading wav.", Status.FORMAT)
    f.seek(here + layout["data_offset"])
    streamed = layout["data_size"] if layout["streamed"] else None
    return header, layout["total_samples"], streamed


def _read_samples(f, count):
    data = _read_exact(f, 2 * count)
    if len(data) != 2 * count:
        raise VoError("Error - unexpected end of file reading wav.", Status.FORMAT)
    return np.frombuffer(data, dtype="<i2").astype(np.int16, copy=False)


def _le_bytes(samples):
    """int16 samples as the little-endian bytes of a WAV file."""
    return samples.astype("<i2", copy=False).tobytes()


def _stored_crc(crc32):
    # The file format keeps the CRC register without the final inversion.
    return crc32 ^ 0xFFFFFFFF


# --------------------------------------------------------------------------
# One file


class _Mismatch(Exception):
    pass


class _Comparison:
    """A file read back in pieces and compared with expected bytes."""

    def __init__(self, f, wav_name, vo_name):
        self.f, self.wav_name, self.vo_name, self.offset = f, wav_name, vo_name, 0

    def expect(self, data, what):
        got = _read_exact(self.f, len(data))
        if got != data:
            self.fail(what)
        self.offset += len(data)

    def fail(self, what):
        raise _Mismatch(f"Error - verification failed: {self.vo_name} does not decode to "
                        f"{self.wav_name} (the {what} differ near byte {self.offset}); "
                        f"no output written.")


def _check_compressed(vo_path, wav_path, vo_name, wav_name):
    """Decodes vo_path and compares everything it gives back with the WAV
    file; raises _Mismatch or VoError."""
    d = _core.Decoder.open_file(vo_path)
    try:
        header = d.wav_header()
        total = d.info()["total_samples"]
        with open(wav_path, "rb") as f:
            cmp = _Comparison(f, wav_name, vo_name)
            try:
                layout, wav_header = _wav_layout(f, wav_name)
            except VoError:
                cmp.fail("WAV header")
            # The WAV file may hold one more data byte than whole samples,
            # kept as the first byte after them: its size field may differ.
            if wav_header[:-4] != header[:-4] or layout["total_samples"] != total:
                cmp.fail("WAV header")
            f.seek(layout["data_offset"])
            cmp.offset = layout["data_offset"]
            block = np.empty(_BLOCK, dtype=np.int16)
            left = total
            while left:
                got = d.read_into(block, min(left, _BLOCK))
                if got == 0:
                    raise VoError(f"Error - {vo_name} ends before its last sample.",
                                  Status.CORRUPT)
                cmp.expect(_le_bytes(block[:got]), "samples")
                left -= got
            try:
                d.check_crc()
            except VoError as e:
                if e.status == Status.CRC:
                    raise _Mismatch(f"Error - verification failed: {vo_name} has a wrong CRC; "
                                    f"no output written.")
                raise
            cmp.expect(d.trailer(), "bytes after the samples")
            if _read_exact(f, 1):
                cmp.fail("end of the file")
        return d.info()["stored_crc"]
    finally:
        d.close()


def _check_restored(wav_path, vo_path, wav_name, vo_name, fix_sizes=False):
    """Reads a restored WAV file back: header and trailer as the compressed
    file holds them, the samples against its stored CRC. Needs no decoding."""
    d = _core.Decoder.open_file(vo_path)
    try:
        d.set_fix_sizes(fix_sizes)
        header, trailer = d.wav_header(), d.trailer()
        i = d.info()
        # The CRC runs over the samples as the WAV file holds them: one to
        # four bytes each.
        sample_bytes = d.layout()["bits_per_sample"] // 8
    finally:
        d.close()
    with open(wav_path, "rb") as f:
        cmp = _Comparison(f, wav_name, vo_name)
        cmp.expect(header, "WAV header")
        crc, left = 0, sample_bytes * i["total_samples"]
        while left:
            data = _read_exact(f, min(left, 2 * _BLOCK))
            if not data:
                cmp.fail("samples")
            crc = zlib.crc32(data, crc)
            left -= len(data)
            cmp.offset += len(data)
        if _stored_crc(crc) != i["stored_crc"]:
            raise _Mismatch(f"Error - verification failed: {wav_name} does not match the CRC "
                            f"stored in {vo_name}; no output written.")
        cmp.expect(trailer, "bytes after the samples")
        if _read_exact(f, 1):
            cmp.fail("end of the file")
    return i["stored_crc"]


def _compress(src, tmp, threads, seekable):
    with open(src, "rb") as f:
        header, total, streamed = split_wav(f, src)
        e = _core.Encoder(seekable, threads, False)
        try:
            if streamed is not None:
                e.set_streamed_size(streamed)
            e.open_file(tmp, header)
            left = total
            while left:
                n = min(left, _BLOCK)
                e.write(_read_samples(f, n))
                left -= n
            return e.finish(f.read())
        finally:
            e.abandon()


def _container_bytes(samples, bits):
    """Samples read as int32 (each container value shifted to the top of 32
    bits) as the WAV data chunk holds them: bits / 8 bytes each,
    little-endian, 8-bit ones unsigned."""
    values = samples >> (32 - bits)
    if bits == 8:
        return (values + 128).astype(np.uint8).tobytes()
    if bits == 24:
        return values.astype("<i4").view(np.uint8).reshape(-1, 4)[:, :3].tobytes()
    return values.astype("<i4").tobytes()


def _restore(src, tmp, fix_sizes=False):
    d = _core.Decoder.open_file(src)
    try:
        d.set_fix_sizes(fix_sizes)
        bits = d.layout()["bits_per_sample"]
        with open(tmp, "xb") as out:
            out.write(d.wav_header())
            block = np.empty(_BLOCK, dtype=np.int16 if bits == 16 else np.int32)
            while True:
                got = d.read_into(block, _BLOCK)
                if not got:
                    break
                out.write(_le_bytes(block[:got]) if bits == 16 else
                          _container_bytes(block[:got], bits))
            d.check_crc()
            out.write(d.trailer())
        return d.info()["stored_crc"]
    finally:
        d.close()


def _remove_stale_temps(dst, before):
    """Removes the temporaries of dst that an earlier run left: those last
    written before the time before (seconds since the epoch). A younger one
    belongs to a task that is running now."""
    folder, base = os.path.split(dst)
    prefix = "." + base + _TEMP_MARK
    try:
        names = os.listdir(folder or ".")
    except OSError:
        return
    for name in names:
        if name.startswith(prefix) and name.endswith(".tmp"):
            path = os.path.join(folder, name)
            try:
                if os.lstat(path).st_mtime < before:
                    os.remove(path)
            except OSError:
                pass


def _leads_out(dst, root):
    """The folder on the way from root to dst's folder that is a link
    leading out of root, or None."""
    top = os.path.realpath(root)
    at = root
    for part in os.path.relpath(os.path.dirname(dst), root).split(os.sep):
        if part in ("", "."):
            continue
        at = os.path.join(at, part)
        if os.path.islink(at):
            target = os.path.realpath(at)
            if os.path.commonpath([top, target]) != top:
                return at
    return None


def _named_error(e, src, tmp):
    """An error's text with the source named, never a temporary; damage
    is saved with vo -salvage, as this tool has no such option."""
    text = vo_advice(str(e))
    if tmp is not None:
        text = text.replace(tmp, src).replace(os.path.basename(tmp), src)
    return text if src in text else f"{src}: {text}"


def _stat(path):
    s = os.stat(path)
    return s.st_size, s.st_mtime_ns


def process_file(direction, src, dst, rel, *, verify=True, threads=1, seekable=True,
                 overwrite=False, previous=None, root=None, run_start=None, fix_sizes=False):
    """Compresses or restores one file; never raises. Returns its manifest
    row. previous is the file's row from an earlier run's manifest, if any.
    root is the destination tree: dst is not written when a linked folder
    on the way leads out of it. Temporaries of dst older than run_start
    (seconds since the epoch; default now) are removed.
    fix_sizes (restoring): a file streamed through a pipe or cut short gets
    RIFF and data sizes that match its samples, as vo -fix-sizes.
    """
    start = time.perf_counter()
    run_start = time.time() if run_start is None else run_start
    row = {"file": rel, "direction": direction, "source_size": None, "output_size": None,
           "ratio": None, "crc": None, "status": "failed", "verified": False, "seconds": None,
           "error": None}
    tmp = None
    try:
        import distributed
        row["worker"] = distributed.get_worker().address
    except (ImportError, ValueError):
        row["worker"] = None
    try:
        src_size, src_mtime = _stat(src)
        row.update(source_size=src_size, source_mtime_ns=src_mtime)
        link = _leads_out(dst, root) if root is not None else None
        if link is not None:
            raise _Mismatch(f"{src}: not written: {link} is a link that leads out of the "
                            f"destination {root}")
        os.makedirs(os.path.dirname(dst) or ".", exist_ok=True)
        _remove_stale_temps(dst, run_start)
        if direction == COMPRESS:
            check = _check_compressed
        else:
            def check(wav_path, vo_path, wav_name, vo_name):
                return _check_restored(wav_path, vo_path, wav_name, vo_name, fix_sizes)
        if os.path.lexists(dst):
            out_size, out_mtime = _stat(dst)
            vouched = (previous is not None and previous.get("status") in ("ok", "skipped")
                       and previous.get("verified")
                       and previous.get("source_size") == src_size
                       and previous.get("source_mtime_ns") == src_mtime
                       and previous.get("output_size") == out_size
                       and previous.get("output_mtime_ns") == out_mtime)
            if vouched:
                row.update(status="skipped", verified=True, crc=previous.get("crc"))
            else:
                # A .vo output that does not decode does not match; a source
                # that does not decode is reported as it is.
                mismatch = (_Mismatch, VoError) if direction == COMPRESS else _Mismatch
                try:
                    crc = check(dst, src, dst, src)
                    row.update(status="skipped", verified=True, crc=crc)
                except mismatch as e:
                    if not overwrite:
                        raise _Mismatch(f"{dst} exists and does not match {src} ({e}); "
                                        f"remove it or run with --overwrite")
            if row["status"] == "skipped":
                row.update(output_size=out_size, output_mtime_ns=out_mtime)
                return row
        folder, base = os.path.split(dst)
        tmp = os.path.join(folder, "." + base + _TEMP_MARK + uuid.uuid4().hex[:12] + ".tmp")
        if direction == COMPRESS:
            _compress(src, tmp, threads, seekable)
            crc = check(tmp, src, dst, src) if verify else None
        else:
            crc = _restore(src, tmp, fix_sizes)
            if verify:
                check(tmp, src, dst, src)
        if crc is None:
            d = _core.Decoder.open_file(tmp)
            crc = d.info()["stored_crc"]
            d.close()
        os.replace(tmp, dst)
        tmp = None
        out_size, out_mtime = _stat(dst)
        row.update(status="ok", verified=bool(verify), crc=crc, output_size=out_size,
                   output_mtime_ns=out_mtime)
    except (_Mismatch, VoError, OSError, ValueError) as e:
        row["error"] = _named_error(e, src, tmp)
    except Exception as e:  # a fault of this code: still only this file's
        row["error"] = _named_error(f"{type(e).__name__}: {e}", src, tmp)
    finally:
        if tmp is not None and os.path.lexists(tmp):
            try:
                os.remove(tmp)
            except OSError:
                pass
        row["seconds"] = round(time.perf_counter() - start, 4)
        if row["source_size"] and row["output_size"] is not None:
            wav, vo = ((row["source_size"], row["output_size"]) if direction == COMPRESS
                       else (row["output_size"], row["source_size"]))
            # As vo -info gives it: the compressed size in percent of the WAV file.
            row["ratio"] = round(100.0 * vo / wav, 3) if wav else None
        if isinstance(row["crc"], int):
            row["crc"] = f"0x{row['crc']:08X}"
    return row


# --------------------------------------------------------------------------
# The tree


def find_files(direction, src_root, dst_root):
    """(source, output, relative name) for every input file under src_root,
    in name order. A destination inside the source tree is not searched."""
    src_root = os.path.abspath(src_root)
    dst_root = os.path.abspath(dst_root)
    take, give = _SUFFIX[direction]
    found = []
    for folder, dirs, files in os.walk(src_root):
        dirs[:] = sorted(d for d in dirs if os.path.join(folder, d) != dst_root)
        for name in sorted(files):
            stem, ext = os.path.splitext(name)
            if ext.lower() != take or name.startswith(".") and _TEMP_MARK in name:
                continue
            src = os.path.join(folder, name)
            rel = os.path.relpath(src, src_root)
            dst = os.path.join(dst_root, os.path.relpath(folder, src_root), stem + give)
            found.append((src, os.path.normpath(dst), rel))
    return found


def read_manifest(path):
    """The latest row per file of a manifest; {} when there is none. A line
    that is not a JSON object with a file name (a run cut off mid-line,
    bytes that are not UTF-8, an edit by hand) is passed over with a
    warning: the files it was about are checked again."""
    rows = {}
    try:
        f = open(path, "rb")
    except FileNotFoundError:
        return rows
    with f:
        for number, raw in enumerate(f, 1):
            try:
                row = json.loads(raw.decode("utf-8"))
            except ValueError as e:  # UnicodeDecodeError too
                if raw.endswith(b"\n"):  # a last line cut off is what a stop leaves
                    _bad_line(path, number, f"not JSON ({e})")
                continue
            if not isinstance(row, dict) or not isinstance(row.get("file"), str):
                _bad_line(path, number, "not an object with a file name")
                continue
            rows[row["file"]] = row
    return rows


def _bad_line(path, number, reason):
    warnings.warn(f"{path}: line {number} passed over: {reason}", ManifestWarning, stacklevel=3)


class ManifestWarning(UserWarning):
    """A line of a manifest that could not be used."""


def _write_manifest(path, rows):
    tmp = f"{path}{_TEMP_MARK}{uuid.uuid4().hex[:12]}.tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        for row in rows:
            f.write(json.dumps(row, sort_keys=True) + "\n")
    os.replace(tmp, path)


def default_manifest(dst_root):
    """Where a run's manifest goes unless told: beside the destination tree
    (archive/ has archive.voaudio-manifest.jsonl), never inside it."""
    return os.path.abspath(dst_root).rstrip(os.sep) + ".voaudio-manifest.jsonl"


def _inside(path, root):
    path, root = os.path.realpath(path), os.path.realpath(root)
    return os.path.commonpath([path, root]) == root


def _case_blind(folder, cache):
    """Whether names in folder's file system are compared without case: a
    cased part of the path, looked up with its case swapped, finds the same
    folder. Nothing is written to find out."""
    if folder in cache:
        return cache[folder]
    blind = os.path.normcase("A") == "a"
    at = folder
    while True:
        parent, name = os.path.split(at)
        if not name or parent == at:
            break
        if name.swapcase() != name:
            other = os.path.join(parent, name.swapcase())
            try:
                blind = os.path.samefile(at, other)
            except OSError:
                blind = False
            break
        at = parent
    cache[folder] = blind
    return blind


def _same_file_key(path, cache):
    """path as the file system tells files apart: through links, and
    without case where its folder compares names so."""
    head, rest = path, []
    while not os.path.lexists(head):
        head, tail = os.path.split(head)
        rest.append(tail)
    real = os.path.realpath(head)
    key = os.path.join(real, *reversed(rest))
    folder = real if os.path.isdir(real) else os.path.dirname(real)
    return key.casefold() if _case_blind(folder, cache) else key


def plan_tree(direction, src_root, dst_root):
    """(source, output, relative name, error) for every input file under
    src_root. error is None, or why the file must not be processed: its
    output would be the same file as another source's (both are refused),
    or a linked folder on the way leads out of the destination."""
    files = find_files(direction, src_root, dst_root)
    cache, by_output = {}, {}
    for src, dst, rel in files:
        by_output.setdefault(_same_file_key(dst, cache), []).append(src)
    plan = []
    for src, dst, rel in files:
        error = None
        same = by_output[_same_file_key(dst, cache)]
        if len(same) > 1:
            others = " and ".join(other for other in same if other != src)
            error = (f"Error - {src} and {others} would both be written to {dst}; "
                     f"neither is written.")
        else:
            link = _leads_out(dst, dst_root)
            if link is not None:
                error = (f"{src}: not written: {link} is a link that leads out of the "
                         f"destination {os.path.abspath(dst_root)}")
        plan.append((src, dst, rel, error))
    return plan


def process_tree(client, direction, src_root, dst_root, *, manifest=None, verify=True,
                 threads=1, seekable=True, overwrite=False, progress=True, fix_sizes=False):
    """Runs one task per file on client (any distributed.Client) and returns
    the manifest rows in file order. manifest (default: beside dst_root, see
    default_manifest; never inside it) gets a line per finished file as they
    come in. Files whose outputs would be the same file, or lie through a
    link out of dst_root, are failed rows and not touched."""
    import distributed

    if direction not in _SUFFIX:
        raise ValueError(f"direction must be {COMPRESS!r} or {RESTORE!r}, not {direction!r}")
    if not os.path.isdir(src_root):
        raise FileNotFoundError(f"{src_root}: no such directory")
    manifest = manifest or default_manifest(dst_root)
    if _inside(manifest, dst_root):
        raise ValueError(f"the manifest {manifest} would be inside the destination tree "
                         f"{dst_root}; put it beside it")
    os.makedirs(dst_root, exist_ok=True)
    run_start = time.time()
    previous = read_manifest(manifest)
    plan = plan_tree(direction, src_root, dst_root)
    root = os.path.abspath(dst_root)
    rows = {}
    for src, dst, rel, error in plan:
        if error is not None:
            rows[rel] = {"file": rel, "direction": direction, "source_size": None,
                         "output_size": None, "ratio": None, "crc": None, "status": "failed",
                         "verified": False, "seconds": 0.0, "error": error, "worker": None}
    files = [(src, dst, rel) for src, dst, rel, error in plan if error is None]
    futures = [
        client.submit(process_file, direction, src, dst, rel, verify=verify, threads=threads,
                      seekable=seekable, overwrite=overwrite, previous=previous.get(rel),
                      root=root, run_start=run_start, fix_sizes=fix_sizes,
                      key=f"voaudio-{direction}-{uuid.uuid4().hex}", pure=False)
        for src, dst, rel in files
    ]
    lock = threading.Lock()
    finished = threading.Semaphore(0)
    log = open(manifest, "a", encoding="utf-8")
    for row in list(rows.values()):
        log.write(json.dumps(row, sort_keys=True) + "\n")

    def record(future, rel):
        try:
            row = future.result()
        except BaseException as e:  # the worker died or the task was lost
            row = {"file": rel, "direction": direction, "status": "failed",
                   "error": f"{type(e).__name__}: {e}"}
        with lock:
            rows[rel] = row
            log.write(json.dumps(row, sort_keys=True) + "\n")
            log.flush()
        finished.release()

    try:
        for future, (_, _, rel) in zip(futures, files):
            future.add_done_callback(lambda fut, rel=rel: record(fut, rel))
        if progress and futures:
            distributed.progress(futures)
        else:
            distributed.wait(futures)
        for _ in futures:
            finished.acquire()
    finally:
        log.close()
    ordered = [rows[rel] for _, _, rel, _ in plan]
    keep = {**previous, **rows}
    _write_manifest(manifest, [keep[k] for k in sorted(keep)])
    return ordered


def summary(rows, seconds):
    """The closing line of a run: files by status, the bytes read and
    written for the files that are done (compressed size in percent of the
    WAV size, as vo -info gives it) and the time."""
    counts = {s: sum(r["status"] == s for r in rows) for s in ("ok", "skipped", "failed")}
    done = [r for r in rows if r["status"] != "failed" and r.get("output_size") is not None]
    read = sum(r.get("source_size") or 0 for r in done)
    written = sum(r["output_size"] for r in done)
    wav, vo = (read, written) if all(r.get("direction") != RESTORE for r in rows) else (
        written, read)
    ratio = f" ({100.0 * vo / wav:.1f} %)" if wav else ""
    return (f"{len(rows)} files: {counts['ok']} ok, {counts['skipped']} skipped, "
            f"{counts['failed']} failed; {read} bytes read, {written} written{ratio}; "
            f"{seconds:.1f} s")


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="voaudio-tree",
        description="Compress a tree of WAV files into a parallel tree of .vo files, or restore "
                    "one, one Dask task per file.")
    parser.add_argument("direction", choices=[COMPRESS, RESTORE])
    parser.add_argument("source", help="the tree to read")
    parser.add_argument("destination", help="the parallel tree to write")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a running Dask scheduler, e.g. tcp://head:8786")
    where.add_argument("--workers", type=int, metavar="N",
                       help="start a local cluster of N worker processes (default: one per "
                            "processor)")
    parser.add_argument("--threads", type=int, default=1, metavar="N",
                        help="coding threads per file (default 1: the cluster runs files side "
                             "by side)")
    parser.add_argument("--manifest", metavar="PATH",
                        help="JSON Lines manifest (default: DESTINATION.voaudio-manifest."
                             "jsonl, beside the destination; never inside it)")
    parser.add_argument("--dry-run", action="store_true",
                        help="list what each file would become and the files that would be "
                             "refused; write nothing and start no cluster")
    parser.add_argument("--no-verify", dest="verify", action="store_false",
                        help="do not check new outputs before putting them in place")
    parser.add_argument("--noseek", action="store_true",
                        help="compress each file as one segment, as vo -noseek")
    parser.add_argument("--overwrite", action="store_true",
                        help="replace outputs that do not match their sources")
    parser.add_argument("--fix-sizes", action="store_true",
                        help="restoring: give files streamed through a pipe or cut short RIFF "
                             "and data sizes that match their samples, as vo -fix-sizes")
    parser.add_argument("--quiet", action="store_true", help="no progress bar or summary")
    parser.add_argument("--timeout", type=float, default=30.0, metavar="SECONDS",
                        help="how long to try to reach the scheduler (default 30)")
    args = parser.parse_args(argv)
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    if not 0 <= args.threads <= 256:
        parser.error("--threads must be 0 to 256")
    if not os.path.isdir(args.source):
        parser.error(f"{args.source}: no such directory")
    if os.path.exists(args.destination) and not os.path.isdir(args.destination):
        parser.error(f"{args.destination}: not a directory")
    manifest = args.manifest or default_manifest(args.destination)
    if _inside(manifest, args.destination):
        parser.error(f"--manifest {manifest} is inside the destination tree; put it beside it")
    if args.dry_run:
        return _dry_run(args.direction, args.source, args.destination)

    import distributed

    cluster = None
    try:
        if args.scheduler:
            try:
                client = distributed.Client(args.scheduler, timeout=args.timeout)
            except (OSError, ValueError) as e:
                print(f"voaudio-tree: cannot reach the scheduler {args.scheduler}: {e}",
                      file=sys.stderr)
                return 2
        else:
            cluster = distributed.LocalCluster(
                n_workers=args.workers or os.cpu_count() or 1, threads_per_worker=1,
                processes=True, dashboard_address=None)
            client = distributed.Client(cluster)
        with client:
            start = time.perf_counter()
            rows = process_tree(client, args.direction, args.source, args.destination,
                                manifest=manifest, verify=args.verify,
                                threads=args.threads, seekable=not args.noseek,
                                overwrite=args.overwrite, progress=not args.quiet,
                                fix_sizes=args.fix_sizes)
            seconds = time.perf_counter() - start
    except KeyboardInterrupt:
        print("voaudio-tree: interrupted; the same command resumes the run", file=sys.stderr)
        return 130
    except OSError as e:  # the destination or the manifest cannot be written
        print(f"voaudio-tree: {e}", file=sys.stderr)
        return 2
    finally:
        if cluster is not None:
            cluster.close()
    failed = [r for r in rows if r["status"] == "failed"]
    for r in failed:
        print(f"voaudio-tree: {r['error']}", file=sys.stderr)
    if not args.quiet:
        print(summary(rows, seconds))
        print(f"manifest: {manifest}")
    return 1 if failed else 0


def _dry_run(direction, src_root, dst_root):
    refused = 0
    for src, dst, rel, error in plan_tree(direction, src_root, dst_root):
        if error is not None:
            refused += 1
            print(f"voaudio-tree: {error}", file=sys.stderr)
        else:
            there = " (there already: checked, then kept or reported)" if os.path.lexists(
                dst) else ""
            print(f"{src} -> {dst}{there}")
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
