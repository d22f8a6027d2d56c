#!/usr/bin/env bash
# Builds every build of Quindel and runs every test:
#   native Linux (GoogleTest under ctest), the same again under ASan+UBSan,
#   Windows 32-bit (the product) and Windows 64-bit: the test programs of
#   both run under Wine (32-bit and 64-bit) with a Japanese locale, and the
#   locale driver again with an English one. Where the
#   kernel cannot run 32-bit code, the 32-bit Wine runs through QEMU's
#   emulator, as setup.sh arranged. Also each fuzz target for a short while,
#   and the release packages built twice and compared (test-reproducible.sh).
#   The browser page built twice with emscripten and compared, and its tests
#   in headless Chromium.
# Ends with the time each part took and one line: "Quindel tests: N passed, M failed".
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
times=()

note_failure() { problems+=("$1"); }

# Runs a command and keeps how long it took under the label.
timed() {  # label, command...
  local label="$1" start=$SECONDS rc
  shift
  "$@"
  rc=$?
  times+=("$(printf '%6d s  %s' $((SECONDS - start)) "$label")")
  return $rc
}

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
WINESERVERS=()
stop_background() {
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  XVFB_PID=""
  local prefix
  for prefix in "${WINESERVERS[@]}"; do WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null; done
  WINESERVERS=()
}
trap stop_background EXIT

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

# The Wine prefix of one architecture, kept under build/ from run to run.
# It is made beside its place and moved there once complete, so that an
# interrupted run leaves no half-made prefix behind.
make_prefix() {  # prefix, WINEARCH, loader, tag
  local prefix="$1" arch="$2" loader="$3" tag="$4"
  [ -f "$prefix/system.reg" ] && return 0
  echo "== $tag prefix (made once, kept in $prefix)"
  rm -rf "$prefix.new"
  ( export WINEPREFIX="$prefix.new" WINEARCH="$arch"
    "$loader" wineboot -i; /usr/lib/wine/wineserver -w ) >"$LOGS/$tag-prefix.log" 2>&1
  if [ ! -f "$prefix.new/system.reg" ]; then
    tail -20 "$LOGS/$tag-prefix.log"; note_failure "$tag prefix"; return 1
  fi
  rm -rf "$prefix" && mv "$prefix.new" "$prefix"
}

run_wine_program() {  # tag, loader, time limit in seconds, program
  local tag="$1" loader="$2" limit="$3" exe="$4"
  local base log line rc start=$SECONDS
  base=$(basename "$exe" .exe)
  log="$LOGS/$tag-$base.log"
  echo "== $tag $base"
  # Each program takes the source tree's root (for its data files).
  ( cd "$(dirname "$exe")" && timeout "$limit" "$loader" "$exe" "$ROOT" ) >"$log" 2>&1
  rc=$?
  line=$(grep -E '^[A-Za-z0-9_]+: [0-9]+ passed, [0-9]+ failed' "$log" | tail -1)
  if [ -z "$line" ]; then
    tail -20 "$log"; note_failure "$tag $base (exit $rc, no summary)"; failed=$((failed + 1)); return
  fi
  echo "   $line ($((SECONDS - start)) s)"
  # The crypto code in use, where the program reports it.
  grep -E '^crypto implementation' "$log" | sed 's/^/   /'
  local p f
  p=$(echo "$line" | sed -E 's/.*: ([0-9]+) passed.*/\1/')
  f=$(echo "$line" | sed -E 's/.* ([0-9]+) failed.*/\1/')
  passed=$((passed + p)); failed=$((failed + f))
  if [ "$rc" -ne 0 ] || [ "$f" -ne 0 ]; then grep -v -E '^\s*$' "$log" | head -40; note_failure "$tag $base"; fi
}

