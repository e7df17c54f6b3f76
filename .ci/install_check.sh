#!/usr/bin/env bash
# Installs the dev build into a temporary prefix, then builds a small C program
# against the installed libvo with pkg-config (shared and static) and has it
# decode the bundled sample. Also checks that vo and its man page were
# installed. Expects build/dev to be built.
set -euo pipefail
cd "$(dirname "$0")/.."

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build/dev --prefix "$prefix" >/dev/null

pcfile=$(find "$prefix" -name vo.pc | head -n 1)
[ -n "$pcfile" ] || { echo "install_check: vo.pc was not installed" >&2; exit 1; }
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$pcfile")
libdir=$(pkg-config --variable=libdir vo)

test -x "$prefix/bin/vo"
test -f "$prefix/share/man/man1/vo.1"
"$prefix/bin/vo" -quiet -test tests/vectors/sample.vo

# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -pedantic tests/install/decode_check.c \
  $(pkg-config --cflags --libs vo) -Wl,-rpath,"$libdir" -o "$prefix/decode_shared"
"$prefix/decode_shared" tests/vectors/sample.vo tests/vectors/sample.wav

# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -pedantic tests/install/decode_check.c \
  $(pkg-config --cflags vo) -L"$libdir" -Wl,-Bstatic -lvo -Wl,-Bdynamic \
  $(pkg-config --static --libs-only-l vo | sed 's/-lvo //') $(pkg-config --static --libs-only-other vo) \
  -o "$prefix/decode_static"
"$prefix/decode_static" tests/vectors/sample.vo tests/vectors/sample.wav
if ldd "$prefix/decode_static" | grep -q libvo; then
  echo "install_check: the static build still needs libvo.so" >&2
  exit 1
fi
echo "install_check: OK"
