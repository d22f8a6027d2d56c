#!/usr/bin/env bash
# Builds every build of Quindel and runs every test:
#   native Linux (GoogleTest under ctest), the same again under ASan+UBSan,
#   Windows 32-bit (built, the product), Windows 64-bit (its test programs
#   run under Wine with a Japanese locale).
# Ends with one line: "Quindel tests: N passed, M failed".
# QN_SKIP_SANITIZE=1 skips the sanitizer build, QN_SKIP_FUZZ=1 the fuzz run
# (QN_FUZZ_SECONDS per target, 30 by default); QN_JOBS sets the parallelism.
set -uo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build"
JOBS="${QN_JOBS:-$(nproc)}"
LOGS="$BUILD/logs"
mkdir -p "$LOGS"

passed=0
failed=0
problems=()

note_failure() { problems+=("$1"); }

configure_and_build() {  # name, extra cmake args...
  local name="$1"; shift
  echo "== build $name"
  if ! cmake -S "$ROOT" -B "$BUILD/$name" "$@" >"$LOGS/$name-configure.log" 2>&1; then
    cat "$LOGS/$name-configure.log"; note_failure "configure $name"; return 1
  fi
  if ! cmake --build "$BUILD/$name" -j "$JOBS" >"$LOGS/$name-build.log" 2>&1; then
    grep -E 'error|warning' "$LOGS/$name-build.log" | head -40; note_failure "build $name"; return 1
  fi
}

run_ctest() {  # name
  local name="$1" log="$LOGS/$1-ctest.log"
  echo "== ctest $name"
  ctest --test-dir "$BUILD/$name" -j "$JOBS" --output-on-failure >"$log" 2>&1
  local rc=$?
  local line total nfail
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
  if [ -z "$line" ]; then
    tail -30 "$log"; note_failure "ctest $name produced no summary"; failed=$((failed + 1)); return
  fi
  nfail=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
  total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
  passed=$((passed + total - nfail))
  failed=$((failed + nfail))
  echo "   $line"
  if [ "$rc" -ne 0 ]; then
    grep -E '^\s*[0-9]+ - |Failed|FAILED' "$log" | head -40
    note_failure "ctest $name"
  fi
}

XVFB_PID=""
stop_display() { [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null; XVFB_PID=""; }
trap stop_display EXIT

# The dialogs need a display: a virtual one on the first free number.
start_display() {
  local n
  for n in $(seq 91 120); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$LOGS/xvfb.log" 2>&1 &
    XVFB_PID=$!
    sleep 1
    if kill -0 "$XVFB_PID" 2>/dev/null; then export DISPLAY=":$n"; return 0; fi
  done
  note_failure "no virtual display (Xvfb) could be started"
  return 1
}

run_wine_tests() {  # name of the Windows 64-bit build
  local dir="$BUILD/$1/tests/win"
  export WINEPREFIX="$BUILD/wineprefix" WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
  [ -n "$XVFB_PID" ] || start_display
  local progs
  progs=$(find "$dir" -name '*_selftest.exe' 2>/dev/null | sort)
  if [ -z "$progs" ]; then note_failure "no Windows test programs in $dir"; return; fi
  for exe in $progs; do
    local base log line
    base=$(basename "$exe" .exe)
    log="$LOGS/wine-$base.log"
    echo "== wine $base"
    # Each program takes the source tree's root (for its data files).
    ( cd "$(dirname "$exe")" && timeout 600 /usr/lib/wine/wine64 "$exe" "$ROOT" ) >"$log" 2>&1
    local rc=$?
    line=$(grep -E '^[A-Za-z0-9_]+: [0-9]+ passed, [0-9]+ failed' "$log" | tail -1)
    if [ -z "$line" ]; then
      tail -20 "$log"; note_failure "wine $base (exit $rc, no summary)"; failed=$((failed + 1)); continue
    fi
    echo "   $line"
    local p f
    p=$(echo "$line" | sed -E 's/.*: ([0-9]+) passed.*/\1/')
    f=$(echo "$line" | sed -E 's/.* ([0-9]+) failed.*/\1/')
    passed=$((passed + p)); failed=$((failed + f))
    if [ "$rc" -ne 0 ] || [ "$f" -ne 0 ]; then grep -v -E '^\s*$' "$log" | head -40; note_failure "wine $base"; fi
  done
}

run_fuzz() {  # each fuzz target for a short while, from its checked-in corpus
  local log="$LOGS/fuzz.log" line
  echo "== fuzz (${QN_FUZZ_SECONDS:-30} s per target)"
  QN_JOBS="$JOBS" "$ROOT/scripts/fuzz.sh" "${QN_FUZZ_SECONDS:-30}" >"$log" 2>&1
  local rc=$?
  while IFS= read -r line; do
    echo "   $line"
    case "$line" in
      *"no finding") passed=$((passed + 1)) ;;
      *) failed=$((failed + 1)) ;;
    esac
  done < <(grep -E '^fuzz [a-z_]+: ' "$log")
  if [ "$rc" -ne 0 ]; then tail -20 "$log"; note_failure "fuzz"; fi
}

configure_and_build native -DCMAKE_BUILD_TYPE=Release -DQN_TESTS=ON -DQN_BENCH=ON && run_ctest native
if [ "${QN_SKIP_SANITIZE:-0}" != 1 ]; then
  configure_and_build asan -DCMAKE_BUILD_TYPE=Debug -DQN_SANITIZE=ON -DQN_BENCH=OFF && run_ctest asan
fi
if [ "${QN_SKIP_FUZZ:-0}" != 1 ]; then run_fuzz; fi
configure_and_build win32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake"
configure_and_build win64 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" && run_wine_tests win64

echo
if [ "${#problems[@]}" -gt 0 ]; then
  echo "Problems:"
  for p in "${problems[@]}"; do echo "  - $p"; done
fi
echo "Quindel tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "${#problems[@]}" -eq 0 ]
