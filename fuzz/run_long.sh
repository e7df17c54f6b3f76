#!/usr/bin/env bash
# Long fuzzing, outside CI: every fuzz target (each fuzz/fuzz_*.cpp) runs
# under ASan + UBSan and under a plain -O2 build with UBSan alone, all in
# parallel, for HOURS hours of wall time. Each run starts from the target's
# seeds and kept findings, goes on after a finding (libFuzzer's fork mode),
# and keeps what it finds in build/fuzz-long/findings. At the end the new
# inputs that add coverage are merged into fuzz/corpus/<target> and a summary
# gives each run's executions, coverage (cov, ft) and findings.
#
#   fuzz/run_long.sh HOURS [TARGET...]      # default: every target
#   JOBS=4 fuzz/run_long.sh 2               # at most 4 fuzzing processes at once
#
# With more runs than JOBS, each run gets its share of the time, so the whole
# takes about HOURS; every target gets HOURS * JOBS / targets CPU-hours.
# A finding, once fixed, goes to fuzz/regressions/<target>/ (ctest replays
# it). Exit status 1 when anything was found.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: fuzz/run_long.sh HOURS [TARGET...]   (JOBS=N: processes at once)" >&2
  exit 2
}
[ $# -ge 1 ] || usage
hours=$1
shift
[[ $hours =~ ^[0-9]+([.][0-9]+)?$ ]] || usage
jobs=${JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || usage

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
for target in "${targets[@]}"; do
  [ -f "fuzz/$target.cpp" ] || { echo "no fuzz target $target (fuzz/$target.cpp)" >&2; exit 2; }
done

top=$PWD/build/fuzz-long
findings=$top/findings
mkdir -p "$findings"
build_jobs=$((jobs < 8 ? jobs : 8))

# configure NAME CXXFLAGS [CMAKE ARGS...]: a clang build of the targets.
configure() {
  local name=$1 flags=$2
  shift 2
  cmake -S . -B "$top/$name" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVO_BUILD_FUZZ=ON -DVO_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" "$@" >"$top/$name.configure.log"
  cmake --build "$top/$name" --parallel "$build_jobs" --target "${targets[@]}" \
    >"$top/$name.build.log" 2>&1 || { tail -n 40 "$top/$name.build.log" >&2; exit 1; }
}
echo "building ${#targets[@]} targets twice (logs in $top)"
configure asan "" -DVO_SANITIZE=ON
configure ubsan "-fsanitize=undefined -fno-sanitize-recover=all"

runs=()
for target in "${targets[@]}"; do
  for build in asan ubsan; do runs+=("$target $build"); done
done
slots=$(((${#runs[@]} + jobs - 1) / jobs))
seconds=$(awk -v h="$hours" -v s="$slots" 'BEGIN { t = int(h * 3600 / s); print t < 10 ? 10 : t }')
echo "${#runs[@]} runs of ${seconds}s, $jobs at a time"

# run TARGET BUILD: one fuzzing run in its own corpus directory.
run() {
  local target=$1 build=$2 dir=$top/runs/$1-$2
  rm -rf "$dir"
  mkdir -p "$dir/corpus"
  cp fuzz/corpus/"$target"/* "$dir/corpus/" 2>/dev/null || true
  cp fuzz/regressions/"$target"/* "$dir/corpus/" 2>/dev/null || true
  # -timeout, -rss_limit_mb: as in CI; an input that runs longer or takes
  # more memory is a finding.
  (cd "$dir" && timeout -k 60 $((seconds + 600)) "$top/$build/fuzz/$target" \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
    -artifact_prefix="$findings/$target-$build-" corpus >fuzz.log 2>&1) || true
  echo "done: $target $build"
}
export -f run
export top findings seconds
printf '%s\n' "${runs[@]}" | xargs -P "$jobs" -L 1 bash -c 'run "$@"' _

# Coverage-adding inputs of both runs go into the target's corpus.
for target in "${targets[@]}"; do
  mkdir -p "fuzz/corpus/$target"
  before=$(find "fuzz/corpus/$target" -type f | wc -l)
  "$top/asan/fuzz/$target" -merge=1 -timeout=25 -rss_limit_mb=2048 "fuzz/corpus/$target" \
    "$top/runs/$target-asan/corpus" "$top/runs/$target-ubsan/corpus" \
    >"$top/runs/$target-merge.log" 2>&1 || echo "warning: merging $target failed" >&2
  after=$(find "fuzz/corpus/$target" -type f | wc -l)
  echo "corpus $target: $before -> $after inputs"
done

# The summary: the last progress line of each run (executions, cov, ft,
# crashes), and the findings on disk.
found=0
printf '%-28s %-6s %12s %8s %8s %s\n' target build executions cov ft findings
for target in "${targets[@]}"; do
  for build in asan ubsan; do
    log=$top/runs/$target-$build/fuzz.log
    line=$(grep -E '^#[0-9]+: cov: ' "$log" | tail -n 1 || true)
    execs=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$line")
    cov=$(sed -E 's/.* cov: ([0-9]+).*/\1/' <<<"$line")
    ft=$(sed -E 's/.* ft: ([0-9]+).*/\1/' <<<"$line")
    count=$(find "$findings" -name "$target-$build-*" -type f | wc -l)
    found=$((found + count))
    printf '%-28s %-6s %12s %8s %8s %s\n' "$target" "$build" "${execs:-?}" "${cov:-?}" \
      "${ft:-?}" "$count"
  done
done
if [ "$found" -gt 0 ]; then
  echo "$found findings in $findings" >&2
  exit 1
fi
echo "nothing found"
