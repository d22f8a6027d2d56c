#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for SECONDS (default 30),
# starting from its checked-in corpus (tests/fuzz/corpus/TARGET).
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# What a run finds new is kept under build/fuzz/corpus/TARGET (never in the
# tree); a crashing input is written to build/fuzz/findings/ and the script
# exits non-zero. QN_FUZZ_BUILD names another build folder than build/fuzz. Ends with one line per target: executions and coverage.
set -uo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QN_FUZZ_BUILD:-$ROOT/build/fuzz}"
SECONDS_EACH="${1:-30}"
shift || true
TARGETS=("$@")
[ "${#TARGETS[@]}" -gt 0 ] || TARGETS=(protected_file settings_codec options output_naming)

mkdir -p "$BUILD/findings" "$ROOT/build/logs"
if ! CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQN_FUZZ=ON -DQN_SANITIZE=ON -DQN_BENCH=OFF >"$ROOT/build/logs/fuzz-configure.log" 2>&1 \
   || ! cmake --build "$BUILD" -j "${QN_JOBS:-$(nproc)}" >"$ROOT/build/logs/fuzz-build.log" 2>&1; then
  grep -E 'error|warning' "$ROOT/build/logs/fuzz-configure.log" "$ROOT/build/logs/fuzz-build.log" | head -40
  echo "fuzz: build failed"
  exit 2
fi

# The targets write and sync files for every input: in memory, that costs
# no waiting on a disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

status=0
summary=()
for t in "${TARGETS[@]}"; do
  work="$BUILD/corpus/$t"
  log="$ROOT/build/logs/fuzz-$t.log"
  mkdir -p "$work"
  echo "== fuzz $t (${SECONDS_EACH} s)"
  # New inputs go to the work folder; the checked-in seeds are read only.
  # The CPU time the fuzzer used (user + system), besides the wall time.
  TIMEFORMAT='%U %S'
  cpu=$( { time ( cd "$BUILD" && "$BUILD/tests/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -timeout=25 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$BUILD/findings/$t-" \
      "$work" "$ROOT/tests/fuzz/corpus/$t" >"$log" 2>&1; echo $? >"$BUILD/rc" ) ; } 2>&1 | awk '{printf "%d", $1 + $2}')
  rc=$(cat "$BUILD/rc")
  runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  cov=$(grep -E '#[0-9]+.*(DONE|INITED)' "$log" | tail -1 | sed -E 's/.*cov: ([0-9]+).*/\1/')
  if [ "$rc" -ne 0 ]; then
    status=1
    grep -E 'ERROR|property broken|SUMMARY|Test unit written' "$log" | head -10
    summary+=("$t: FAILED (exit $rc, log $log)")
  else
    summary+=("$t: ${runs:-?} executions in ${cpu:-?} CPU seconds, coverage ${cov:-?} edges, no finding")
  fi
done
echo
for line in "${summary[@]}"; do echo "fuzz $line"; done
exit "$status"
