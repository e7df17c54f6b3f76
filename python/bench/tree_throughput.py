"""Throughput of voaudio.tree compress on 1, 2 and 4 local worker processes.

    python tree_throughput.py SOURCE_TREE SCRATCH_DIR [WORKERS...]

Each run writes a fresh tree under SCRATCH_DIR (checked outputs, as by
default) and reports WAV megabytes per second and audio seconds per second.
"""
import os
import shutil
import sys
import time

import distributed

from voaudio import tree


def main():
    src, scratch = sys.argv[1], sys.argv[2]
    counts = [int(n) for n in sys.argv[3:]] or [1, 2, 4]
    total = sum(os.path.getsize(s) for s, _, _ in tree.find_files("compress", src, scratch))
    for n in counts:
        dst = os.path.join(scratch, f"out-{n}")
        shutil.rmtree(dst, ignore_errors=True)
        with distributed.LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            client.wait_for_workers(n)
            start = time.perf_counter()
            rows = tree.process_tree(client, "compress", src, dst, progress=False)
            seconds = time.perf_counter() - start
        ok = sum(r["status"] == "ok" for r in rows)
        audio = total / (44100 * 4)
        print(f"{n} workers: {len(rows)} files ({ok} ok), {total / 1e6:.1f} MB in {seconds:.2f} s: "
              f"{total / 1e6 / seconds:.1f} MB/s, {audio / seconds:.0f} x real time")
        shutil.rmtree(dst)


if __name__ == "__main__":
    main()
