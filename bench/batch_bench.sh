#!/usr/bin/env bash
# Batch throughput of vo against the same work done by one-thread vo
# processes side by side, and the cost of syncing each output to the disk.
#
#   bench/batch_bench.sh VO [CORPUS_DIR] [N ...]
#
# Batch: 30 pieces of 30 s cut from the corpus WAV files (windows 5 s apart,
# round robin over the files at least 30 s long). For each N (default 4 and
# the processor count): `vo -threads=N` on the whole batch, and `xargs -P N`
# of `vo -threads=1` one file each, both held to N processors with taskset,
# compressing and then restoring. The two alternate five times; the figures
# are medians, the ratio their time over ours (1.00 = the same throughput,
# higher is better).
#
# Sync: 100 pieces of 1 s compressed by one vo run, with the outputs synced as
# always, and with fsync turned into a no-op by a preloaded shim, on the disk
# that holds the work folder (set TMPDIR to choose it; tmpfs syncs nothing).
#
# Needs sox (cutting the pieces), taskset and a C compiler (the shim).
set -euo pipefail

vo=$(readlink -f "${1:?usage: batch_bench.sh VO [CORPUS_DIR] [N ...]}")
corpus=${2:-/work/corpus}
shift $(($# >= 2 ? 2 : 1))
cpus=$(nproc)
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(4 "$cpus")

work=$(mktemp -d "${TMPDIR:-/tmp}/vo-batch-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/wav" "$work/vo" "$work/back" "$work/small" "$work/small_vo"

seconds() { soxi -D "$1" | cut -d. -f1; }

# 30 windows of 30 s, round robin over the long files.
mapfile -t sources < <(for f in "$corpus"/*.wav; do [ "$(seconds "$f")" -ge 30 ] && echo "$f"; done)
[ ${#sources[@]} -gt 0 ] || { echo "no WAV file of 30 s or more in $corpus" >&2; exit 1; }
made=0
for start in 0 5 10 15 20 25 30 35 40 45 50 55 60; do
  for f in "${sources[@]}"; do
    [ $made -lt 30 ] || break 2
    [ $((start + 30)) -le "$(seconds "$f")" ] || continue
    sox "$f" "$work/wav/$(printf 'p%02d' $made).wav" trim "$start" 30
    made=$((made + 1))
  done
done
[ $made -eq 30 ] || { echo "the corpus gives only $made pieces of 30 s" >&2; exit 1; }

wall() {  # command...: prints its wall time in seconds
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  echo "$t1 $t0" | awk '{ printf "%.3f", $1 - $2 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The two commands alternate, five times each, so that a machine whose load
# drifts treats both alike; the ratio is the median of the five pairs'.
compare() {  # ours theirs args...: prints "ours-median theirs-median ratio-median"
  local ours=$1 theirs=$2 a b ta=() tb=() r=()
  shift 2
  for _ in 1 2 3 4 5; do
    a=$(wall "$ours" "$@")
    b=$(wall "$theirs" "$@")
    ta+=("$a") tb+=("$b") r+=("$(echo "$b $a" | awk '{ printf "%.4f", $1 / $2 }')")
  done
  echo "$(printf '%s\n' "${ta[@]}" | median) $(printf '%s\n' "${tb[@]}" | median) $(printf '%s\n' "${r[@]}" | median)"
}

ours_compress() { taskset -c "0-$(($1 - 1))" "$vo" -threads="$1" -quiet -overwrite -outdir="$work/vo" "$work"/wav/*.wav; }
theirs_compress() {
  printf '%s\n' "$work"/wav/*.wav |
    taskset -c "0-$(($1 - 1))" xargs -P "$1" -n 1 "$vo" -threads=1 -quiet -overwrite -outdir="$work/vo"
}
ours_restore() { taskset -c "0-$(($1 - 1))" "$vo" -threads="$1" -quiet -overwrite -outdir="$work/back" "$work"/vo/*.vo; }
theirs_restore() {
  printf '%s\n' "$work"/vo/*.vo |
    taskset -c "0-$(($1 - 1))" xargs -P "$1" -n 1 "$vo" -threads=1 -quiet -overwrite -outdir="$work/back"
}

echo "vo: $vo"
echo "batch: 30 files of 30 s from $corpus, $cpus processors, load $(cut -d' ' -f1 /proc/loadavg) at the start"
echo "medians of 5 alternating runs, seconds; ratio = xargs time / vo time"
printf '%-4s %-10s %10s %10s %7s\n' N direction vo xargs ratio
for n in "${counts[@]}"; do
  [ "$n" -le "$cpus" ] || continue
  for direction in compress restore; do
    read -r a b ratio < <(compare "ours_$direction" "theirs_$direction" "$n")
    printf '%-4s %-10s %10s %10s %7.2f\n' "$n" "$direction" "$a" "$b" "$ratio"
  done
done
for f in "$work"/wav/*.wav; do
  cmp -s "$f" "$work/back/$(basename "$f")" || { echo "restored file differs: $f" >&2; exit 1; }
done

# The cost of the syncs: 100 files of 1 s.
for i in $(seq -w 0 99); do
  sox "$work/wav/p00.wav" "$work/small/s$i.wav" trim "$((10#$i % 29))" 1
done
cat >"$work/nosync.c" <<'EOF'
int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
EOF
cc -shared -fPIC -O2 -o "$work/nosync.so" "$work/nosync.c"
synced() { "$vo" -quiet -overwrite -outdir="$work/small_vo" "$work"/small/*.wav; }
unsynced() { LD_PRELOAD="$work/nosync.so" "$vo" -quiet -overwrite -outdir="$work/small_vo" "$work"/small/*.wav; }
read -r a b ratio < <(compare synced unsynced)
echo "sync: 100 files of 1 s on $(df -T "$work" | awk 'NR == 2 { print $2 }'): synced ${a}s, fsync off ${b}s (medians), cost $(echo "$ratio" | awk '{ printf "%.1f%%", (1 / $1 - 1) * 100 }')"
