#!/usr/bin/env bash
# Fuzzing step of CI: builds the libFuzzer targets (every fuzz/fuzz_*.cpp)
# with clang under AddressSanitizer and UndefinedBehaviorSanitizer and runs
# each for a bounded time on its seed corpus. Any finding (crash, sanitizer
# report, leak, abort, an input that runs too long or uses too much memory)
# fails the step.
#
#   .ci/fuzz.sh                                   # the times below
#   FUZZ_SECONDS=5 .ci/fuzz.sh                    # every target 5 s
#   FUZZ_SECONDS_fuzz_wav_reader=60 .ci/fuzz.sh   # one target's time
#
# The seeds are copied into a scratch corpus, so the run never adds files to
# fuzz/corpus. Findings are kept in build/fuzz/findings for inspection. Long
# runs outside CI: fuzz/run_long.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang's libFuzzer and sanitizer runtimes come in libclang-rt-14-dev, which
# the clang package only recommends.
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null &&
    ! dpkg -s clang libclang-rt-14-dev >/dev/null 2>&1; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends clang libclang-rt-14-dev
fi

BUILD=build/fuzz
cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVO_BUILD_FUZZ=ON -DVO_SANITIZE=ON -DVO_BUILD_TESTS=OFF -DVO_WERROR=ON
JOBS=${JOBS:-$(nproc)}
targets=()
for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake --build "$BUILD" --parallel "$JOBS" --target "${targets[@]}"

JOBS_DIR="$BUILD/runs"
FINDINGS="$BUILD/findings"
rm -rf "$JOBS_DIR"
mkdir -p "$JOBS_DIR" "$FINDINGS"

# run TARGET SECONDS: fuzzes TARGET from its seeds for SECONDS seconds.
run() {
  local target=$1 seconds=$2 corpus="$JOBS_DIR/$1"
  mkdir -p "$corpus"
  cp fuzz/corpus/"$target"/* "$corpus"/
  echo "== $target: ${seconds}s from $(ls "$corpus" | wc -l) seeds"
  # -timeout: one input may decode a few whole frames under the sanitizers;
  # far longer than that is a hang. -rss_limit_mb: decoding is bounded by the
  # frame size, so memory beyond this is a fault too.
  if ! "$BUILD/fuzz/$target" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$FINDINGS/$target-" \
      "$corpus" >"$JOBS_DIR/$target.log" 2>&1; then
    tail -n 60 "$JOBS_DIR/$target.log"
    echo "error: $target found a fault; inputs in $FINDINGS" >&2
    echo "(once fixed, keep the input in fuzz/regressions/$target/: ctest replays it)" >&2
    return 1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^Done' "$JOBS_DIR/$target.log" || true
}

# Seconds per target, about 90 in all: the whole-file decoder gets the most;
# a target not named here gets 10.
seconds_of() {
  case $1 in
    fuzz_compressed_file) echo 30 ;;
    fuzz_libvo_callbacks | fuzz_wav_reader | fuzz_salvage) echo 15 ;;
    *) echo 10 ;;
  esac
}
for target in "${targets[@]}"; do
  own=FUZZ_SECONDS_$target
  run "$target" "${!own:-${FUZZ_SECONDS:-$(seconds_of "$target")}}"
done
# Fork mode runs the inputs in child processes, each with scratch names of
# its own: none may be left once the children are done.
scratch=$(mktemp -d)
VO_FUZZ_SCRATCH="$scratch" "$BUILD/fuzz/fuzz_salvage" -fork=2 -max_total_time=10 -timeout=25 \
  -rss_limit_mb=2048 -artifact_prefix="$FINDINGS/fuzz_salvage-fork-" "$JOBS_DIR/fuzz_salvage" \
  >"$JOBS_DIR/fork.log" 2>&1 || { tail -n 60 "$JOBS_DIR/fork.log"; exit 1; }
left=$(ls "$scratch")
rm -rf "$scratch"
[ -z "$left" ] || { echo "error: fork mode left scratch files: $left" >&2; exit 1; }
echo "fuzzing found nothing"
