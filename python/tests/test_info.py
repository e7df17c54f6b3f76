"""voaudio.info against vo -info -json over the table of files every binding
must report alike, and its memory on a file with a huge trailer."""
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import voaudio

ROOT = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def table(tmp_path_factory, vo_binary):
    vo_binary = vo_binary.resolve()
    folder = tmp_path_factory.mktemp("report")
    writer = vo_binary.parent / "tests" / "write_version2"
    args = [sys.executable, str(ROOT / "tests/support/report_table.py"), str(folder),
            str(vo_binary)] + ([str(writer)] if writer.is_file() else [])
    names = subprocess.run(args, check=True, capture_output=True, text=True,
                           timeout=300).stdout.split()
    return folder, names


def test_info_is_what_vo_info_json_prints(table, vo_binary, monkeypatch):
    vo_binary = vo_binary.resolve()
    folder, names = table
    monkeypatch.chdir(folder)
    assert "big.vo" in names and "streamed.vo" in names
    for name in names:
        done = subprocess.run([str(vo_binary), "-info", "-json", name], capture_output=True,
                              timeout=60)
        assert done.returncode == 0, done.stderr.decode()
        expected = json.loads(done.stdout)
        ours = voaudio.info(name)
        assert ours.pop("frames") == expected["samples"] // expected["channels"]
        assert ours == expected, name
        with open(name, "rb") as f:
            f.seek(0)
            through_object = voaudio.info(f)
            assert f.tell() == 0
        del through_object["frames"]
        assert through_object == expected, name


def test_info_memory_is_bounded_by_the_header(table):
    # A 1-GiB file whose trailer is nearly all of it: info reads the header
    # and the trailer's first MiB, by name and through a file object.
    folder, _ = table
    big = str(folder / "big.vo")
    assert os.path.getsize(big) == 1 << 30
    code = (
        "import resource, sys, voaudio\n"
        "peak = lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
        "before = peak()\n"
        "assert voaudio.info(sys.argv[1])['trailer_size'] > 1 << 29\n"
        "with open(sys.argv[1], 'rb') as f:\n"
        "    assert voaudio.info(f)['info'] == {'ICMT': 'huge'}\n"
        "print(peak() - before)\n")
    done = subprocess.run([sys.executable, "-c", code, big], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    grown_kib = int(done.stdout)
    assert grown_kib < 32 * 1024, f"info grew the process by {grown_kib} KiB"
