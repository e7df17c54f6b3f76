"""voaudio.tree on a LocalCluster and on a scheduler and two workers started as
programs of their own, over a tree of small WAV files with one damaged."""
import json
import os
import signal as signals
import socket
import struct
import subprocess
import sys
import time

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")

from voaudio import info as tree_info, tree  # noqa: E402
from helpers import chunk, run_vo, signal, wav_bytes  # noqa: E402

DAMAGED = "broken/cut.wav"
TIMEOUT = 240  # seconds for anything that waits on the cluster


@pytest.fixture(scope="module")
def source_tree(tmp_path_factory, vo_binary):
    """20 WAV files in nested folders (mono, stereo, chunks around the data,
    an upper-case suffix, an empty one), one cut short, and vo's output for
    each in a parallel tree."""
    base = tmp_path_factory.mktemp("tree")
    src, expected = base / "masters", base / "expected"
    files = {}
    for k in range(19):
        channels = 1 + k % 2
        data = signal(2000 + 1500 * k, channels, seed=k)
        extra = {}
        if k % 4 == 1:
            extra = dict(before=chunk(b"LIST", b"INFOINAM\x04\0\0\0Mix\0"))
        if k % 4 == 2:
            extra = dict(after=chunk(b"cue ", b"c" * 24))
        name = f"album{k % 3}/disc{k % 2}/track{k:02d}.wav" if k else "session/TAKE.WAV"
        files[name] = wav_bytes(data, 44100 if k % 3 else 48000, **extra)
    files["empty/silence.wav"] = wav_bytes(signal(0, 2), 44100)
    full = wav_bytes(signal(9000, 2), 44100)
    files[DAMAGED] = full[:len(full) // 2]
    files["notes.txt"] = b"not audio"
    for name, content in files.items():
        path = src / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
        if name.lower().endswith(".wav") and name != DAMAGED:
            out = expected / (os.path.splitext(name)[0] + ".vo")
            out.parent.mkdir(parents=True, exist_ok=True)
            done = run_vo(vo_binary, path, out)
            assert done.returncode == 0, done.stderr.decode()
    # vo compresses a WAV file cut short as it is, with a warning; the tree
    # refuses it.
    cut = run_vo(vo_binary, src / DAMAGED, base / "cut.vo")
    assert cut.returncode == 0 and b"is cut short" in cut.stderr
    return src, expected


def outputs(root):
    return {str(p.relative_to(root)): p.read_bytes() for p in sorted(root.rglob("*.vo"))}


def manifest_rows(path):
    return [json.loads(line) for line in path.read_text().splitlines()]


def assert_matches_vo(dst, expected):
    got, want = outputs(dst), outputs(expected)
    assert sorted(got) == sorted(want)
    for name in want:
        assert got[name] == want[name], name
    assert not [p for p in dst.rglob("*") if ".voaudio-" in p.name], "temporary files left"


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster, timeout="60s") as c:
            c.wait_for_workers(2, timeout=TIMEOUT)
            yield c


def test_compress_records_every_file_and_matches_vo(client, source_tree, tmp_path):
    src, expected = source_tree
    dst = tmp_path / "archive"
    rows = tree.process_tree(client, "compress", src, dst, progress=False)
    assert len(rows) == 21
    by_file = {r["file"]: r for r in rows}
    failed = [r for r in rows if r["status"] != "ok"]
    assert [r["file"] for r in failed] == [DAMAGED]
    assert failed[0]["error"] == f"{src / DAMAGED}: Error - unexpected end of file reading wav."
    assert_matches_vo(dst, expected)

    lines = manifest_rows(tmp_path / "archive.voaudio-manifest.jsonl")
    assert sorted(r["file"] for r in lines) == sorted(by_file)
    for row in lines:
        assert {"file", "source_size", "output_size", "ratio", "crc", "status", "seconds",
                "error"} <= set(row)
        if row["status"] == "ok":
            out = dst / (os.path.splitext(row["file"])[0] + ".vo")
            assert row["verified"] and row["output_size"] == out.stat().st_size
            assert row["source_size"] == (src / row["file"]).stat().st_size
            assert row["ratio"] == pytest.approx(100 * row["output_size"] / row["source_size"],
                                                 abs=1e-3)
            assert row["crc"] == tree_info(out)["crc"]
    assert len({r["worker"] for r in rows if r["status"] == "ok"}) == 2


