#!/usr/bin/env bash
# run_corpus.sh - compression benchmark of vo against flac -8 and wavpack -hh
# on the development corpus of real music. Not a test; CI does not run it.
#
# Usage:  bench/run_corpus.sh CORPUS_DIR [VO_BINARY]
#   CORPUS_DIR  where the corpus WAV files are built (kept outside the
#               repository; a later run reuses them).
#   VO_BINARY   the vo program to measure (default: build/dev/vo, built with
#               the dev preset when missing).
# Environment: BUILD_CORPUS names the corpus script (default
# ../shared/bench/build_corpus.sh beside the repository, or beside the main
# work tree when run from a linked one).
#
# Every file is compressed and restored by each codec, every restored file is
# compared with the original byte for byte, and a table shows the compressed
# size as a percentage of the WAV size and the encode and decode speed as
# multiples of real time, per file and in total. Runs one file at a time.
set -euo pipefail
export LC_ALL=C

[ $# -ge 1 ] || { sed -n '2,18s/^# \{0,1\}//p' "$0"; exit 2; }
REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$1"
CORPUS=$(cd "$1" && pwd)
case "$CORPUS/" in "$REPO"/*) echo "error: keep CORPUS_DIR outside the repository" >&2; exit 2 ;; esac
if [ -z "${BUILD_CORPUS:-}" ]; then
    # Beside the repository; from a linked work tree, beside its main one.
    BUILD_CORPUS=$REPO/../shared/bench/build_corpus.sh
    if [ ! -f "$BUILD_CORPUS" ] && common=$(git -C "$REPO" rev-parse --path-format=absolute --git-common-dir 2>/dev/null); then
        BUILD_CORPUS=$(dirname "$common")/../shared/bench/build_corpus.sh
    fi
fi
[ -f "$BUILD_CORPUS" ] || { echo "error: corpus script $BUILD_CORPUS not found (set BUILD_CORPUS)" >&2; exit 2; }
VO=${2:-$REPO/build/dev/vo}

SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
need=()
command -v flac >/dev/null || need+=(flac)
command -v wavpack >/dev/null || need+=(wavpack)
if [ ${#need[@]} -gt 0 ]; then
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >&2
fi
if [ ! -x "$VO" ]; then
    (cd "$REPO" && cmake --preset dev >/dev/null && cmake --build --preset dev --target vo >/dev/null)
fi

bash "$BUILD_CORPUS" "$CORPUS" >&2

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

now() { date +%s.%N; }

# Seconds of audio in a canonical WAV file: data bytes / (rate * block align).
duration() {
    local rate align data
    rate=$(od -An -t u4 -j 24 -N 4 "$1" | tr -d ' ')
    align=$(od -An -t u2 -j 32 -N 2 "$1" | tr -d ' ')
    data=$(od -An -t u4 -j 40 -N 4 "$1" | tr -d ' ')
    awk -v d="$data" -v r="$rate" -v a="$align" 'BEGIN { printf "%.6f", d / (r * a) }'
}

# run CODEC IN.wav -> prints "compressed_bytes encode_seconds decode_seconds"
run() {
    local codec=$1 in=$2 packed out=$WORK/restored.wav t0 t1 t2
    rm -f "$WORK"/packed.* "$out"
    case $codec in
        vo)      packed=$WORK/packed.vo
                 t0=$(now); "$VO" -overwrite "$in" "$packed" >/dev/null
                 t1=$(now); "$VO" -overwrite "$packed" "$out" >/dev/null ;;
        flac)    packed=$WORK/packed.flac
                 t0=$(now); flac -8 -s -f -o "$packed" "$in"
                 t1=$(now); flac -d -s -f -o "$out" "$packed" ;;
        wavpack) packed=$WORK/packed.wv
                 t0=$(now); wavpack -hh -q -y "$in" -o "$packed" >/dev/null 2>&1
                 t1=$(now); wvunpack -q -y "$packed" -o "$out" >/dev/null 2>&1 ;;
    esac
    t2=$(now)
    if ! cmp -s "$in" "$out"; then
        echo "error: $codec did not restore $(basename "$in") exactly" >&2
        exit 1
    fi
    echo "$(stat -c %s "$packed") $(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }') $(awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }')"
}

codecs=(vo flac wavpack)
results=$WORK/results.txt
: > "$results"
for wav in "$CORPUS"/*.wav; do
    name=$(basename "$wav" .wav)
    size=$(stat -c %s "$wav")
    secs=$(duration "$wav")
    for codec in "${codecs[@]}"; do
        measured=$(run "$codec" "$wav")  # a failed round trip ends the run here
        echo "$name $codec $size $secs $measured" >> "$results"
        printf '.' >&2
    done
done
echo >&2

awk -v order="${codecs[*]}" '
    BEGIN { n = split(order, codec, " ") }
    {
        file = $1; c = $2
        if (!(file in seen)) { seen[file] = 1; files[++nf] = file }
        wav[file] = $3; secs[file] = $4
        packed[file, c] = $5; enc[file, c] = $6; dec[file, c] = $7
        tw[c] += $3; ts[c] += $4; tp[c] += $5; te[c] += $6; td[c] += $7
    }
    END {
        printf "%-40s", "file (size %, encode x, decode x)"
        for (i = 1; i <= n; i++) printf " | %-24s", codec[i]
        printf "\n"
        for (f = 1; f <= nf; f++) {
            file = files[f]
            printf "%-40s", file
            for (i = 1; i <= n; i++) {
                c = codec[i]
                printf " | %6.2f%% %7.1fx %7.1fx", 100 * packed[file, c] / wav[file],
                       secs[file] / enc[file, c], secs[file] / dec[file, c]
            }
            printf "\n"
        }
        printf "%-40s", "total"
        for (i = 1; i <= n; i++) {
            c = codec[i]
            printf " | %6.2f%% %7.1fx %7.1fx", 100 * tp[c] / tw[c], ts[c] / te[c], ts[c] / td[c]
        }
        printf "\n"
    }' "$results"