# How this machine runs 32-bit programs: natively, or through the
# interpreter that binfmt_misc names for them.
i386_programs_run_through() {
  local entry=/proc/sys/fs/binfmt_misc/qemu-i386 interpreter
  if [ -e "$entry" ] && grep -qx enabled "$entry"; then
    interpreter=$(sed -n 's/^interpreter //p' "$entry")
    echo "through $("$interpreter" --version 2>/dev/null | head -1 || echo "$interpreter")"
  else
    echo "natively"
  fi
}

# Runs every test program of a Windows build under the Wine of its
# architecture, in one prefix whose Wine server (with Wine's own system
# processes) stays up from one program to the next.
run_wine_tests() {  # win64 or win32
  local dir="$BUILD/$1/tests/win" tag loader arch prefix limit
  case "$1" in
    win64) tag=wine64 loader=/usr/lib/wine/wine64 arch=win64 prefix="$BUILD/wineprefix" limit=600 ;;
    # Room for an emulated run, which may take several times as long.
    win32) tag=wine32 loader=/usr/lib/wine/wine arch=win32 prefix="$BUILD/wineprefix32" limit=1800 ;;
  esac
  export WINEDEBUG=-all LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
  if [ ! -x "$loader" ]; then
    note_failure "$tag: $loader is missing (run scripts/setup.sh)"
    return
  fi
  if [ "$1" = win32 ]; then
    local how
    how=$(i386_programs_run_through)
    echo "== wine32: 32-bit programs run $how"
  fi
  [ -n "$XVFB_PID" ] || start_display
  local progs
  progs=$(find "$dir" -name '*_selftest.exe' 2>/dev/null | sort)
  if [ -z "$progs" ]; then note_failure "no Windows test programs in $dir"; return; fi
  timed "$tag prefix" make_prefix "$prefix" "$arch" "$loader" "$tag" || return
  export WINEPREFIX="$prefix"
  WINESERVERS+=("$prefix")
  /usr/lib/wine/wineserver -p
  for exe in $progs; do timed "$tag $(basename "$exe" .exe)" run_wine_program "$tag" "$loader" "$limit" "$exe"; done
  # The locale driver once more under an English system (code page 1252):
  # the window's texts and the file names must not depend on the locale.
  local locale_exe="$dir/app/locale_selftest.exe"
  if [ -f "$locale_exe" ]; then
    LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8 timed "$tag locale_selftest (en_US)" \
      run_wine_program "$tag-en_US" "$loader" "$limit" "$locale_exe"
  fi
  /usr/lib/wine/wineserver -k 2>/dev/null
  /usr/lib/wine/wineserver -w
  unset WINEPREFIX
}

run_exfat() {  # the native qndld on an exFAT stick through FUSE (scripts/test-exfat.sh)
  local log="$LOGS/exfat.log" line
  echo "== exfat"
  "$ROOT/scripts/test-exfat.sh" "$BUILD/native/app/qndld" >"$log" 2>&1
  local rc=$?
  line=$(grep -E '^exfat: ' "$log" | tail -1)
  echo "   ${line:-exfat: no summary}"
  case "$line" in
    "exfat: not run on this machine"*) return ;;
    "exfat: "*" passed, "*" failed")
      passed=$((passed + $(echo "$line" | sed -E 's/.*: ([0-9]+) passed.*/\1/')))
      failed=$((failed + $(echo "$line" | sed -E 's/.* ([0-9]+) failed.*/\1/'))) ;;
    *) failed=$((failed + 1)) ;;
  esac
  if [ "$rc" -ne 0 ]; then grep -E '^FAILED' "$log" | head -20 || tail -20 "$log"; note_failure "exfat"; fi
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

# The release packages built twice in two clones, compared byte for byte.
run_reproducible() {
  echo "== reproducible release"
  if QN_JOBS="$JOBS" "$ROOT/scripts/test-reproducible.sh" >"$LOGS/reproducible.log" 2>&1; then
    passed=$((passed + 1)); tail -1 "$LOGS/reproducible.log" | sed 's/^/   /'
  else
    failed=$((failed + 1)); tail -20 "$LOGS/reproducible.log"; note_failure "reproducible release"
  fi
}