def test_an_interrupted_run_resumes_and_restore_gives_the_wavs_back(client, source_tree,
                                                                     tmp_path):
    src, expected = source_tree
    dst = tmp_path / "archive"
    manifest = tmp_path / "archive.voaudio-manifest.jsonl"
    tree.process_tree(client, "compress", src, dst, progress=False)
    before = {p: p.stat().st_mtime_ns for p in dst.rglob("*.vo")}

    # What an interrupted run leaves: some outputs never made (and not in the
    # manifest), a manifest line cut off, a worker's temporary file, and an
    # output whose manifest line was never written.
    lines = manifest.read_text().splitlines()
    missing = ["album0/disc0/track06.wav", "album1/disc1/track01.wav", "session/TAKE.WAV"]
    unlisted = "album2/disc1/track05.wav"
    for name in missing:
        (dst / (os.path.splitext(name)[0] + ".vo")).unlink()
    keep = [line for line in lines if json.loads(line)["file"] not in missing + [unlisted]]
    manifest.write_text("\n".join(keep) + "\n" + lines[0][:25])
    stale = dst / "album0/disc0/.track06.vo.voaudio-0123456789ab.tmp"
    stale.write_bytes(b"half a file")

    rows = {r["file"]: r for r in tree.process_tree(client, "compress", src, dst,
                                                    progress=False)}
    assert {f for f, r in rows.items() if r["status"] == "ok"} == set(missing)
    assert rows[unlisted]["status"] == "skipped" and rows[unlisted]["verified"]
    assert rows[DAMAGED]["status"] == "failed"
    assert sum(r["status"] == "skipped" for r in rows.values()) == 17
    assert_matches_vo(dst, expected)
    redone = {dst / (os.path.splitext(name)[0] + ".vo") for name in missing}
    for p, mtime in before.items():
        if p not in redone:
            assert p.stat().st_mtime_ns == mtime, f"{p} was written again"
    final = manifest_rows(manifest)  # compacted: one line per file
    assert sorted(r["file"] for r in final) == sorted(rows)

    # An output that does not match its source is reported and kept, unless
    # the run may overwrite.
    victim = dst / "album1/disc0/track04.vo"
    good = victim.read_bytes()
    victim.write_bytes(good[:-10] + bytes(10))
    rows = {r["file"]: r for r in tree.process_tree(client, "compress", src, dst,
                                                    progress=False)}
    assert rows["album1/disc0/track04.wav"]["status"] == "failed"
    assert "does not match" in rows["album1/disc0/track04.wav"]["error"]
    assert victim.read_bytes() == good[:-10] + bytes(10)
    tree.process_tree(client, "compress", src, dst, progress=False, overwrite=True)
    assert victim.read_bytes() == good

    # Back again: every WAV file byte for byte, and none for a file whose
    # samples do not match its CRC.
    bad = bytearray((dst / "album1/disc0/track04.vo").read_bytes())
    bad[45] ^= 1  # the stored CRC
    (dst / "bad.vo").write_bytes(bytes(bad))
    restored = tmp_path / "restored"
    rows = {r["file"]: r for r in tree.process_tree(client, "restore", dst, restored,
                                                    progress=False)}
    assert rows.pop("bad.vo")["error"] == f"{dst / 'bad.vo'}: Warning: CRC check failed!"
    assert all(r["status"] == "ok" for r in rows.values()) and len(rows) == 20
    assert not (restored / "bad.wav").exists()
    assert not [p for p in restored.rglob("*") if ".voaudio-" in p.name]
    for path in src.rglob("*"):
        if path.suffix.lower() == ".wav" and str(path.relative_to(src)) != DAMAGED:
            back = restored / path.relative_to(src).with_suffix(".wav")
            assert back.read_bytes() == path.read_bytes(), path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop(processes):
    for p in processes:
        if p.poll() is None:
            p.send_signal(signals.SIGTERM)
    for p in processes:
        try:
            p.wait(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait(timeout=30)


def test_a_scheduler_and_two_worker_programs_compress_the_tree(source_tree, tmp_path):
    src, expected = source_tree
    port = free_port()
    address = f"tcp://127.0.0.1:{port}"
    logs = tmp_path / "logs"
    logs.mkdir()
    dask = [sys.executable, "-m", "dask"]
    processes = []
    try:
        processes.append(subprocess.Popen(
            dask + ["scheduler", "--host", "127.0.0.1", "--port", str(port), "--no-dashboard"],
            stdout=open(logs / "scheduler.log", "wb"), stderr=subprocess.STDOUT))
        for k in (1, 2):
            processes.append(subprocess.Popen(
                dask + ["worker", address, "--nthreads", "1", "--nworkers", "1",
                        "--no-dashboard", "--name", f"worker{k}",
                        "--local-directory", str(tmp_path / f"w{k}")],
                stdout=open(logs / f"worker{k}.log", "wb"), stderr=subprocess.STDOUT))
        with distributed.Client(address, timeout="60s") as c:
            c.wait_for_workers(2, timeout=TIMEOUT)
        dst = tmp_path / "archive"
        done = subprocess.run(
            [sys.executable, "-m", "voaudio.tree", "compress", str(src), str(dst),
             "--scheduler", address], capture_output=True, text=True, timeout=TIMEOUT)
        assert done.returncode == 1, done.stderr  # the damaged file
        assert f"{DAMAGED}: Error - unexpected end of file reading wav." in done.stderr
        assert "21 files: 20 ok, 0 skipped, 1 failed" in done.stdout
        assert_matches_vo(dst, expected)
        rows = manifest_rows(tmp_path / "archive.voaudio-manifest.jsonl")
        assert len({r["worker"] for r in rows if r["status"] == "ok"}) == 2
        again = subprocess.run(
            [sys.executable, "-m", "voaudio.tree", "compress", str(src), str(dst),
             "--scheduler", address, "--quiet"], capture_output=True, text=True,
            timeout=TIMEOUT)
        assert again.returncode == 1 and again.stdout == ""
        assert all(r["status"] in ("skipped", "failed")
                   for r in manifest_rows(tmp_path / "archive.voaudio-manifest.jsonl"))
    finally:
        stop(processes)
    for p in processes:
        assert p.returncode is not None


def test_the_command_line_refuses_bad_arguments_and_an_absent_scheduler(tmp_path):
    (tmp_path / "file").write_bytes(b"")
    for args, text in (
            (["compress", str(tmp_path / "nowhere"), str(tmp_path / "out")], "no such directory"),
            (["compress", str(tmp_path), str(tmp_path / "out"), "--workers", "0"], "at least 1"),
            (["shrink", str(tmp_path), str(tmp_path / "out")], "invalid choice"),
            (["compress", str(tmp_path), str(tmp_path / "file")], "not a directory"),
            (["compress", str(tmp_path), str(tmp_path / "out"), "--scheduler",
              f"tcp://127.0.0.1:{free_port()}", "--timeout", "2"], "cannot reach the scheduler")):
        done = subprocess.run([sys.executable, "-m", "voaudio.tree", *args],
                              capture_output=True, text=True, timeout=60)
        assert done.returncode == 2 and text in done.stderr, (args, done.stderr)
    assert not (tmp_path / "out").exists()


def test_a_run_stopped_by_ctrl_c_resumes_where_it_stopped(tmp_path, vo_binary):
    src, expected, dst = tmp_path / "takes", tmp_path / "expected", tmp_path / "archive"
    for k in range(8):
        src.mkdir(exist_ok=True)
        expected.mkdir(exist_ok=True)
        (src / f"take{k}.wav").write_bytes(wav_bytes(signal(400000, 2, seed=50 + k), 44100))
        assert run_vo(vo_binary, src / f"take{k}.wav", expected / f"take{k}.vo").returncode == 0
    command = [sys.executable, "-m", "voaudio.tree", "compress", str(src), str(dst),
               "--workers", "1", "--quiet"]
    run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           start_new_session=True)
    manifest = tmp_path / "archive.voaudio-manifest.jsonl"
    try:
        deadline = time.monotonic() + TIMEOUT
        while run.poll() is None and time.monotonic() < deadline:
            if manifest.exists() and manifest.read_text().count("\n") >= 1:
                break
            time.sleep(0.02)
        if run.poll() is None:  # Ctrl-C in a terminal reaches the whole group
            os.killpg(run.pid, signals.SIGINT)
        _, err = run.communicate(timeout=TIMEOUT)
    finally:
        if run.poll() is None:
            os.killpg(run.pid, signals.SIGKILL)
            run.wait(timeout=30)
    done_before = len(list(dst.glob("*.vo")))
    assert run.returncode == 130 and "resumes" in err, err
    assert 1 <= done_before < 8
    again = subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT)
    assert again.returncode == 0, again.stderr
    rows = {r["file"]: r["status"] for r in manifest_rows(manifest)}
    assert list(rows.values()).count("skipped") == done_before
    assert list(rows.values()).count("ok") == 8 - done_before
    assert_matches_vo(dst, expected)


