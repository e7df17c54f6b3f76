#!/usr/bin/env bash
# Checks vo's ReplayGain against an independent measurement: for each WAV
# file, the track gain that `vo -replaygain` writes and the one that
# follows from ffmpeg's ebur128 filter (-18 LUFS minus its integrated
# loudness) must agree within 0.1 dB. Prints one table row per file and
# fails when any row is off.
#   tools/replaygain_check.sh VO FILE.wav...
# The files are copied to a temporary folder first; nothing is written
# beside them.
set -euo pipefail

vo=$1
shift
[ $# -gt 0 ] || { echo "usage: replaygain_check.sh VO FILE.wav..." >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/vo-rg-check.XXXXXX")
trap 'rm -rf "$work"' EXIT

printf '| file | vo track gain | ffmpeg loudness | ffmpeg gain | difference |\n'
printf '|---|---:|---:|---:|---:|\n'
bad=0
for wav in "$@"; do
  name=$(basename "$wav" .wav)
  cp "$wav" "$work/$name.wav"
  line=$("$vo" -replaygain "$work/$name.wav" | grep ': track gain ') ||
    { echo "vo -replaygain failed on $wav" >&2; exit 1; }
  vo_gain=$(sed -n 's/.*: track gain \(-\{0,1\}[0-9.]*\) dB.*/\1/p' <<<"$line")
  # ebur128 with metadata=1 gives the running integrated loudness with
  # every frame; its last value is the file's.
  ffmpeg -nostdin -hide_banner -loglevel error -i "$wav" \
    -af "ebur128=metadata=1,ametadata=mode=print:key=lavfi.r128.I:file=$work/$name.txt" \
    -f null - || { echo "ffmpeg failed on $wav" >&2; exit 1; }
  loudness=$(sed -n 's/^lavfi\.r128\.I=//p' "$work/$name.txt" | tail -n 1)
  row=$(awk -v g="$vo_gain" -v l="$loudness" 'BEGIN {
    f = -18 - l; d = g - f; if (d < 0) d = -d
    printf "%.2f dB | %.3f LUFS | %.3f dB | %.3f dB", g, l, f, d
    exit (d <= 0.1 ? 0 : 1) }') || bad=1
  printf '| %s | %s |\n' "$name" "$row"
  rm -f "$work/$name".*
done
[ "$bad" = 0 ] || { echo "FAIL: a gain differs from ffmpeg's by more than 0.1 dB" >&2; exit 1; }
