#!/usr/bin/env bash
# The threading tests under ThreadSanitizer: the thread counts, segment and
# single-segment stream paths, failures in the middle of a file, and the step
# pool with its streams (the test preset "tsan" selects them). Any data race
# report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset tsan -DVO_WERROR=ON
cmake --build --preset tsan
# Older ThreadSanitizer runtimes cannot map their shadow memory under the
# high address randomisation of recent kernels; without randomisation they
# always can.
run=()
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  run=(setarch "$(uname -m)" -R)
fi
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  "${run[@]}" ctest --preset tsan
