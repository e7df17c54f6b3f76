#!/usr/bin/env bash
# Builds the plug-in and its test host with ThreadSanitizer (the codec stays
# uninstrumented, so the run is quick) and runs the host tests, in which the
# host's thread polls, seeks, pauses and stops while the decode thread plays.
# Any report fails the check.
#
# Usage: tools/plugin_tsan_check.sh [BUILD_DIR]   (default: build/plugin-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/plugin-tsan}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVO_BUILD_TESTS=OFF \
  -DVO_BUILD_PLUGIN_TESTS=ON -DVO_PLUGIN_TSAN=ON -DVO_WERROR=ON > /dev/null
cmake --build "$build" --target plugin_host_tests -j"$(($(nproc) < 8 ? $(nproc) : 8))" \
  > "$build/build.log" 2>&1 || { cat "$build/build.log" >&2; exit 1; }

# The sanitizer expects the usual address layout, which kernels with wide
# address randomisation break; turn randomisation off where that is allowed.
norandom=()
if setarch "$(uname -m)" -R true 2> /dev/null; then norandom=(setarch "$(uname -m)" -R); fi
cd "$build/plugin"
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
  timeout -k 10 600 "${norandom[@]}" ./plugin_host_tests --gtest_brief=1
