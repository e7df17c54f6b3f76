#!/usr/bin/env bash
# Rebuilds the seed corpora of the fuzz targets from small generated WAV
# files: fuzz/corpus/fuzz_wav_reader/*.wav and, compressed by the vo program
# given as the first argument, fuzz/corpus/fuzz_compressed_file/*.vo, with a
# few version-2 files (v2_*.vo) from write_version2 of the same build; a few
# of those for fuzz_compressed_header, and for fuzz_libvo_callbacks the same
# behind 12-byte scripts of misbehaving callbacks.
#   tools/make_fuzz_corpus.sh build/dev/vo [build/dev/tests/write_version2]
set -euo pipefail
VO=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
W2=${2:-$(dirname "$VO")/tests/write_version2}
W2=$(cd "$(dirname "$W2")" && pwd)/$(basename "$W2")
cd "$(dirname "$0")/.."
WAVS=fuzz/corpus/fuzz_wav_reader
VOS=fuzz/corpus/fuzz_compressed_file
rm -rf "$WAVS" "$VOS"
mkdir -p "$WAVS" "$VOS"
python3 - "$WAVS" <<'PY'
import math, struct, sys
out = sys.argv[1]
def wav(name, channels, rate, samples, before=b"", after=b"", fmt_extra=b"", extra=b"", bits=16):
    align = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * align, align, bits) + fmt_extra
    data = b"".join(struct.pack("<h", s) for s in samples) + extra
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + before
    body += b"data" + struct.pack("<I", len(data)) + data + after
    open(f"{out}/{name}.wav", "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
def tone(n, channels, seed):
    x = seed
    res = []
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        t = i // channels
        res.append(int(6000 * math.sin(t * 0.05 + i % channels)) + (x >> 24) - 64)
    return res
lst = b"LIST" + struct.pack("<I", 10) + b"INFOab\0\0cd"
wav("mono", 1, 22050, tone(400, 1, 1))
wav("stereo_list_after", 2, 44100, tone(600, 2, 2), after=lst)
wav("stereo_list_before", 2, 48000, tone(300, 2, 3), before=lst)
wav("odd_stereo", 2, 44100, tone(301, 2, 4))
wav("odd_data_size", 1, 8000, tone(200, 1, 5), extra=b"\x7f")
wav("extensible", 2, 96000, tone(200, 2, 6),
    fmt_extra=struct.pack("<HHI", 22, 16, 3) + bytes.fromhex("0100000000001000800000aa00389b71"))
wav("silence", 2, 44100, [0] * 400)
wav("empty", 1, 44100, [])
wav("eight_bit", 1, 8000, [], extra=bytes(range(100)), bits=8)
def wide(name, channels, bits, valid, mask, samples):
    width = bits // 8
    align = channels * width
    fmt = struct.pack("<HHIIHHHHI", 0xFFFE, channels, 48000, 48000 * align, align, bits, 22,
                      valid, mask) + bytes.fromhex("0100000000001000800000aa00389b71")
    data = b"".join((s << (bits - valid) & (1 << bits) - 1).to_bytes(width, "little")
                    for s in samples)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(data)) + data
    open(f"{out}/{name}.wav", "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
wide("s20_in_24", 2, 24, 20, 3, [s * 37 for s in tone(200, 2, 7)])
wide("s24_in_32_6ch", 6, 32, 24, 0x3F, [s * 301 for s in tone(240, 6, 8)])
PY
for w in "$WAVS"/*.wav; do
    b=$(basename "$w" .wav)
    case "$b" in eight_bit | s20_in_24 | s24_in_32_6ch) continue ;; esac
    "$VO" -overwrite "$w" "$VOS/$b.vo" >/dev/null
done
"$VO" -overwrite -noseek "$WAVS/stereo_list_after.wav" "$VOS/noseek.vo" >/dev/null
"$W2" "$WAVS/mono.wav" "$VOS/v2_mono.vo"
"$W2" "$WAVS/odd_stereo.wav" "$VOS/v2_odd_stereo.vo"
"$W2" "$WAVS/stereo_list_after.wav" "$VOS/v2_noseek.vo" -noseek
"$VO" -overwrite -v4 "$WAVS/mono.wav" "$VOS/v4_mono.vo" >/dev/null
"$VO" -overwrite -v4 "$WAVS/odd_stereo.wav" "$VOS/v4_odd_stereo.vo" >/dev/null
"$VO" -overwrite -v4 -noseek "$WAVS/stereo_list_after.wav" "$VOS/v4_noseek.vo" >/dev/null
cp "$VOS/mono.vo" "$VOS/tagged.vo"
printf 'TAG%-30s%-30s%-30s2001%-29s\x05\x11' "Title" "Artist" "Album" "Comment" >> "$VOS/tagged.vo"

HEADERS=fuzz/corpus/fuzz_compressed_header
CALLBACKS=fuzz/corpus/fuzz_libvo_callbacks
rm -rf "$HEADERS" "$CALLBACKS"
mkdir -p "$HEADERS" "$CALLBACKS"
for b in mono tagged noseek v2_mono extensible empty; do cp "$VOS/$b.vo" "$HEADERS/"; done
# The script bytes: largest read, failing read, failing seek, flags, the
# call that changes the size and the new share, six operations (two bits of
# kind: read, seek, trailer, CRC; six of argument). See fuzz_libvo_callbacks.cpp.
python3 - "$VOS" "$CALLBACKS" <<'PY'
import sys
src, dst = sys.argv[1], sys.argv[2]
READ, SEEK, TRAIL, CRC = (lambda a: a), (lambda a: 64 | a), (lambda a: 128 | a), (lambda a: 192 | a)
seeds = {
    "plain_mono": ("mono", [0x80, 0, 0, 0, 0, 0, READ(0), READ(0), TRAIL(0), CRC(0), READ(0), CRC(0)]),
    "short_reads_tagged": ("tagged", [0, 0, 0, 0, 0, 0, READ(5), SEEK(0), READ(0), TRAIL(0), CRC(0), SEEK(1)]),
    "pipe_noseek": ("noseek", [7, 0, 0, 1, 0, 0, READ(3), SEEK(3), READ(0), CRC(0), TRAIL(0), READ(0)]),
    "shrinks": ("stereo_list_after", [0x80, 0, 0, 0, 10, 32, READ(0), TRAIL(0), SEEK(0), READ(0), CRC(0), READ(1)]),
    "read_fails": ("odd_stereo", [3, 5, 0, 2, 0, 0, READ(0), READ(0), CRC(0), TRAIL(0), SEEK(1), READ(2)]),
    "seek_fails_v2": ("v2_mono", [0x80, 0, 3, 4 | 8, 0, 0, SEEK(1), READ(0), TRAIL(0), READ(9), CRC(0), SEEK(0)]),
}
for name, (file, script) in seeds.items():
    with open(f"{src}/{file}.vo", "rb") as f:
        stream = f.read()
    with open(f"{dst}/{name}.bin", "wb") as f:
        f.write(bytes(script) + stream)
PY
ls -l "$WAVS" "$VOS" "$HEADERS" "$CALLBACKS"