# The browser page (quindel.html): built with emscripten, then built again
# in another folder to the same bytes, then driven in headless Chromium
# against the native qndld (tests/web, node's test runner).
run_web() {
  local log="$LOGS/web-test.log" name p f
  echo "== web"
  # Debian's emscripten finds its JavaScript modules among Debian's, which
  # a Node.js from elsewhere does not search.
  export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
  if ! command -v emcmake >/dev/null || [ ! -x /usr/bin/chromium ] || [ ! -d "$ROOT/tests/web/node_modules" ]; then
    note_failure "web: emscripten, chromium or tests/web/node_modules is missing (run scripts/setup.sh)"
    failed=$((failed + 1)); return
  fi
  for name in web web-again; do
    [ "$name" = web-again ] && rm -rf "${BUILD:?}/$name"
    if ! { emcmake cmake -S "$ROOT" -B "$BUILD/$name" -DCMAKE_BUILD_TYPE=Release &&
           cmake --build "$BUILD/$name" -j "$JOBS"; } >"$LOGS/$name-build.log" 2>&1; then
      grep -E 'error|warning' "$LOGS/$name-build.log" | head -40; note_failure "build $name"
      failed=$((failed + 1)); return
    fi
  done
  if cmp "$BUILD/web/web/quindel.html" "$BUILD/web-again/web/quindel.html"; then
    passed=$((passed + 1)); echo "   two builds of quindel.html: the same bytes"
  else
    failed=$((failed + 1)); note_failure "web: two builds of quindel.html differ"
  fi
  if [ ! -x "$BUILD/native/app/qndld" ]; then
    note_failure "web: no native qndld to test the page against"; failed=$((failed + 1)); return
  fi
  ( cd "$ROOT/tests/web" &&
    QN_PAGE="$BUILD/web/web/quindel.html" QN_QNDLD="$BUILD/native/app/qndld" timeout 600 node --test ) >"$log" 2>&1
  local rc=$?
  p=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$log" | tail -1)
  f=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$log" | tail -1)
  if [ -z "$p" ] || [ -z "$f" ]; then
    tail -30 "$log"; note_failure "web: the browser tests gave no summary (exit $rc)"; failed=$((failed + 1)); return
  fi
  echo "   browser tests: $p passed, $f failed"
  passed=$((passed + p)); failed=$((failed + f))
  if [ "$rc" -ne 0 ] || [ "$f" -ne 0 ]; then grep -E '^not ok|error:' "$log" | head -40; note_failure "web"; fi
}

timed "build native" configure_and_build native -DCMAKE_BUILD_TYPE=Release -DQN_TESTS=ON -DQN_BENCH=ON &&
  timed "ctest native" run_ctest native
[ -x "$BUILD/native/app/qndld" ] && timed "exfat" run_exfat
timed "web" run_web
if [ "${QN_SKIP_SANITIZE:-0}" != 1 ]; then
  timed "build asan" configure_and_build asan -DCMAKE_BUILD_TYPE=Debug -DQN_SANITIZE=ON -DQN_BENCH=OFF &&
    timed "ctest asan" run_ctest asan
fi
if [ "${QN_SKIP_FUZZ:-0}" != 1 ]; then timed "fuzz" run_fuzz; fi
timed "build win64" configure_and_build win64 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" &&
  run_wine_tests win64
timed "build win32" configure_and_build win32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" &&
  run_wine_tests win32
timed "reproducible" run_reproducible
stop_background

echo
echo "Times:"
for t in "${times[@]}"; do echo "$t"; done
printf '%6d s  %s\n' "$SECONDS" "all"
if [ "${#problems[@]}" -gt 0 ]; then
  echo "Problems:"
  for p in "${problems[@]}"; do echo "  - $p"; done
fi
echo "Quindel tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "${#problems[@]}" -eq 0 ]
