#!/usr/bin/env bash
# run_corpus.sh - compression benchmark of vo against flac -8 and wavpack -hh
# on the development corpus of real music. Not a test; CI does not run it.
#
# Usage:  bench/run_corpus.sh [--threads] [--v4] CORPUS_DIR [VO_BINARY]
#   CORPUS_DIR  where the corpus WAV files are built (kept outside the
#               repository; a later run reuses them).
#   VO_BINARY   the vo program to measure (default: build/dev/vo, built with
#               the dev preset when missing).
#   --v4        adds a column for vo -v4 (format version 4) beside vo.
#   --threads   adds a second table: vo's speed at 1, 2, 4 and all threads,
#               with peak memory, next to flac -8 and wavpack -hh, on every
#               file and on joined files of 2 and 7 minutes, and the -noseek
#               stream of one segment (1 thread against all) on one file, and the
#               machine's ceiling: the 7-minute file in pieces, coded by one
#               one-thread process per processor at once.
# Environment: VO_FLAGS adds flags to both vo columns (VO_FLAGS=-noseek).
# BUILD_CORPUS names the corpus script (default
# ../shared/bench/build_corpus.sh beside the repository, or beside the main
# work tree when run from a linked one).
#
# Every file is compressed and restored by each codec, every restored file is
# compared with the original byte for byte, and a table shows the compressed
# size as a percentage of the WAV size and the encode and decode speed as
# multiples of real time, per file and in total. Runs one file at a time.
set -euo pipefail
export LC_ALL=C

THREADS_TABLE=0
V4_COLUMN=0
while [ "${1:-}" = --threads ] || [ "${1:-}" = --v4 ]; do
    if [ "$1" = --threads ]; then THREADS_TABLE=1; else V4_COLUMN=1; fi
    shift
done
read -r -a VO_EXTRA <<< "${VO_FLAGS:-}"
[ $# -ge 1 ] || { sed -n '2,26s/^# \{0,1\}//p' "$0"; exit 2; }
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
        vo|vo4)  packed=$WORK/packed.vo
                 local version=()
                 [ "$codec" = vo4 ] && version=(-v4)
                 t0=$(now); "$VO" -overwrite "${version[@]}" "${VO_EXTRA[@]}" "$in" "$packed" >/dev/null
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
[ "$V4_COLUMN" = 1 ] && codecs=(vo vo4 flac wavpack)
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

[ "$THREADS_TABLE" = 1 ] || exit 0

# ---- Threads table ---------------------------------------------------------
# Speeds are multiples of real time (audio seconds / wall seconds); peak is the
# largest resident set of any vo run on the file, in MB. The machine's load
# average is shown before and after, since other work on it skews the speeds.
ALL=$(nproc)
thread_counts=(1 2 4 "$ALL")