@pytest.mark.parametrize("case", ["empty data, chunk after", "no size", "size 0, samples after"])
def test_one_file_with_the_data_sizes_of_pipes_and_limits(tmp_path, vo_binary, case):
    data = signal(3000, 2)
    wav = {
        "empty data, chunk after": wav_bytes(data[:0], 44100, after=chunk(b"LIST", b"INFOx")),
        "no size": wav_bytes(data, 44100, data_size=0xFFFFFFFF),
        "size 0, samples after": wav_bytes(data, 44100, data_size=0),
    }[case]
    src = tmp_path / "in.wav"
    src.write_bytes(wav)
    row = tree.process_file("compress", str(src), str(tmp_path / "out.vo"), "in.wav")
    by_vo = run_vo(vo_binary, src, tmp_path / "vo.vo")
    # vo reads a streamed file to its end, and so does the tool: the same
    # bytes, and restoring gives the WAV file back with its size fields.
    assert by_vo.returncode == 0, by_vo.stderr.decode()
    assert row["status"] == "ok", row
    assert (tmp_path / "out.vo").read_bytes() == (tmp_path / "vo.vo").read_bytes()
    back = tree.process_file("restore", str(tmp_path / "out.vo"), str(tmp_path / "back.wav"),
                             "out.vo")
    assert back["status"] == "ok", back
    assert (tmp_path / "back.wav").read_bytes() == wav


