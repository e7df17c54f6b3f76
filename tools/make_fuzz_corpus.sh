#!/usr/bin/env bash
# Rebuilds the seed corpora of the fuzz targets from small generated WAV
# files: fuzz/corpus/fuzz_wav_reader/*.wav and, compressed by the vo program
# given as the first argument, fuzz/corpus/fuzz_compressed_file/*.vo, with a
# few version-2 files (v2_*.vo) from write_version2 of the same build.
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
PY
for w in "$WAVS"/*.wav; do
    b=$(basename "$w" .wav)
    [ "$b" = eight_bit ] && continue
    "$VO" -overwrite "$w" "$VOS/$b.vo" >/dev/null
done
"$VO" -overwrite -noseek "$WAVS/stereo_list_after.wav" "$VOS/noseek.vo" >/dev/null
"$W2" "$WAVS/mono.wav" "$VOS/v2_mono.vo"
"$W2" "$WAVS/odd_stereo.wav" "$VOS/v2_odd_stereo.vo"
"$W2" "$WAVS/stereo_list_after.wav" "$VOS/v2_noseek.vo" -noseek
cp "$VOS/mono.vo" "$VOS/tagged.vo"
printf 'TAG%-30s%-30s%-30s2001%-29s\x05\x11' "Title" "Artist" "Album" "Comment" >> "$VOS/tagged.vo"
ls -l "$WAVS" "$VOS"
