#!/usr/bin/env bash
# Cross-builds the 32-bit Windows binaries (in_vo.dll, libvo.dll, vo.exe and
# the plug-in test host) with mingw-w64, checks what the DLLs export and what
# every binary imports, then, under Wine in a fresh throw-away prefix, runs the
# plug-in host tests against in_vo.dll and has vo.exe compress and restore
# sample files, its output compared byte for byte with the Linux vo's.
#
# Usage: tools/windows_check.sh [LINUX_VO]   (default: build/dev/vo, built when missing)
# Installs what it needs when run as root. Wine must be there and able to run
# 32-bit programs, or the check fails; VO_WINE_OPTIONAL=1 (for machines that
# cannot have Wine) makes it say so and skip only the Wine part. Wine runs
# headless and silent in a throw-away prefix, every Wine program under a time
# limit, and its server is stopped at the end.
set -euo pipefail
linux_vo=${1:+$(realpath -m "$1")}  # relative to the caller's folder
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build/mingw32
linux_vo=${linux_vo:-$root/build/dev/vo}

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "windows_check: ok: $*"; }
fail() { failed=$((failed + 1)); echo "windows_check: FAILED: $*" >&2; }
ts() { date +%s; }
T0=$(ts)

installed() { dpkg-query -W -f='${Status}\n' "$1" 2>/dev/null | grep -qx 'install ok installed'; }
apt_install() {
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=600 "$@" > /dev/null
}