def test_restoring_a_file_cut_inside_its_trailer_fails_naming_it(tmp_path, vo_binary):
    # The samples are whole, but the bytes after them end before the stored
    # RIFF size says: as vo, the tool fails and writes nothing.
    src = tmp_path / "in.wav"
    src.write_bytes(wav_bytes(signal(3000, 2), 44100, after=chunk(b"LIST", b"INFOINAM" +
                                                                   struct.pack("<I", 8) +
                                                                   b"a title.")))
    assert run_vo(vo_binary, src, tmp_path / "whole.vo").returncode == 0
    cut = tmp_path / "cut.vo"
    cut.write_bytes((tmp_path / "whole.vo").read_bytes()[:-5])
    by_vo = run_vo(vo_binary, cut, tmp_path / "vo.wav")
    message = f"Error - file {cut} is damaged: it is cut short (5 bytes missing); use -salvage " \
              f"to save the rest."
    assert by_vo.returncode == 1 and message in by_vo.stderr.decode()
    row = tree.process_file("restore", str(cut), str(tmp_path / "back.wav"), "cut.vo")
    assert row["status"] == "failed", row
    # vo's words, with the program named: the tool has no salvage of its own.
    assert row["error"] == message.replace("use -salvage", "use vo -salvage")
    assert not (tmp_path / "back.wav").exists()


def wav_24bit(frames):
    """A 24-bit PCM WAV file, which vo does not take."""
    body = bytes(3 * 2 * frames)
    fmt = struct.pack("<HHIIHH", 1, 2, 44100, 44100 * 6, 6, 24)
    return (b"RIFF" + struct.pack("<I", 4 + 8 + 16 + 8 + len(body)) + b"WAVE" + chunk(b"fmt ", fmt)
            + b"data" + struct.pack("<I", len(body)) + body)


