#!/usr/bin/env bash
# The web page: builds libvo for WebAssembly with Debian's emscripten (preset
# wasm, into web/dist) and runs the page's tests in Debian's headless
# Chromium against the native vo of build/dev (built by the README's test
# command before this step). Neither npm nor the test driver downloads a
# browser.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  wanted=(emscripten chromium)
  # A Node.js from elsewhere (with its own npm) conflicts with Debian's npm.
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    wanted+=(nodejs npm)
  fi
  missing=()
  for p in "${wanted[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  if [ ${#missing[@]} -gt 0 ]; then
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
fi

cmake --preset wasm -DVO_WERROR=ON
cmake --build --preset wasm

test -x build/dev/vo -a -x build/dev/tests/write_version2 ||
  cmake --build --preset dev --target vo write_version2

cd web
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
timeout 300 npm ci --no-audit --no-fund
timeout 900 npm test