# 1. Packages, only those missing. No recommends: they would add graphics,
# fonts and sound libraries that headless Wine never touches.
# The host test is built with GoogleTest compiled from Debian's sources.
if ! installed g++-mingw-w64-i686-posix || ! installed wine || ! installed wine32:i386 ||
  ! command -v python3 > /dev/null || [ ! -d /usr/src/googletest ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "windows_check: installing the cross compiler and Wine"
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    apt-get update -qq -o DPkg::Lock::Timeout=600 || true
    installed g++-mingw-w64-i686-posix || apt_install g++-mingw-w64-i686-posix
    command -v python3 > /dev/null || apt_install python3
    [ -d /usr/src/googletest ] || apt_install googletest
    if ! installed wine || ! installed wine32:i386; then
      apt_install wine wine32:i386 || echo "windows_check: Wine could not be installed" >&2
    fi
  fi
fi
installed g++-mingw-w64-i686-posix || { echo "windows_check: the mingw-w64 cross compiler is missing" >&2; exit 1; }
wine_ok=false
if installed wine && installed wine32:i386 && command -v wine > /dev/null; then wine_ok=true; fi
if ! $wine_ok && [ "${VO_WINE_OPTIONAL:-0}" != 1 ]; then
  echo "windows_check: Wine with wine32:i386 is missing (VO_WINE_OPTIONAL=1 skips the tests under Wine)" >&2
  exit 1
fi
command -v python3 > /dev/null || { echo "windows_check: python3 is missing" >&2; exit 1; }
echo "windows_check: packages ready after $(($(ts) - T0)) s"

# 2. Cross build.
cmake --preset mingw32 -DVO_WERROR=ON > /dev/null
cmake --build --preset mingw32 -j"$(($(nproc) < 6 ? $(nproc) : 6))" > "$build/build.log" 2>&1 ||
  { cat "$build/build.log" >&2; exit 1; }
dll=$build/plugin/in_vo.dll
libvo_dll=$build/libvo.dll
host=$build/plugin/plugin_host_tests.exe
exe=$build/vo.exe
echo "windows_check: cross build done after $(($(ts) - T0)) s"

# 3. The binaries: 32-bit PE files that import only system DLLs.
objdump=i686-w64-mingw32-objdump
for f in "$dll" "$libvo_dll" "$exe" "$host"; do
  name=$(basename "$f")
  if ! "$objdump" -f "$f" | grep -q 'file format pei-i386'; then fail "$name is not a 32-bit PE file"; continue; fi
  imports=$("$objdump" -p "$f" | awk '/DLL Name:/ {print $3}' | sort -u | tr '\n' ' ')
  unexpected=$(tr ' ' '\n' <<< "$imports" | grep -viE '^(kernel32|msvcrt|user32)\.dll$' | grep -v '^$' || true)
  if [ -n "$unexpected" ]; then fail "$name imports $unexpected"; else pass "$name imports only $imports"; fi
done
# The names a DLL exports, one a line.
exports_of() {
  "$objdump" -p "$1" | awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
    on && /^[ \t]*\[/ {print $NF; next} on {on = 0}'
}
exports=$(exports_of "$dll" | tr '\n' ' ' | sed 's/ $//')
if [ "$exports" = "winampGetInModule2" ]; then pass "in_vo.dll exports winampGetInModule2 alone"
else fail "in_vo.dll exports: ${exports:-nothing}"; fi
# libvo.dll exports exactly the functions the C header declares.
wanted=$(sed -nE 's/^VO_API .*[^A-Za-z0-9_](vo_[A-Za-z0-9_]+)\(.*/\1/p' include/vo/vo.h | sort)
if [ ! -f "$libvo_dll" ]; then fail "the cross build made no libvo.dll"
elif [ -z "$wanted" ]; then fail "no VO_API functions found in include/vo/vo.h"
else
  exports=$(exports_of "$libvo_dll" | sort)
  if [ "$exports" = "$wanted" ]; then pass "libvo.dll exports the $(wc -l <<< "$wanted") functions of vo.h alone"
  else
    fail "libvo.dll exports differ from vo.h ('<' only in vo.h, '>' only in the DLL):" \
      "$(diff <(echo "$wanted") <(echo "$exports") | grep '^[<>]' | tr '\n' ' ')"
  fi
fi

# 4. Under Wine.
if ! $wine_ok; then
  echo "windows_check: Wine (wine32:i386) is not available: skipping the tests under Wine (VO_WINE_OPTIONAL=1)"
else
  [ -x "$linux_vo" ] || { cmake --preset dev > /dev/null && cmake --build --preset dev --target vo > /dev/null; }
  unset DISPLAY WAYLAND_DISPLAY
  export WINEPREFIX WINEARCH=win32 WINEDEBUG=-all,err+module
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
  WINEPREFIX=$(mktemp -d -t vo-wineprefix.XXXXXX)
  work=$(mktemp -d -t vo-windows-check.XXXXXX)
  cleanup() {
    timeout 30 wineserver -k 2> /dev/null || true
    timeout 30 wineserver -w 2> /dev/null || true
    rm -rf "$WINEPREFIX" "$work"
  }
  trap cleanup EXIT
  trap 'exit 130' INT TERM
  # Every Wine program gets a time limit (timeout kills its whole process
  # group), so a stuck program fails the check instead of hanging it.
  wine() { timeout -k 10 "${wine_limit:-120}" /usr/bin/wine "$@"; }
  # One server for all runs, started before the first program, so that Wine's
  # background services keep /dev/null and not the output of a test.
  wineserver -p
  timeout -k 10 180 wineboot -i > /dev/null 2>&1 || echo "windows_check: wineboot failed" >&2
  echo "windows_check: Wine prefix ready after $(($(ts) - T0)) s"

  # The host tests against the DLL. The closing line proves they ran: a Wine
  # that cannot run 32-bit programs "runs" them as no-ops that exit 0.
  rc=0
  (cd "$build/plugin" && wine_limit=300 wine "$host") > "$work/host.log" 2>&1 < /dev/null || rc=$?
  tr -d '\r' < "$work/host.log" > "$work/host.txt"
  if [ "$rc" = 0 ] && grep -qE '^\[  PASSED  \] [1-9][0-9]* tests?\.$' "$work/host.txt"; then
    pass "plug-in host tests under Wine: $(grep -E '^\[  PASSED  \]' "$work/host.txt")"
  else
    cat "$work/host.txt" >&2
    fail "plug-in host tests under Wine (exit $rc)"
  fi

  # Samples: several segments of stereo with a chunk after the data and
  # bytes that text-mode streams would mangle; a short mono file.
  python3 - "$work" << 'EOF'
import math, random, struct, sys
def wav(path, channels, rate, count, seed, tail=b""):
    rnd = random.Random(seed)
    data = bytearray()
    for i in range(count):
        t = i // channels
        v = int(9000 * math.sin(t * 0.013 * (1 + i % channels)) + 3000 * math.sin(t * 0.0007)) + rnd.randint(-400, 400)
        data += struct.pack("<h", v)
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + bytes(data) + tail
    open(path, "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)
tail = b"LIST" + struct.pack("<I", 8) + b"\x1a\x0d\x0a\x00\x0a\x0d\x1a\xff"
wav(sys.argv[1] + "/long.wav", 2, 44100, 18 * 73728 + 1234, 1, tail)
wav(sys.argv[1] + "/short.wav", 1, 8000, 30001, 2)
EOF
  for side in linux windows; do
    mkdir -p "$work/$side/ns"
    cp "$work/long.wav" "$work/short.wav" "$work/$side/"
    cp "$work/long.wav" "$work/$side/ns/noseek.wav"
  done

  # Compress: "*.wav" expanded by vo.exe itself, and -noseek.
  (cd "$work/linux" && "$linux_vo" long.wav > /dev/null && "$linux_vo" short.wav > /dev/null &&
    cd ns && "$linux_vo" -noseek noseek.wav > /dev/null)
  (cd "$work/windows" && wine "$exe" '*.wav' < /dev/null > /dev/null &&
    cd ns && wine "$exe" -noseek noseek.wav < /dev/null > /dev/null) || fail "vo.exe compressing"
  mv "$work/linux/ns/noseek.vo" "$work/linux/"
  mv "$work/windows/ns/noseek.vo" "$work/windows/" 2> /dev/null || true
  for f in long short noseek; do
    if cmp -s "$work/linux/$f.vo" "$work/windows/$f.vo"; then pass "vo.exe compresses $f.wav to the same bytes as Linux vo"
    else fail "vo.exe and Linux vo compress $f.wav differently"; fi
  done

  # Restore: named files, console output, and standard input through a pipe.
  cp "$work/long.wav" "$work/noseek.wav"
  for f in long short noseek; do
    rm -f "$work/windows/$f.wav"
    (cd "$work/windows" && wine "$exe" "$f.vo" < /dev/null > /dev/null) || true
    if cmp -s "$work/windows/$f.wav" "$work/$f.wav"; then pass "vo.exe restores $f.wav"
    else fail "vo.exe does not restore $f.wav"; fi
  done
  "$linux_vo" -console "$work/linux/long.vo" > "$work/linux-console.wav"
  (cd "$work/windows" && wine "$exe" -console long.vo < /dev/null > "$work/windows-console.wav") || true
  if cmp -s "$work/linux-console.wav" "$work/windows-console.wav"; then pass "vo.exe -console writes what Linux vo writes"
  else fail "vo.exe -console output differs from Linux vo's"; fi
  "$linux_vo" -console < "$work/linux/long.vo" > "$work/linux-pipe.wav"
  cat "$work/linux/long.vo" | (cd "$work/windows" && wine "$exe" -console) > "$work/windows-pipe.wav" || true
  if cmp -s "$work/linux-pipe.wav" "$work/windows-pipe.wav"; then pass "vo.exe -console from a pipe writes what Linux vo writes"
  else fail "vo.exe -console from a pipe differs from Linux vo"; fi
fi

echo "windows_check: finished after $(($(ts) - T0)) s"
echo "windows_check: $passed passed, $failed failed"
[ "$failed" = 0 ]