def test_the_command_line_names_sources_refuses_clashes_and_links_and_sums_up(tmp_path):
    src, dst, outside = tmp_path / "my takes", tmp_path / "archive", tmp_path / "outside"
    for folder in (src / "album one", src / "linked", src / "escape", dst / "linked", outside):
        folder.mkdir(parents=True)
    good = {"album one/take 1.wav": wav_bytes(signal(30000, 2), 44100),
            "album one/take 2.wav": wav_bytes(signal(20000, 1, seed=3), 22050),
            "piped.wav": wav_bytes(signal(7001, 2, seed=4), 48000, data_size=0xFFFFFFFF)}
    full = wav_bytes(signal(9000, 2), 44100)
    bad = {"album one/cut.wav": full[:len(full) // 2],
           "album one/deep.wav": wav_24bit(100),
           "same/a.wav": full, "same/a.WAV": full,  # one output name for two sources
           "linked/t.wav": full, "other/t.wav": full,  # the same output through a link
           "escape/x.wav": full}  # written through a link to a folder outside
    for name, content in {**good, **bad}.items():
        (src / name).parent.mkdir(parents=True, exist_ok=True)
        (src / name).write_bytes(content)
    os.rmdir(dst / "linked")
    (dst / "other").mkdir()
    os.symlink(dst / "other", dst / "linked")
    os.symlink(outside, dst / "escape")
    (dst / "same").mkdir()
    (dst / "same" / "a.vo").write_bytes(b"kept as it was")
    command = [sys.executable, "-m", "voaudio.tree", "compress", str(src), str(dst)]

    plan = subprocess.run(command + ["--dry-run"], capture_output=True, text=True,
                          timeout=TIMEOUT)
    assert plan.returncode == 1, plan.stderr
    for name in good:
        assert f"{src / name} -> {dst / name[:-4]}.vo\n" in plan.stdout
    assert sorted(os.listdir(dst / "same")) == ["a.vo"] and not os.listdir(dst / "other")
    assert not os.path.exists(f"{dst}.voaudio-manifest.jsonl")

    done = subprocess.run(command + ["--workers", "1", "--overwrite"], capture_output=True,
                          text=True, timeout=TIMEOUT)
    assert done.returncode == 1, done.stderr
    errors = done.stderr.splitlines()
    expect = {
        "album one/cut.wav": "unexpected end of file",
        "album one/deep.wav": "24-bit",
        "same/a.wav": "would both be written to",
        "same/a.WAV": "would both be written to",
        "linked/t.wav": "would both be written to",
        "other/t.wav": "would both be written to",
        "escape/x.wav": "leads out of the destination",
    }
    for name, reason in expect.items():
        assert any(str(src / name) in line and reason in line for line in errors), (name, errors)
    assert ".voaudio-" not in done.stderr  # never a temporary's name
    assert (dst / "same" / "a.vo").read_bytes() == b"kept as it was"
    assert not os.listdir(outside) and not os.listdir(dst / "other")
    read = sum(len(content) for content in good.values())
    written = sum((dst / (name[:-4] + ".vo")).stat().st_size for name in good)
    assert (f"10 files: 3 ok, 0 skipped, 7 failed; {read} bytes read, {written} written "
            f"({100 * written / read:.1f} %);") in done.stdout
    manifest = tmp_path / "archive.voaudio-manifest.jsonl"
    assert f"manifest: {manifest}" in done.stdout
    rows = {r["file"]: r for r in manifest_rows(manifest)}
    assert sorted(rows) == sorted({**good, **bad})
    assert {f for f, r in rows.items() if r["status"] == "ok"} == set(good)
    for name in bad:
        assert str(src / name) in rows[name]["error"], rows[name]
    assert not [p for p in dst.rglob("*") if "manifest" in p.name or ".voaudio-" in p.name]

    inside = subprocess.run(command + ["--manifest", str(dst / "m.jsonl")], capture_output=True,
                            text=True, timeout=60)
    assert inside.returncode == 2 and "inside the destination" in inside.stderr
    assert not (dst / "m.jsonl").exists()


def test_the_manifest_reader_passes_over_bad_lines_with_a_warning(tmp_path):
    manifest = tmp_path / "m.jsonl"
    good = {"file": "a.wav", "status": "ok"}
    manifest.write_bytes(b"\n".join([
        json.dumps(good).encode(),
        b'{"file": "caf\xe9.wav", "status": "ok"}',  # Latin-1, not UTF-8
        b'["a.wav", "ok"]', b'{"file": 5}', b"{}", b"null", b'"text"',
        json.dumps({"file": "b.wav"}).encode(),
        b'{"file": "c.w',  # the last line, cut off by a stop
    ]))
    with pytest.warns(tree.ManifestWarning) as caught:
        rows = tree.read_manifest(manifest)
    assert rows == {"a.wav": good, "b.wav": {"file": "b.wav"}}
    assert sorted(int(str(w.message).split("line ")[1].split()[0]) for w in caught) == [
        2, 3, 4, 5, 6, 7]


def test_a_task_removes_only_temporaries_older_than_its_run(tmp_path):
    wav = tmp_path / "in.wav"
    wav.write_bytes(wav_bytes(signal(5000, 2), 44100))
    old = tmp_path / ".out.vo.voaudio-000000000000.tmp"
    live = tmp_path / ".out.vo.voaudio-111111111111.tmp"  # another task's, still running
    for path in (old, live):
        path.write_bytes(b"part of a file")
    start = time.time()
    os.utime(old, (start - 3600, start - 3600))
    row = tree.process_file("compress", str(wav), str(tmp_path / "out.vo"), "in.wav",
                            run_start=start - 60)
    assert row["status"] == "ok", row
    assert not old.exists() and live.read_bytes() == b"part of a file"


def test_restore_gives_back_8_and_24_bit_wavs(client, vo_binary, tmp_path):
    """The restored file's samples are checked against the stored CRC over
    the bytes the WAV file holds: one a sample for 8-bit, three for 24-bit,
    four for 24 bits in 32."""
    def pcm_wav(sample_bytes, channels, samples, extensible_valid=None):
        block = sample_bytes * channels
        if extensible_valid is None:
            fmt = struct.pack("<HHIIHH", 1, channels, 48000, 48000 * block, block,
                              8 * sample_bytes)
        else:
            guid = struct.pack("<IHH", 1, 0, 0x10) + bytes.fromhex("800000aa00389b71")
            fmt = struct.pack("<HHIIHHHHI", 0xFFFE, channels, 48000, 48000 * block, block,
                              8 * sample_bytes, 22, extensible_valid, 0) + guid
        body = b"WAVE" + chunk(b"fmt ", fmt) + b"data" + struct.pack("<I", len(samples)) + samples
        return b"RIFF" + struct.pack("<I", len(body)) + body

    tones = signal(30000, 2, seed=5).astype(np.int32)
    wide = (tones * 256 + (tones % 97)).reshape(-1)
    wavs = {
        "u8.wav": pcm_wav(1, 1, bytes((int(v) >> 8) + 128 & 0xFF for v in tones[:, 0])),
        "s24.wav": pcm_wav(3, 2, b"".join(int(v).to_bytes(4, "little", signed=True)[:3]
                                          for v in wide)),
        "s24in32.wav": pcm_wav(4, 2, (wide.astype("<i4") * 256).tobytes(), extensible_valid=24),
    }
    src, dst = tmp_path / "wav", tmp_path / "archive"
    src.mkdir()
    dst.mkdir()
    for name, content in wavs.items():
        (src / name).write_bytes(content)
        done = run_vo(vo_binary, src / name, dst / name.replace(".wav", ".vo"))
        assert done.returncode == 0, done.stderr.decode()
    back = tmp_path / "back"
    rows = tree.process_tree(client, "restore", dst, back, progress=False)
    assert [r["status"] for r in rows] == ["ok"] * 3, [r["error"] for r in rows]
    for name, content in wavs.items():
        assert (back / name).read_bytes() == content, name