# Joins canonical WAV files of one format (44-byte header) into one.
le32() {
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
                     $((($1 >> 16) & 255)) $((($1 >> 24) & 255)))"
}
join_wavs() {
    local out=$1 data=0 f
    shift
    for f in "$@"; do data=$((data + $(stat -c %s "$f") - 44)); done
    { head -c 4 "$1"; le32 $((data + 36)); head -c 36 "$1" | tail -c 28; printf data; le32 "$data"
      for f in "$@"; do tail -c +45 "$f"; done; } > "$out"
}
stereo44=()
for wav in "$CORPUS"/*.wav; do
    [ "$(od -An -t u4 -j 24 -N 4 "$wav" | tr -d ' ')" = 44100 ] &&
        [ "$(od -An -t u2 -j 22 -N 2 "$wav" | tr -d ' ')" = 2 ] &&
        [ "$(stat -c %s "$wav")" -gt 44 ] && stereo44+=("$wav")
done
long2=$WORK/joined-2min.wav
long7=$WORK/joined-all.wav
join_wavs "$long2" "${stereo44[0]}" "${stereo44[1]}"
join_wavs "$long7" "${stereo44[@]}"

# timed CMD... -> prints "seconds peak_kb"
timed() {
    local t0 t1
    t0=$(now)
    /usr/bin/time -f %M -o "$WORK/peak" "$@" >/dev/null 2>&1
    t1=$(now)
    echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }') $(cat "$WORK/peak")"
}

# vo_threads IN.wav SEEKFLAG THREADS -> "enc_s dec_s peak_kb"
vo_threads() {
    local in=$1 flag=$2 t=$3 enc dec
    rm -f "$WORK"/t.vo "$WORK"/t.wav
    enc=$(timed "$VO" -overwrite $flag -threads="$t" "$in" "$WORK/t.vo")
    dec=$(timed "$VO" -overwrite -threads="$t" "$WORK/t.vo" "$WORK/t.wav")
    cmp -s "$in" "$WORK/t.wav" || { echo "error: vo -threads=$t did not restore $in" >&2; exit 1; }
    set -- $enc $dec
    echo "$1 $3 $(( $2 > $4 ? $2 : $4 ))"
}

echo
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($ALL processors)"
printf '%-40s' "threads: encode x / decode x"
for t in "${thread_counts[@]}"; do printf ' | %-15s' "vo ${t}t"; done
printf ' | %-15s | %-15s | %s\n' "flac -8" "wavpack -hh" "vo peak MB 1t/${ALL}t"
rows=()
for wav in "$CORPUS"/*.wav "$long2" "$long7"; do rows+=("$wav|"); done
rows+=("${stereo44[0]}|-noseek")
for row in "${rows[@]}"; do
    wav=${row%|*}; flag=${row#*|}
    secs=$(duration "$wav")
    label=$(basename "$wav" .wav)${flag:+ $flag}
    printf '%-40s' "$label"
    peak1=0; peakall=0
    for t in "${thread_counts[@]}"; do
        if [ -n "$flag" ] && [ "$t" != 1 ] && [ "$t" != "$ALL" ]; then printf ' | %-15s' "-"; continue; fi
        set -- $(vo_threads "$wav" "$flag" "$t")
        printf ' | %6.1fx %6.1fx' "$(awk -v s="$secs" -v e="$1" 'BEGIN { print s / e }')" \
               "$(awk -v s="$secs" -v d="$2" 'BEGIN { print s / d }')"
        [ "$t" = 1 ] && peak1=$3
        [ "$t" = "$ALL" ] && peakall=$3
    done
    for codec in flac wavpack; do
        if [ -n "$flag" ]; then printf ' | %-15s' "-"; continue; fi
        set -- $(run "$codec" "$wav")
        printf ' | %6.1fx %6.1fx' "$(awk -v s="$secs" -v e="$2" 'BEGIN { print s / e }')" \
               "$(awk -v s="$secs" -v d="$3" 'BEGIN { print s / d }')"
    done
    printf ' | %5.1f / %5.1f\n' "$(awk -v k="$peak1" 'BEGIN { print k / 1024 }')" \
           "$(awk -v k="$peakall" 'BEGIN { print k / 1024 }')"
done
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"

# ---- Ceiling -----------------------------------------------------------------
# What the machine gives ALL one-thread runs at once: the joined file cut into
# ALL pieces, each coded by a one-thread vo process of its own, all started
# together, against one vo on the whole file. One processor's speed falls as
# more of them work (shared caches and clock, and on a virtual machine the
# host's other guests), so this, not ALL times the one-thread speed, is what a
# threaded run could reach at best. Rounds are interleaved, as the machine's
# speed drifts from minute to minute.
echo
echo "ceiling: $(basename "$long7" .wav) cut into $ALL pieces, coded by $ALL one-thread processes at once"
data=$(( $(stat -c %s "$long7") - 44 ))
piece=$(( data / ALL / 4 * 4 ))
for ((i = 0; i < ALL; i++)); do
    n=$piece
    [ "$i" = $((ALL - 1)) ] && n=$((data - piece * (ALL - 1)))
    { head -c 4 "$long7"; le32 $((n + 36)); head -c 36 "$long7" | tail -c 28; printf data; le32 "$n"
      dd if="$long7" bs=1M iflag=skip_bytes,count_bytes skip=$((44 + i * piece)) count="$n" \
         status=none; } > "$WORK/piece$i.wav"
    "$VO" -quiet -overwrite -threads=1 "$WORK/piece$i.wav" "$WORK/piece$i.vo"
done
"$VO" -quiet -overwrite -threads=1 "$long7" "$WORK/whole.vo"
elapsed() {
    local t0
    t0=$(now)
    "$@" >/dev/null 2>&1
    awk -v a="$t0" -v b="$(now)" 'BEGIN { print b - a }'
}
pieces() {  # pieces enc|dec
    local i
    for ((i = 0; i < ALL; i++)); do
        if [ "$1" = enc ]; then
            "$VO" -quiet -overwrite -threads=1 "$WORK/piece$i.wav" "$WORK/out$i.vo" &
        else
            "$VO" -quiet -overwrite -threads=1 "$WORK/piece$i.vo" "$WORK/out$i.wav" &
        fi
    done
    wait
}
printf '%-8s | %-44s | %s\n' "" "encode: 1t s  ${ALL}t s (x)  pieces s (x)  of ceiling" \
       "decode: 1t s  ${ALL}t s (x)  pieces s (x)  of ceiling"
for round in 1 2 3; do
    e1=$(elapsed "$VO" -quiet -overwrite -threads=1 "$long7" "$WORK/t.vo")
    eN=$(elapsed "$VO" -quiet -overwrite -threads="$ALL" "$long7" "$WORK/t.vo")
    eP=$(elapsed pieces enc)
    d1=$(elapsed "$VO" -quiet -overwrite -threads=1 "$WORK/whole.vo" "$WORK/t.wav")
    dN=$(elapsed "$VO" -quiet -overwrite -threads="$ALL" "$WORK/whole.vo" "$WORK/t.wav")
    dP=$(elapsed pieces dec)
    cmp -s "$long7" "$WORK/t.wav" || { echo "error: vo did not restore $long7" >&2; exit 1; }
    printf 'round %d  ' "$round"
    for set in "$e1 $eN $eP" "$d1 $dN $dP"; do
        set -- $set
        awk -v one="$1" -v all="$2" -v p="$3" 'BEGIN {
            printf " | %6.2f %6.2f (%5.2fx) %6.2f (%5.2fx) %5.1f %%", one, all, one / all, p, one / p, 100 * p / all }'
    done
    echo
done
rm -f "$WORK"/piece* "$WORK"/out*
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
