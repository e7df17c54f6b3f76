#!/usr/bin/env bash
# The Python package voaudio and its tests. On a Debian machine, as root, it
# installs Python's development files, NumPy, Dask, pybind11, wheel, soundfile
# (the tests' reference for soundfile's behaviour) and pytest. pip builds a
# wheel with no network over the libvo.a of a CMake build made before; the
# wheel goes into a fresh virtual environment that sees those system
# packages, and the tests run against it, not the source tree: they start a
# LocalCluster and dask scheduler/worker programs.
#
#   bash .ci/python.sh         over build/dev: every test
#   bash .ci/python.sh asan    over build/asan, the extension under ASan and
#                              UBSan too: the tests of the package itself
set -euo pipefail
cd "$(dirname "$0")/.."

packages="python3 python3-dev python3-venv python3-pip python3-setuptools python3-wheel
  python3-numpy python3-dask python3-distributed pybind11-dev python3-pybind11 python3-pytest
  python3-soundfile python3-mutagen"
missing=
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing="$missing $p"
done
# apt-get only when something is missing: a local run as root leaves dpkg alone.
if [ -n "$missing" ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
fi

mode=${1:-dev}
build=${VO_BUILD_DIR:-build/$mode}
[ -f "$build/libvo.a" ] && [ -x "$build/vo" ] ||
  { echo "$build has no libvo.a and vo: build the $mode preset first" >&2; exit 1; }
venv=build/python-venv-$mode
wheels=build/python-wheel-$mode
# setuptools reuses objects in python/build whatever flags made them.
rm -rf python/build "$wheels"
tests=python/tests
preload=
if [ "$mode" = asan ]; then
  export CFLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  export LDFLAGS="-fsanitize=address,undefined"
  tests="python/tests/test_audio.py python/tests/test_soundfile_like.py"
  preload="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)"
fi
# Debian's interpreter: the one that sees Debian's NumPy, Dask and pybind11.
VO_BUILD_DIR=$build timeout 600 /usr/bin/python3 -m pip wheel -q --no-build-isolation \
  --no-index --no-deps -w "$wheels" ./python
rm -rf python/build
/usr/bin/python3 -m venv --system-site-packages --clear "$venv"
"$venv/bin/python" -m pip install -q --no-index --no-deps "$wheels"/voaudio-*.whl
# From the top directory, which holds no voaudio: the tests import the
# installed wheel (checked first).
LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 "$venv/bin/python" -c 'import sys, voaudio
p = voaudio.__file__
sys.exit(0 if "/site-packages/" in p else "voaudio imported from " + p)'
# shellcheck disable=SC2086
LD_PRELOAD=$preload ASAN_OPTIONS=detect_leaks=0 VO_BINARY=$build/vo \
  timeout 900 "$venv/bin/python" -m pytest -q -p no:cacheprovider $tests
