#!/usr/bin/env bash
# A 5 GiB WAV file (16-bit or 24-bit stereo silence, streamed sizes, sparse
# on disk) through vo: compressed (as format version 4 with the 64-bit count,
# with a note), -test (the CRC of every sample), then seeked near its end and
# read there through libvo (in 32 bits). It takes minutes of CPU (every stage still runs over
# silence), so it is not part of ctest: run it on purpose. Everything it writes goes in a temporary folder that it removes.
#
# Usage: tools/big_file_check.sh [BUILD_DIR [BITS]]   (default build/dev, 16; BITS 16 or 24)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
bits=${2:-16}
vo=$build/vo
[ -x "$vo" ] && [ -f "$build/libvo.a" ] || { echo "build $build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vo-big-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "big_file_check: FAIL: $*" >&2; exit 1; }

# RIFF and data sizes 0xFFFFFFFF: a streamed file, whose samples run to the
# end. 5 GiB of whole sample frames (of 4 or 6 bytes).
case $bits in
  16) width=2 format='\x10\xb1\x02\x00\x04\x00\x10\x00' ;;  # byte rate 176400, align 4
  24) width=3 format='\x98\x09\x04\x00\x06\x00\x18\x00' ;;  # byte rate 264600, align 6
  *) echo "BITS is 16 or 24" >&2; exit 1 ;;
esac
bytes=$((5 * 1024 * 1024 * 1024 / (2 * width) * (2 * width)))
printf "RIFF\xff\xff\xff\xffWAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x44\xac\x00\x00${format}data\xff\xff\xff\xff" \
  > "$work/big.wav"
truncate -s $((bytes + 44)) "$work/big.wav"
start=$(date +%s)
"$vo" "$work/big.wav" "$work/big.vo" > "$work/enc.txt" 2>&1 || { cat "$work/enc.txt"; fail "compressing"; }
grep -q "written as format version 4" "$work/enc.txt" || fail "no note: $(cat "$work/enc.txt")"
echo "big_file_check: $bits-bit: compressed to $(stat -c %s "$work/big.vo") bytes in $(($(date +%s) - start)) s"
"$vo" -info "$work/big.vo" | grep -qx "samples: $((bytes / width))" ||
  fail "-info: $("$vo" -info "$work/big.vo")"
start=$(date +%s)
"$vo" -test "$work/big.vo" > "$work/test.txt" 2>&1 || { cat "$work/test.txt"; fail "-test"; }
grep -q ": OK" "$work/test.txt" || fail "-test: $(cat "$work/test.txt")"
echo "big_file_check: -test OK in $(($(date +%s) - start)) s"

# Seek to 1000 samples before the end (and to the end) and read there.
cat > "$work/seek.c" <<'C'
#include <stdio.h>
#include <vo/vo.h>
int main(int argc, char** argv) {
    vo_decoder* d = vo_decoder_create();
    vo_stream_info info;
    int32_t buf[4096];
    size_t got = 0, i;
    int64_t pos = 0;
    if (argc != 2 || vo_decoder_open_file(d, argv[1]) != VO_OK || vo_decoder_info(d, &info) != VO_OK)
        return fprintf(stderr, "open: %s\n", vo_decoder_error(d)), 1;
    if (vo_decoder_seek(d, info.total_samples - 1000) != VO_OK)
        return fprintf(stderr, "seek: %s\n", vo_decoder_error(d)), 1;
    if (vo_decoder_read_int32(d, buf, 4096, &got) != VO_OK || got != 1000)
        return fprintf(stderr, "read %zu: %s\n", got, vo_decoder_error(d)), 1;
    for (i = 0; i < got; ++i)
        if (buf[i] != 0) return fprintf(stderr, "sample %zu is %d\n", i, buf[i]), 1;
    if (vo_decoder_position(d, &pos) != VO_OK || pos != info.total_samples)
        return fprintf(stderr, "position %lld\n", (long long)pos), 1;
    if (vo_decoder_seek(d, info.total_samples) != VO_OK ||
        vo_decoder_read_int32(d, buf, 4096, &got) != VO_OK || got != 0)
        return fprintf(stderr, "at the end: %s\n", vo_decoder_error(d)), 1;
    printf("%lld\n", (long long)info.total_samples);
    vo_decoder_destroy(d);
    return 0;
}
C
cc -O1 -Iinclude "$work/seek.c" "$build/libvo.a" -lstdc++ -lpthread -lm -o "$work/seek"
[ "$("$work/seek" "$work/big.vo")" = $((bytes / width)) ] || fail "seek at the end"
echo "big_file_check: seeked and read at the end"
echo "big_file_check: ok"
