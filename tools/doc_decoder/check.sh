#!/usr/bin/env bash
# Decodes every vector of tests/vectors (versions 3 and 4), the version-2 fuzz
# seeds, and version-2 copies of the multi-segment vectors with doc_decoder,
# which is written from doc/format.md alone, and compares each result byte for
# byte with what vo restores: a format change that the document does not
# describe fails here. Wide samples are also written afresh, whole and cut
# inside a sample. Also checks that doc_decoder refuses an unknown version
# and a damaged file.
#
# Usage: check.sh DOC_DECODER VO WRITE_VERSION2 SOURCE_DIR SCRATCH_DIR GEN_V4_WAV
set -euo pipefail
dd=$1 vo=$2 w2=$3 src=$4 scratch=$5 gen=$6
rm -rf "$scratch"
mkdir -p "$scratch"
failed=0

compare() {  # compare FILE.vo NAME
  local in=$1 name=$2
  if ! "$vo" -quiet "$in" "$scratch/$name.vo.wav" > /dev/null; then
    echo "FAIL $name: vo does not restore $in"
    failed=1
    return
  fi
  if ! "$dd" "$in" "$scratch/$name.doc.wav"; then
    echo "FAIL $name: doc_decoder does not restore $in"
    failed=1
  elif ! cmp "$scratch/$name.vo.wav" "$scratch/$name.doc.wav"; then
    echo "FAIL $name: doc_decoder and vo restore $in differently"
    failed=1
  else
    echo "ok   $name"
  fi
}

for f in "$src"/tests/vectors/*.vo "$src"/fuzz/corpus/fuzz_compressed_file/v2_*.vo; do
  compare "$f" "$(basename "$f" .vo)"
done
# Version 2 over several frames and segments: vo only reads it, so the
# vectors restored above are written again in that version.
for name in stereo_frames mono_frames; do
  "$w2" "$scratch/$name.vo.wav" "$scratch/${name}_v2.vo"
  compare "$scratch/${name}_v2.vo" "${name}_v2"
done

# Wide samples as vo writes them today: each wide vector's WAV file, the
# 24-bit one also cut one and two bytes into a sample (the trailer then holds
# a part of a sample) and with an odd data size; and the 24-bit 5.1 one cut
# in its last sample frame.
wide() {  # wide NAME RULE [BYTES]: compress the rule's WAV (its first BYTES) and compare
  local name=$1 rule=$2 bytes=${3:-}
  "$gen" "$scratch/$name.in.wav" "$rule"
  if [ -n "$bytes" ]; then
    head -c "$bytes" "$scratch/$name.in.wav" > "$scratch/$name.cut.wav"
    mv "$scratch/$name.cut.wav" "$scratch/$name.in.wav"
  fi
  if ! "$vo" -quiet -overwrite "$scratch/$name.in.wav" "$scratch/$name.vo" > /dev/null; then
    echo "FAIL $name: vo does not compress it"
    failed=1
    return
  fi
  compare "$scratch/$name.vo" "$name"
  cmp -s "$scratch/$name.in.wav" "$scratch/$name.vo.wav" || { echo "FAIL $name: vo does not restore it"; failed=1; }
}
for rule in wide wide20 wide32 narrow24 wide51 widekinds; do wide "$rule" "$rule"; done
wide wide_cut1 wide $((44 + 3 * 40001 + 1))
wide wide_cut2 wide $((44 + 3 * 40001 + 2))
wide wide51_cut wide51 $((68 + 3 * 6 * 1000 + 3 * 4))
# An odd number of 3-byte samples: the data chunk is odd and padded.
"$gen" "$scratch/odd.wav" wide
le32() { printf "\\x%02x\\x%02x\\x%02x\\x%02x" $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
size=$((3 * 20001))
{
  printf 'RIFF'; printf "$(le32 $((4 + 24 + 8 + size + 1 + 12)))"
  head -c 36 "$scratch/odd.wav" | tail -c 28
  printf 'data'; printf "$(le32 $size)"
  head -c $((44 + size)) "$scratch/odd.wav" | tail -c $size
  printf '\0LIST'; printf "$(le32 4)"; printf 'tail'
} > "$scratch/odd.in.wav"
"$vo" -quiet -overwrite "$scratch/odd.in.wav" "$scratch/odd.vo" > /dev/null || { echo "FAIL odd: vo does not compress it"; failed=1; }
compare "$scratch/odd.vo" odd

refuse() {  # refuse FILE.vo WHAT
  if "$dd" "$1" "$scratch/refused.wav" 2> "$scratch/refused.txt"; then
    echo "FAIL doc_decoder accepts $2"
    failed=1
  else
    echo "ok   refuses $2: $(cat "$scratch/refused.txt")"
  fi
}
sample=$src/tests/vectors/sample.vo
{ printf 'VO05'; tail -c +5 "$sample"; } > "$scratch/v5.vo"
refuse "$scratch/v5.vo" "an unknown version"
size=$(wc -c < "$sample")
{ head -c $((size / 2)) "$sample"; printf '\x5a'; tail -c +$((size / 2 + 2)) "$sample"; } > "$scratch/damaged.vo"
cmp -s "$sample" "$scratch/damaged.vo" && { echo "FAIL the damaged copy is unchanged"; failed=1; }
refuse "$scratch/damaged.vo" "a damaged segment"
head -c $((size / 2)) "$sample" > "$scratch/cut.vo"
refuse "$scratch/cut.vo" "a file cut short"
{ printf 'VO03'; tail -c +5 "$scratch/wide.vo"; } > "$scratch/wide_v3.vo"
refuse "$scratch/wide_v3.vo" "24-bit samples in version 3"
exit $failed
