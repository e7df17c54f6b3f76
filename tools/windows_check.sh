#!/usr/bin/env bash
# Cross-builds the Windows binaries with mingw-w64: the 32-bit build (in_vo.dll,
# libvo.dll, vo.exe, the plug-in test host) and the 64-bit build (libvo.dll,
# vo.exe). Checks what the DLLs export and that every binary imports only
# system DLLs. Then, under Wine, each build in a fresh throw-away prefix of its
# own (32-bit with wine, 64-bit with wine64):
#  - the plug-in host tests against in_vo.dll (32-bit);
#  - vo.exe compresses and restores sample files, the bytes compared with the
#    Linux vo's: named files, "*.wav", -noseek, -console, a pipe;
#  - file names in Japanese, Cyrillic, accented Latin and with an emoji, and a
#    path of more than 300 characters, compressed and restored;
#  - a name holding "[" taken literally, and "[" in a pattern no wildcard;
#  - decoy files whose names a lossy conversion of those names would give
#    ("???.wav" as a pattern, best-fit letters) are never read or written;
#  - a pattern that matches nothing is an error naming it;
#  - -outdir, -preserve and -delete with such names, and standard input to one;
#  - a C program decodes and encodes through libvo.dll by UTF-8 and wide names;
#  - the tests of the wide file layer (windows_tests.exe).
#
# Usage: tools/windows_check.sh [LINUX_VO]   (default: build/dev/vo, built when missing)
# Installs what it needs when run as root. Wine must be there and able to run
# both kinds of program, or the check fails; VO_WINE_OPTIONAL=1 (for machines
# that cannot have Wine: no apt-get as root, or no Wine in the archive) makes
# it say so and what it did not test, and skip only the Wine part. Wine runs
# headless and silent, every Wine program under a time limit, and its server
# is stopped at the end.
set -euo pipefail
linux_vo=${1:+$(realpath -m "$1")}  # relative to the caller's folder
cd "$(dirname "$0")/.."
root=$(pwd)
build32=$root/build/mingw32
build64=$root/build/mingw64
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
# fonts and sound libraries that headless Wine never touches. The host test
# is built with GoogleTest compiled from Debian's sources.
compilers=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix)
wines=(wine wine32:i386 wine64)
missing=()
for p in "${compilers[@]}" "${wines[@]}"; do installed "$p" || missing+=("$p"); done
command -v python3 > /dev/null || missing+=(python3)
command -v pkg-config > /dev/null || missing+=(pkg-config)
[ -d /usr/src/googletest ] || missing+=(googletest)
# Wine counts as impossible here only without apt-get as root, or when the
# archive has no candidate for one of its packages; then VO_WINE_OPTIONAL=1
# skips the tests under Wine. Where it can be installed, a failing
# installation fails the check.
wine_missing=()
for p in "${wines[@]}"; do installed "$p" || wine_missing+=("$p"); done
no_wine=
if ((${#missing[@]})) && [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null; then
  echo "windows_check: installing ${missing[*]}"
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -qq -o DPkg::Lock::Timeout=600
  others=()
  for p in "${missing[@]}"; do [[ " ${wines[*]} " == *" $p "* ]] || others+=("$p"); done
  ((${#others[@]} == 0)) || apt_install "${others[@]}"
  for p in "${wine_missing[@]}"; do
    candidate=$(apt-cache policy "$p" 2> /dev/null | awk '/Candidate:/ {print $2}')
    [ -n "$candidate" ] && [ "$candidate" != "(none)" ] || no_wine="the archive has no package $p"
  done
  if [ -z "$no_wine" ] && ((${#wine_missing[@]})); then
    apt_install "${wine_missing[@]}" ||
      { echo "windows_check: Wine (${wine_missing[*]}) is in the archive but failed to install" >&2; exit 1; }
  fi
elif ((${#wine_missing[@]})); then
  no_wine="${wine_missing[*]} missing, and packages cannot be installed without apt-get as root"
fi
for p in "${compilers[@]}"; do
  installed "$p" || { echo "windows_check: the cross compiler $p is missing" >&2; exit 1; }
done
if [ -z "$no_wine" ]; then
  for p in "${wines[@]}"; do installed "$p" || no_wine="$p is not installed"; done
  command -v wine > /dev/null || no_wine="no wine program on PATH"
fi
wine_ok=true
[ -z "$no_wine" ] || wine_ok=false
if ! $wine_ok && [ "${VO_WINE_OPTIONAL:-0}" != 1 ]; then
  echo "windows_check: Wine is missing: $no_wine (VO_WINE_OPTIONAL=1 skips the tests under Wine where it cannot be installed)" >&2
  exit 1
fi
for c in python3 pkg-config; do
  command -v "$c" > /dev/null || { echo "windows_check: $c is missing" >&2; exit 1; }
done
echo "windows_check: packages ready after $(($(ts) - T0)) s"

# 2. Cross builds.
jobs=$(($(nproc) < 6 ? $(nproc) : 6))
for preset in mingw32 mingw64; do
  mkdir -p "$root/build/$preset"
  log=$root/build/$preset/build.log
  { cmake --preset "$preset" -DVO_WERROR=ON && cmake --build --preset "$preset" -j"$jobs"; } > "$log" 2>&1 ||
    { cat "$log" >&2; exit 1; }
done
echo "windows_check: cross builds done after $(($(ts) - T0)) s"

# 3. The binaries: PE files of the right kind that import only system DLLs.
check_binary() {  # objdump, wanted format, file[, a DLL of ours it may import]
  local name imports unexpected allowed=${4:-}
  name=$(basename "$(dirname "$3")")/$(basename "$3")
  if [ ! -f "$3" ]; then fail "the cross build made no $name"; return; fi
  if ! "$1" -f "$3" | grep -q "file format $2"; then fail "$name is not a $2 file"; return; fi
  imports=$("$1" -p "$3" | awk '/DLL Name:/ {print $3}' | sort -u | tr '\n' ' ')
  unexpected=$(tr ' ' '\n' <<< "$imports" | grep -viE '^(kernel32|msvcrt|user32)\.dll$' |
    grep -vixF "${allowed:-none}" | grep -v '^$' || true)
  if [ -n "$unexpected" ]; then fail "$name imports $unexpected"; else pass "$name ($2) imports only $imports"; fi
}
# The names a DLL exports, one a line.
exports_of() {
  "$1" -p "$2" | awk '/\[Ordinal\/Name Pointer\] Table/ {on = 1; next}
    on && /^[ \t]*\[/ {print $NF; next} on {on = 0}'
}
wanted=$(sed -nE 's/^VO_API .*[^A-Za-z0-9_](vo_[A-Za-z0-9_]+)\(.*/\1/p' include/vo/vo.h | sort)
[ -n "$wanted" ] || fail "no VO_API functions found in include/vo/vo.h"
check_libvo_exports() {  # objdump, dll
  local exports
  [ -f "$2" ] || return 0
  exports=$(exports_of "$1" "$2" | sort)
  if [ "$exports" = "$wanted" ]; then pass "$3 libvo.dll exports the $(wc -l <<< "$wanted") functions of vo.h alone"
  else
    fail "$3 libvo.dll exports differ from vo.h ('<' only in vo.h, '>' only in the DLL):" \
      "$(diff <(echo "$wanted") <(echo "$exports") | grep '^[<>]' | tr '\n' ' ')"
  fi
}
objdump32=i686-w64-mingw32-objdump
objdump64=x86_64-w64-mingw32-objdump
for f in plugin/in_vo.dll libvo.dll vo.exe plugin/plugin_host_tests.exe windows_tests.exe; do
  check_binary "$objdump32" pei-i386 "$build32/$f"
done
for f in libvo.dll vo.exe windows_tests.exe; do
  check_binary "$objdump64" pei-x86-64 "$build64/$f"
done
# The test program of the library links it, and nothing else.
check_binary "$objdump32" pei-i386 "$build32/libvo_names_check.exe" libvo.dll
check_binary "$objdump64" pei-x86-64 "$build64/libvo_names_check.exe" libvo.dll
[ ! -e "$build64/plugin/in_vo.dll" ] || fail "the 64-bit build made an in_vo.dll (its host is 32-bit)"
# The installed 64-bit tree: a C program built against it with pkg-config,
# on the DLL and on the static library.
inst=$root/build/mingw64/installed
rm -rf "$inst"
cmake --install "$build64" --prefix "$inst" > /dev/null
for f in bin/vo.exe bin/libvo.dll lib/libvo.dll.a lib/libvo.a include/vo/vo.h lib/pkgconfig/vo.pc; do
  [ -f "$inst/$f" ] || fail "the 64-bit install has no $f"
done
pc() { PKG_CONFIG_LIBDIR=$inst/lib/pkgconfig PKG_CONFIG_PATH= pkg-config "$@" vo; }
mkdir -p "$inst/check/shared" "$inst/check/static"
# shellcheck disable=SC2046
if x86_64-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -Werror -municode -DVO_SHARED \
  tests/windows/libvo_names_check.c $(pc --cflags --libs) -o "$inst/check/shared/libvo_names_check.exe" &&
  cp "$inst/bin/libvo.dll" "$inst/check/shared/" &&
  x86_64-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -Werror -municode -static \
    tests/windows/libvo_names_check.c $(pc --cflags --static --libs) -o "$inst/check/static/libvo_names_check.exe"; then
  pass "a C program builds against the installed 64-bit libvo with pkg-config, on the DLL and static"
  check_binary "$objdump64" pei-x86-64 "$inst/check/static/libvo_names_check.exe"
else
  fail "a C program does not build against the installed 64-bit libvo"
fi

exports=$(exports_of "$objdump32" "$build32/plugin/in_vo.dll" | tr '\n' ' ' | sed 's/ $//')
if [ "$exports" = "winampGetInModule2" ]; then pass "in_vo.dll exports winampGetInModule2 alone"
else fail "in_vo.dll exports: ${exports:-nothing}"; fi
check_libvo_exports "$objdump32" "$build32/libvo.dll" 32-bit
check_libvo_exports "$objdump64" "$build64/libvo.dll" 64-bit

if ! $wine_ok; then
  echo "windows_check: SKIPPED, Wine cannot be installed here ($no_wine): not tested: the" \
    "plug-in host tests against in_vo.dll, vo.exe (32- and 64-bit) compressing and restoring" \
    "with Linux vo's bytes, Unicode and long file names, decoys, -outdir/-preserve/-delete," \
    "libvo.dll by UTF-8 and wide names, and windows_tests.exe; only the cross builds and" \
    "their imports and exports were checked"
  echo "windows_check: $passed passed, $failed failed"
  [ "$failed" = 0 ]
  exit
fi

# 4. Under Wine.
[ -x "$linux_vo" ] || { cmake --preset dev > /dev/null && cmake --build --preset dev --target vo > /dev/null; }
unset DISPLAY WAYLAND_DISPLAY
# Wine reads the arguments and the Unix file names in the locale's encoding:
# UTF-8, as every name below is.
export LC_ALL=C.UTF-8
export WINEPREFIX WINEARCH WINEDEBUG=-all,err+module
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
work=$(mktemp -d -t vo-windows-check.XXXXXX)
WINEPREFIX=
stop_wine() {
  if [ -n "$WINEPREFIX" ]; then
    timeout 30 wineserver -k 2> /dev/null || true
    timeout 30 wineserver -w 2> /dev/null || true
    rm -rf "$WINEPREFIX"
    WINEPREFIX=
  fi
}
cleanup() { stop_wine; rm -rf "$work"; }
trap cleanup EXIT
trap 'exit 130' INT TERM
# Every Wine program gets a time limit (timeout kills its whole process group),
# so a stuck program fails the check instead of hanging it.
wine() { timeout -k 10 "${wine_limit:-120}" /usr/bin/wine "$@"; }
# A fresh prefix of the given architecture, with one server for all runs,
# started before the first program so that Wine's background services keep
# /dev/null and not the output of a test.
start_wine() {
  WINEARCH=$1
  WINEPREFIX=$(mktemp -d -t vo-wineprefix.XXXXXX)
  wineserver -p
  timeout -k 10 180 wineboot -i > /dev/null 2>&1 || echo "windows_check: wineboot failed" >&2
  echo "windows_check: $1 Wine prefix ready after $(($(ts) - T0)) s"
}

# Samples: several segments of stereo with a chunk after the data and bytes
# that text-mode streams would mangle; a short mono file; decoys.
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
wav(sys.argv[1] + "/decoy.wav", 2, 22050, 20000, 3)
EOF
"$linux_vo" -quiet "$work/short.wav" "$work/short.vo"
"$linux_vo" -quiet "$work/long.wav" "$work/long.vo"
"$linux_vo" -quiet "$work/decoy.wav" "$work/decoy.vo"

# Names outside every single-byte code page, and the decoys a lossy
# conversion of each would reach: "?" for every character that does not fit
# (a pattern matching any name of that length), or a best-fit letter.
names=("日本語" "Привет" "Ünïçødé" "🎵 song" "ｔｅｓｔ")
decoys=("Ünï.wav" "abc.wav" "decoy1.wav" "ab song.wav" "? song.wav" "test.wav" "Unicode.wav"
  "Ünï.vo" "abc.vo" "decoy1.vo" "ab song.vo" "Unicode.vo" "test.vo")
long_dir=$(printf 'd%.0s' {1..100})/$(printf 'ü%.0s' {1..60})/$(printf 'e%.0s' {1..100})

cli_checks() {  # label, vo.exe
  local label=$1 exe=$2 side=$work/$1 f rc name
  rm -rf "$side" "$work/linux"
  for d in "$side" "$work/linux"; do
    mkdir -p "$d/ns"
    cp "$work/long.wav" "$work/short.wav" "$d/"
    cp "$work/long.wav" "$d/ns/noseek.wav"
  done

  # Compress: "*.wav" expanded by vo.exe itself, and -noseek.
  (cd "$work/linux" && "$linux_vo" long.wav > /dev/null && "$linux_vo" short.wav > /dev/null &&
    cd ns && "$linux_vo" -noseek noseek.wav > /dev/null)
  (cd "$side" && wine "$exe" '*.wav' < /dev/null > /dev/null &&
    cd ns && wine "$exe" -noseek noseek.wav < /dev/null > /dev/null) || fail "$label vo.exe compressing"
  mv "$work/linux/ns/noseek.vo" "$work/linux/"
  mv "$side/ns/noseek.vo" "$side/" 2> /dev/null || true
  for f in long short noseek; do
    if cmp -s "$work/linux/$f.vo" "$side/$f.vo"; then pass "$label vo.exe compresses $f.wav to the same bytes as Linux vo"
    else fail "$label vo.exe and Linux vo compress $f.wav differently"; fi
  done

  # Restore: named files, console output, and standard input through a pipe.
  cp "$work/long.wav" "$work/noseek.wav"
  for f in long short noseek; do
    rm -f "$side/$f.wav"
    (cd "$side" && wine "$exe" "$f.vo" < /dev/null > /dev/null) || true
    if cmp -s "$side/$f.wav" "$work/$f.wav"; then pass "$label vo.exe restores $f.wav"
    else fail "$label vo.exe does not restore $f.wav"; fi
  done
  "$linux_vo" -console "$work/linux/long.vo" > "$work/linux-console.wav"
  (cd "$side" && wine "$exe" -console long.vo < /dev/null > "$work/windows-console.wav") || true
  if cmp -s "$work/linux-console.wav" "$work/windows-console.wav"; then pass "$label vo.exe -console writes what Linux vo writes"
  else fail "$label vo.exe -console output differs from Linux vo's"; fi
  "$linux_vo" -console < "$work/linux/long.vo" > "$work/linux-pipe.wav"
  cat "$work/linux/long.vo" | (cd "$side" && wine "$exe" -console) > "$work/windows-pipe.wav" || true
  if cmp -s "$work/linux-pipe.wav" "$work/windows-pipe.wav"; then pass "$label vo.exe -console from a pipe writes what Linux vo writes"
  else fail "$label vo.exe -console from a pipe differs from Linux vo"; fi

  # Names: each in a folder with the decoys, compressed and restored.
  local u=$work/$label-names
  rm -rf "$u" && mkdir -p "$u"
  for f in "${decoys[@]}"; do cp "$work/decoy.${f##*.}" "$u/$f"; done
  (cd "$u" && sha256sum -- * > "$work/decoys.sum")
  for name in "${names[@]}"; do
    cp "$work/short.wav" "$u/$name.wav"
    rc=0
    (cd "$u" && wine "$exe" "$name.wav" < /dev/null > "$work/out.txt" 2> "$work/err.txt") || rc=$?
    if [ "$rc" = 0 ] && cmp -s "$u/$name.vo" "$work/short.vo"; then
      pass "$label vo.exe compresses '$name.wav' to Linux vo's bytes"
    else fail "$label vo.exe compressing '$name.wav' (exit $rc): $(tr -d '\r' < "$work/err.txt")"; fi
    if grep -qF "Finished $name.wav" "$work/out.txt"; then pass "$label vo.exe shows '$name.wav' in UTF-8 on a pipe"
    else fail "$label vo.exe output on a pipe does not show '$name.wav': $(head -c 300 "$work/out.txt")"; fi
    rm "$u/$name.wav"
    rc=0
    (cd "$u" && wine "$exe" "$name.vo" < /dev/null > /dev/null 2> "$work/err.txt") || rc=$?
    if [ "$rc" = 0 ] && cmp -s "$u/$name.wav" "$work/short.wav"; then pass "$label vo.exe restores '$name.vo'"
    else fail "$label vo.exe restoring '$name.vo' (exit $rc): $(tr -d '\r' < "$work/err.txt")"; fi
    # Once the name is gone, it is missing: nothing else is taken for it.
    rm "$u/$name.wav" "$u/$name.vo"
    rc=0
    (cd "$u" && wine "$exe" "$name.wav" < /dev/null > /dev/null 2> "$work/err.txt") || rc=$?
    if [ "$rc" = 1 ] && grep -qF "cannot open wav file - $name.wav" "$work/err.txt"; then
      pass "$label vo.exe reports the missing '$name.wav' by its name"
    else fail "$label vo.exe on the missing '$name.wav' (exit $rc): $(tr -d '\r' < "$work/err.txt")"; fi
    rc=0
    (cd "$u" && wine "$exe" "$name.vo" < /dev/null > /dev/null 2> "$work/err.txt") || rc=$?
    if [ "$rc" = 1 ] && grep -qF "File $name.vo not found." "$work/err.txt"; then
      pass "$label vo.exe reports the missing '$name.vo' by its name"
    else fail "$label vo.exe on the missing '$name.vo' (exit $rc): $(tr -d '\r' < "$work/err.txt")"; fi
  done
  # Standard input (spooled to a temporary file) to a named output.
  rc=0
  (cd "$u" && wine "$exe" - "${names[0]} piped.vo" < "$work/short.wav" > /dev/null 2> "$work/err.txt") || rc=$?
  if [ "$rc" = 0 ] && cmp -s "$u/${names[0]} piped.vo" "$work/short.vo"; then
    pass "$label vo.exe compresses standard input to '${names[0]} piped.vo'"
  else fail "$label vo.exe from standard input (exit $rc): $(tr -d '\r' < "$work/err.txt")"; fi
  rm -f "$u/${names[0]} piped.vo"

  # On a console (a terminal from script(1), which Wine makes a console of)
  # the text goes as UTF-16 and shows the name as written, whatever the
  # console's code page.
  name=${names[0]}
  cp "$work/short.wav" "$u/$name.wav"
  rc=0
  (cd "$u" && timeout -k 10 120 script -qec "/usr/bin/wine '$exe' '$name.wav'" "$work/tty.txt") < /dev/null > /dev/null 2>&1 || rc=$?
  # Wine's console draws with escape sequences between the pieces of text.
  sed -E 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$work/tty.txt" | tr -d '\r' > "$work/tty-text.txt"
  if [ "$rc" = 0 ] && grep -qF "Finished $name.wav - size" "$work/tty-text.txt"; then pass "$label vo.exe shows '$name.wav' as written on a console"
  else fail "$label vo.exe on a console (exit $rc): $(grep -a Finished "$work/tty-text.txt" | head -c 300)"; fi
  rm -f "$u/$name.wav" "$u/$name.vo"
  if (cd "$u" && sha256sum --quiet -c "$work/decoys.sum") && [ "$(ls "$u" | wc -l)" = "${#decoys[@]}" ]; then
    pass "$label vo.exe left every decoy untouched and made no other file"
  else fail "$label vo.exe touched a decoy or made a file it was not asked for: $(ls "$u" | tr '\n' ' ')"; fi

  # A path of more than 300 characters, absolute and relative.
  local lp=$work/$label-long
  mkdir -p "$lp/$long_dir"
  cp "$work/short.wav" "$lp/$long_dir/take.wav"
  local abs="$lp/$long_dir/take"
  rc=0
  (cd "$lp" && wine "$exe" "$abs.wav" < /dev/null > /dev/null 2> "$work/err.txt") || rc=$?
  if [ "$rc" = 0 ] && cmp -s "$abs.vo" "$work/short.vo"; then pass "$label vo.exe compresses a ${#abs}-character path"
  else fail "$label vo.exe on a ${#abs}-character path (exit $rc): $(tr -d '\r' < "$work/err.txt")"; fi
  rm -f "$abs.wav"
  rc=0
  (cd "$lp" && wine "$exe" "$long_dir/take.vo" < /dev/null > /dev/null 2> "$work/err.txt") || rc=$?
  if [ "$rc" = 0 ] && cmp -s "$abs.wav" "$work/short.wav"; then pass "$label vo.exe restores through a $((${#long_dir} + 9))-character relative path"
  else fail "$label vo.exe restoring through a long relative path (exit $rc): $(tr -d '\r' < "$work/err.txt")"; fi
  if [ "$(ls "$lp/$long_dir")" = "$(printf 'take.vo\ntake.wav')" ]; then pass "$label vo.exe left no temporary file in the long path"
  else fail "$label long path folder holds: $(ls "$lp/$long_dir" | tr '\n' ' ')"; fi

  # "[" is no wildcard: a name holding it is that file, and in a pattern it
  # matches only itself.
  local b=$work/$label-brackets
  mkdir -p "$b"
  for f in "[ab].wav" "a.wav" "b.wav" "[ab] x.wav" "a x.wav"; do cp "$work/short.wav" "$b/$f"; done
  (cd "$b" && wine "$exe" "[ab].wav" < /dev/null > /dev/null 2>&1 && wine "$exe" "[ab]*.wav" < /dev/null > /dev/null 2>&1) || true
  if [ "$(cd "$b" && ls -- *.vo 2> /dev/null | tr '\n' '|')" = "[ab] x.vo|[ab].vo|" ]; then
    pass "$label vo.exe takes '[ab].wav' literally and '[ab]*.wav' matches only names starting '[ab]'"
  else fail "$label vo.exe with '[' made: $(cd "$b" && ls -- *.vo 2> /dev/null | tr '\n' ' ')"; fi

  # The file options with names outside every code page: an output folder,
  # the input's times, and the input removed once its output is proven.
  local o=$work/$label-options
  mkdir -p "$o/出力 Папка"
  cp "$work/short.wav" "$o/日本語.wav"
  touch -d '2001-02-03 04:05:06' "$o/日本語.wav"
  rc=0
  (cd "$o" && wine "$exe" "-outdir=出力 Папка" -preserve -delete "日本語.wav" < /dev/null > /dev/null 2> "$work/err.txt") || rc=$?
  if [ "$rc" = 0 ] && cmp -s "$o/出力 Папка/日本語.vo" "$work/short.vo" && [ ! -e "$o/日本語.wav" ] &&
    [ "$(stat -c %Y "$o/出力 Папка/日本語.vo")" = "$(date -d '2001-02-03 04:05:06' +%s)" ]; then
    pass "$label vo.exe -outdir, -preserve and -delete with names outside the code page"
  else fail "$label vo.exe -outdir/-preserve/-delete (exit $rc): $(tr -d '\r' < "$work/err.txt") $(ls -la "$o" "$o/出力 Папка" | tr '\n' ' ')"; fi

  # A pattern that matches nothing stops the run before any file is touched
  # (taken as an output name, it would make a file nobody named).
  rc=0
  (cd "$b" && wine "$exe" a.wav 'out*.vo' < /dev/null > /dev/null 2> "$work/err.txt") || rc=$?
  if [ "$rc" = 1 ] && grep -qxF "Error - out*.vo: no file matches this pattern (nothing was done)" <(tr -d '\r' < "$work/err.txt") && [ ! -e "$b/a.vo" ]; then
    pass "$label vo.exe reports the pattern that matches nothing and writes nothing"
  else fail "$label vo.exe on a pattern matching nothing (exit $rc): $(tr -d '\r' < "$work/err.txt")"; fi
}

# libvo.dll by UTF-8 and wide names, from a C program beside the DLL.
libvo_checks() {  # label, folder of the program (and of libvo.dll when it needs it)
  local folder=$work/$1-libvo rc=0
  rm -rf "$folder" && mkdir -p "$folder"
  cp "$2/libvo_names_check.exe" "$work/short.vo" "$work/short.wav" "$folder/"
  [ ! -f "$2/libvo.dll" ] || cp "$2/libvo.dll" "$folder/"
  (cd "$folder" && wine libvo_names_check.exe short.vo short.wav) < /dev/null > "$work/libvo.log" 2>&1 || rc=$?
  tr -d '\r' < "$work/libvo.log" > "$work/libvo.txt"
  if [ "$rc" = 0 ] && grep -qE '^[1-9][0-9]* passed, 0 failed$' "$work/libvo.txt"; then
    pass "$1 libvo.dll by UTF-8 and wide names: $(tail -n 1 "$work/libvo.txt")"
  else
    cat "$work/libvo.txt" >&2
    fail "$1 libvo.dll by UTF-8 and wide names (exit $rc)"
  fi
}

# A GoogleTest program. The closing line proves it ran: a Wine that cannot run
# programs of its kind "runs" them as no-ops that exit 0.
gtest_checks() {  # label, folder, program
  local rc=0
  (cd "$2" && wine_limit=300 wine "$2/$3") > "$work/gtest.log" 2>&1 < /dev/null || rc=$?
  tr -d '\r' < "$work/gtest.log" > "$work/gtest.txt"
  if [ "$rc" = 0 ] && grep -qE '^\[  PASSED  \] [1-9][0-9]* tests?\.$' "$work/gtest.txt"; then
    pass "$1 under Wine: $(grep -E '^\[  PASSED  \]' "$work/gtest.txt")"
  else
    cat "$work/gtest.txt" >&2
    fail "$1 under Wine (exit $rc)"
  fi
}

# 32-bit, in a 32-bit prefix.
start_wine win32
gtest_checks "plug-in host tests" "$build32/plugin" plugin_host_tests.exe
gtest_checks "32-bit wide file layer tests" "$build32" windows_tests.exe
cli_checks 32-bit "$build32/vo.exe"
libvo_checks 32-bit "$build32"
stop_wine

# 64-bit, in a 64-bit prefix (the wine64 loader).
start_wine win64
gtest_checks "64-bit wide file layer tests" "$build64" windows_tests.exe
cli_checks 64-bit "$build64/vo.exe"
libvo_checks 64-bit "$build64"
libvo_checks "64-bit installed" "$inst/check/shared"
libvo_checks "64-bit installed static" "$inst/check/static"
stop_wine

echo "windows_check: finished after $(($(ts) - T0)) s"
echo "windows_check: $passed passed, $failed failed"
[ "$failed" = 0 ]
