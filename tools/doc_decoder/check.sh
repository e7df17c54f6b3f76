#!/usr/bin/env bash
# Decodes every vector of tests/vectors (versions 3 and 4), the version-2 fuzz
# seeds, and version-2 copies of the multi-segment vectors with doc_decoder,
# which is written from doc/format.md alone, and compares each result byte for
# byte with what vo restores: a format change that the document does not
# describe fails here. Also checks that doc_decoder refuses an unknown version
# and a damaged file.
#
# Usage: check.sh DOC_DECODER VO WRITE_VERSION2 SOURCE_DIR SCRATCH_DIR
set -euo pipefail
dd=$1 vo=$2 w2=$3 src=$4 scratch=$5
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
exit $failed
