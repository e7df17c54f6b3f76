#!/usr/bin/env python3
"""Writes the table of compressed files whose -info report every binding must
give exactly as vo does, and prints their names (one per line, in the folder
given). Used by the Python package's tests and the page's tests.

    report_table.py FOLDER VO [WRITE_VERSION2]
"""
import os
import struct
import subprocess
import sys


def chunk(cid, body):
    return cid + struct.pack("<I", len(body)) + body + (b"\0" if len(body) & 1 else b"")


def samples(count, channels, seed):
    # A small integer walk: deterministic, no NumPy needed.
    out, x = bytearray(), seed
    for i in range(count * channels):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out += struct.pack("<h", ((i * 37) % 2000 - 1000) + (x >> 20) % 64)
    return bytes(out)


def wav(channels, rate, frames, seed, before=b"", after=b"", field=None):
    data = samples(frames, channels, seed)
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    size = len(data) if field is None else field
    body = b"WAVE" + chunk(b"fmt ", fmt) + before + b"data" + struct.pack("<I", size) + data + after
    return b"RIFF" + struct.pack("<I", len(body)) + body


def id3v1(title):
    return (b"TAG" + title.ljust(30, b"\0") + b"Band".ljust(30, b"\0") + b"" .ljust(30, b"\0")
            + b"2027" + b"c".ljust(29, b"\0") + bytes([5, 17]))


def id3v2(title):
    body = b"\x03" + title.encode()
    frame = b"TIT2" + len(body).to_bytes(4, "big") + b"\0\0" + body
    size = len(frame) + 10
    return b"ID3\x03\x00\x00" + bytes((size >> s) & 0x7F for s in (21, 14, 7, 0)) + frame + bytes(10)


def main(folder, vo, write_version2=None):
    os.makedirs(folder, exist_ok=True)

    def compress(name, data, *flags):
        src, dst = os.path.join(folder, name + ".wav"), os.path.join(folder, name + ".vo")
        with open(src, "wb") as f:
            f.write(data)
        if os.path.exists(dst):
            os.remove(dst)
        subprocess.run([vo, "-quiet", *flags, src, dst], check=True, timeout=120)
        return dst

    listed = chunk(b"LIST", b"INFOINAM" + struct.pack("<I", 6) + b"Title\0"
                   + b"IART" + struct.pack("<I", 5) + b"Band\0\0")
    names = []
    names.append(compress("mono", wav(1, 22050, 30000, 1)))
    names.append(compress("stereo", wav(2, 44100, 44100 * 14, 2)))  # 17 frames: 2 segments
    names.append(compress("noseek", wav(2, 48000, 48000 * 3, 3), "-noseek"))
    names.append(compress("list", wav(2, 32000, 20000, 4, before=listed,
                                      after=chunk(b"LIST", b"INFOICMT" + struct.pack("<I", 4)
                                                  + b"note") + chunk(b"odd ", b"xyz"))))
    # One more data byte than whole samples, its pad byte, then a chunk.
    odd = bytearray(wav(1, 11025, 3000, 9, after=b"\x5a\0" + chunk(b"note", b"odd!")))
    at = odd.index(b"data") + 4
    odd[at:at + 4] = struct.pack("<I", 6001)
    names.append(compress("odd", bytes(odd)))
    names.append(compress("streamed", wav(1, 8000, 9000, 5, field=0xFFFFFFFF)))
    tagged = compress("tagged", wav(1, 16000, 5000, 6))
    with open(tagged, "rb") as f:
        plain = f.read()
    with open(tagged, "wb") as f:
        f.write(plain + id3v1(b"Tagged \xe9"))
    names.append(tagged)
    # Fields written by vo -tag over the INFO and ID3v1 tags of the file.
    edited = compress("edited", wav(2, 32000, 20000, 10, before=listed))
    with open(edited, "ab") as f:
        f.write(id3v1(b"Old \xe9"))
    subprocess.run([vo, "-quiet", "-tag", "title=Größe", "-tag", "REPLAYGAIN_TRACK_GAIN=-3.00 dB",
                    "-tag", "year=2026", edited], check=True, timeout=120)
    names.append(edited)
    front = os.path.join(folder, "front.vo")
    with open(front, "wb") as f:
        f.write(id3v2("Größe") + plain)
    names.append(front)
    # ReplayGain values that vo measured, as TXXX frames in front (not with
    # a vo built without libebur128, which refuses -replaygain).
    gained = compress("replaygain", wav(2, 44100, 30000, 10))
    if subprocess.run([vo, "-quiet", "-replaygain", gained], timeout=120,
                      stderr=subprocess.DEVNULL).returncode == 0:
        names.append(gained)
    if write_version2:
        src = os.path.join(folder, "v2.wav")
        with open(src, "wb") as f:
            f.write(wav(2, 44100, 6000, 7))
        dst = os.path.join(folder, "v2.vo")
        subprocess.run([write_version2, src, dst], check=True, timeout=120)
        names.append(dst)
    # 1 GiB: a trailer that the file system keeps sparse.
    big = compress("big", wav(1, 44100, 4000, 8, after=chunk(b"LIST", b"INFOICMT"
                                                             + struct.pack("<I", 4) + b"huge")))
    with open(big, "r+b") as f:
        f.truncate(1 << 30)
    names.append(big)
    for name in names:
        print(os.path.basename(name))


if __name__ == "__main__":
    main(*sys.argv[1:])
