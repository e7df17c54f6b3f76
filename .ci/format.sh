#!/usr/bin/env bash
# Fails when a C or C++ file of the tree differs from what clang-format makes
# of it with the repository's .clang-format. To mend: clang-format -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null && ! command -v clang-format >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends clang-format
fi
git ls-files -z '*.c' '*.h' '*.cpp' ':!:web/node_modules' | xargs -0 clang-format --dry-run -Werror
echo "formatting: every C and C++ file is as clang-format writes it"
