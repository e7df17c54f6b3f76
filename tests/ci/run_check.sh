#!/usr/bin/env bash
# Runs .ci/run in a scratch tree where every step is a stub: the scripts it
# calls (.ci/*.sh, tools/*.sh) and the programs apt-get, cmake and ctest (sudo
# only runs its command).
# Each stub writes its command line to a log. One run with every stub passing
# must exit 0 and include the README's test command's steps and the dev build
# with warnings as errors; then, for each step of that run in turn, a run
# where only that step fails must exit non-zero and run nothing after it.
#
# Usage: tests/ci/run_check.sh [SCRATCH_DIR]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
scratch=${1:-$(mktemp -d)}
rm -rf "$scratch"
mkdir -p "$scratch/tree/.ci" "$scratch/tree/tools" "$scratch/bin"
tree=$scratch/tree
cp "$source_dir/.ci/run" "$tree/.ci/run"
cp "$source_dir/README.md" "$tree/README.md"

# The stub: logs "NAME ARGS" (NAME a program's name or a script's path in the
# tree) and fails when that line is $FAIL_STEP.
cat > "$scratch/stub" <<'EOF'
#!/usr/bin/env bash
name=$0
case $name in
  "$STUB_BIN"/*) name=${name##*/} ;;
  "$STUB_TREE"/*) name=${name#"$STUB_TREE"/} ;;
esac
line="$name${*:+ $*}"
echo "$line" >> "$STUB_LOG"
[ "$line" != "${FAIL_STEP:-}" ]
EOF
chmod +x "$scratch/stub"
for program in apt-get cmake ctest; do cp "$scratch/stub" "$scratch/bin/$program"; done
# sudo runs the command it is given: the stub found first on PATH.
printf '#!/usr/bin/env bash\nexec "$@"\n' > "$scratch/bin/sudo"
chmod +x "$scratch/bin/sudo"
for script in .ci/gst.sh .ci/python.sh .ci/web.sh .ci/format.sh .ci/install_check.sh \
  .ci/fuzz.sh .ci/tsan.sh tools/windows_check.sh tools/plugin_tsan_check.sh; do
  grep -q "$script" "$tree/.ci/run" "$tree/README.md" ||
    { echo "run_check: .ci/run no longer calls $script: update this check" >&2; exit 1; }
  cp "$scratch/stub" "$tree/$script"
done

# run_ci LOG [STEP]: runs the stubbed .ci/run with STEP failing; its status.
run_ci() {
  : > "$1"
  STUB_LOG=$1 STUB_BIN=$scratch/bin STUB_TREE=$tree FAIL_STEP=${2:-} \
    PATH="$scratch/bin:$PATH" bash "$tree/.ci/run" > "$1.out" 2>&1
}

failures=0
fail() { failures=$((failures + 1)); echo "run_check: FAILED: $*" >&2; }

passing=$scratch/passing.log
if ! run_ci "$passing"; then
  fail "with every step passing .ci/run failed:"
  cat "$passing.out" >&2
  exit 1
fi
for step in "cmake --preset dev -DVO_WERROR=ON" "cmake --build --preset dev" "ctest --preset dev" \
  ".ci/python.sh" ".ci/web.sh" "ctest --preset asan"; do
  grep -qxF "$step" "$passing" || fail "the passing run never ran \"$step\""
done

steps=0
while IFS= read -r step; do
  steps=$((steps + 1))
  log=$scratch/failing.log
  if run_ci "$log" "$step"; then
    fail "\"$step\" failed and .ci/run still exited 0"
  elif [ "$(tail -n 1 "$log")" != "$step" ]; then
    fail "after \"$step\" failed, .ci/run went on to \"$(tail -n 1 "$log")\""
  fi
done < <(awk '!seen[$0]++' "$passing")

if ((failures)); then exit 1; fi
echo "run_check: .ci/run failed on each of its $steps steps failing in turn"
rm -rf "$scratch"
