#!/usr/bin/env bash
# The Python package voaudio and its tests. On a Debian machine, as root, it
# installs Python's development files, NumPy, Dask, pybind11 and pytest; the
# package goes into a virtual environment that sees those system packages,
# built with no network over the libvo.a of the dev build (run that first),
# and its tests start a LocalCluster and dask scheduler/worker programs.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    python3 python3-dev python3-venv python3-pip python3-setuptools python3-numpy \
    python3-dask python3-distributed pybind11-dev python3-pybind11 python3-pytest
fi

build=${VO_BUILD_DIR:-build/dev}
[ -f "$build/libvo.a" ] && [ -x "$build/vo" ] ||
  { echo "$build has no libvo.a and vo: build the dev preset first" >&2; exit 1; }
venv=build/python-venv
/usr/bin/python3 -m venv --system-site-packages --clear "$venv"
VO_BUILD_DIR=$build timeout 600 "$venv/bin/python" -m pip install -q --no-build-isolation \
  --no-index ./python
# From the top directory, so that the tests import the installed package.
VO_BINARY=$build/vo timeout 900 "$venv/bin/python" -m pytest -q -p no:cacheprovider python/tests
