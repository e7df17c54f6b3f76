"""Times voaudio.read of a whole file against the vo program restoring it to a
WAV file on one thread (best of N runs each, same machine, same run).

    python read_vs_vo.py VO_BINARY FILE.vo [RUNS]
"""
import os
import subprocess
import sys
import tempfile
import time

import voaudio


def best(runs, *works):
    """The best time of each, run in turns so that both meet the same load."""
    times = [[] for _ in works]
    for _ in range(runs):
        for t, work in zip(times, works):
            start = time.perf_counter()
            work()
            t.append(time.perf_counter() - start)
    return [min(t) for t in times]


def main():
    vo, path = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    out = os.path.join(tempfile.mkdtemp(), "restored.wav")

    def restore():
        subprocess.run([vo, "-quiet", "-overwrite", "-threads=1", path, out], check=True)

    def read():
        voaudio.read(path)

    restore()
    read()
    t_vo, t_py = best(runs, restore, read)
    info = voaudio.info(path)
    print(f"{path}: {info['duration']:.1f} s, {info['channels']} channels")
    print(f"vo -threads=1 to WAV: {t_vo:.3f} s")
    print(f"voaudio.read:         {t_py:.3f} s  ({t_py / t_vo:.3f} x vo)")
    os.remove(out)


if __name__ == "__main__":
    main()
