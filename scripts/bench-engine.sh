#!/usr/bin/env bash
# Whole-process benchmark of the Linux qndld beside the tools a user would
# pick instead, in one run on the same random file on tmpfs:
#   age            age -r <recipient> / age -d -i <identity>   (X25519)
#   the openssl pair   openssl enc -aes-128-cbc -nopad  +  openssl dgst -sha1 -mac HMAC
#                  (decryption: the HMAC over the ciphertext first, then enc -d)
# Each run times every job once, in alternating order (odd runs Quindel
# first, even runs the peers first); the table shows the median wall time
# and peak resident memory of each job, and the median over the runs of
# each run's own ratio Quindel / peer.
#
#   scripts/bench-engine.sh [MIB [RUNS [FOLDER]]]   (defaults: 256 5 /dev/shm)
#
# QN_BENCH_ENGINE=1 also runs the in-process engine benchmark (engine_bench)
# on the same size, with the hardware paths and then with
# QN_CRYPTO_PORTABLE=1 (the portable code).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build/bench"
MIB="${1:-256}"
RUNS="${2:-5}"
BASE="${3:-/dev/shm}"

for tool in age age-keygen openssl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench-engine: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target qndld engine_bench -j "${QN_JOBS:-2}" >/dev/null
QNDLD="$BUILD/app/qndld"

WORK="$BASE/quindel-bench.$$"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK"/{enc,dec,home,peer}
IN="$WORK/bench.bin"
head -c "$((MIB * 1024 * 1024))" /dev/urandom >"$IN"
age-keygen -o "$WORK/key.txt" 2>/dev/null
RECIPIENT="$(age-keygen -y "$WORK/key.txt")"
KEY=000102030405060708090a0b0c0d0e0f
IV=f0e0d0c0b0a090807060504030201000
MACKEY=00112233445566778899aabbccddeeff00112233
PASSWORD="benchmark password"
# qndld keeps its settings under the home folder: a private one.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config"

# The jobs, each one command line for sh -c.
declare -A JOB=(
  [q-enc]="rm -f '$WORK/enc/bench.qndl' && '$QNDLD' '$IN' -o '$WORK/enc' -p '$PASSWORD'"
  [q-dec]="rm -f '$WORK/dec/bench.bin' && '$QNDLD' '$WORK/enc/bench.qndl' -o '$WORK/dec' -p '$PASSWORD'"
  [age-enc]="age -r '$RECIPIENT' -o '$WORK/peer/bench.age' '$IN'"
  [age-dec]="age -d -i '$WORK/key.txt' -o '$WORK/peer/age.bin' '$WORK/peer/bench.age'"
  [ossl-enc]="openssl enc -aes-128-cbc -nopad -K $KEY -iv $IV -in '$IN' -out '$WORK/peer/bench.enc' && openssl dgst -sha1 -mac HMAC -macopt hexkey:$MACKEY '$WORK/peer/bench.enc' >/dev/null"
  [ossl-dec]="openssl dgst -sha1 -mac HMAC -macopt hexkey:$MACKEY '$WORK/peer/bench.enc' >/dev/null && openssl enc -d -aes-128-cbc -nopad -K $KEY -iv $IV -in '$WORK/peer/bench.enc' -out '$WORK/peer/ossl.bin'"
)
QUINDEL=(q-enc q-dec)
PEERS=(age-enc age-dec ossl-enc ossl-dec)

# One timed job: appends "seconds KiB" to $WORK/<job>.times.
run_job() {
  local name="$1"
  if ! /usr/bin/time -f '%e %M' -o "$WORK/last.time" sh -c "${JOB[$name]}" </dev/null >/dev/null 2>"$WORK/last.err"; then
    echo "bench-engine: $name failed:" >&2; cat "$WORK/last.err" >&2; exit 1
  fi
  cat "$WORK/last.time" >>"$WORK/$name.times"
}

echo "input: $MIB MiB of random bytes in $BASE; $RUNS runs, alternating order; load: $(cut -d' ' -f1-3 /proc/loadavg)"
# A first untimed round: every tool and the file in the page cache.
for name in "${QUINDEL[@]}" "${PEERS[@]}"; do sh -c "${JOB[$name]}" </dev/null >/dev/null 2>&1; done
cmp -s "$IN" "$WORK/dec/bench.bin" || { echo "bench-engine: qndld did not restore the file" >&2; exit 1; }
cmp -s "$IN" "$WORK/peer/age.bin" || { echo "bench-engine: age did not restore the file" >&2; exit 1; }
rm -f "$WORK"/*.times

for run in $(seq 1 "$RUNS"); do
  if [ $((run % 2)) -eq 1 ]; then order=("${QUINDEL[@]}" "${PEERS[@]}"); else order=("${PEERS[@]}" "${QUINDEL[@]}"); fi
  for name in "${order[@]}"; do run_job "$name"; done
done
cmp -s "$IN" "$WORK/dec/bench.bin" || { echo "bench-engine: qndld did not restore the file" >&2; exit 1; }

median() { sort -g | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
col() { awk -v c="$2" '{print $c}' "$WORK/$1.times"; }
# The median over the runs of run-by-run ratios a/b.
ratio() { paste <(col "$1" 1) <(col "$2" 1) | awk '{printf "%.3f\n", ($2 > 0 ? $1 / $2 : 0)}' | median; }

printf '\n%-10s %-38s %10s %14s\n' "direction" "job" "median s" "peak RSS MiB"
for dir in enc dec; do
  for name in "q-$dir" "age-$dir" "ossl-$dir"; do
    case "$name" in
      q-*) label="qndld (AES-128-CBC + HMAC-SHA1)";;
      age-*) label="age (X25519 recipient)";;
      ossl-*) label="openssl enc -nopad + dgst -mac HMAC";;
    esac
    printf '%-10s %-38s %10.3f %14.1f\n' "$([ $dir = enc ] && echo encrypt || echo decrypt)" "$label" \
      "$(col "$name" 1 | median)" "$(col "$name" 2 | sort -g | tail -1 | awk '{print $1 / 1024}')"
  done
done
printf '\n%-10s %18s %24s\n' "direction" "qndld / age" "qndld / openssl pair"
printf '%-10s %18s %24s\n' encrypt "$(ratio q-enc age-enc)" "$(ratio q-enc ossl-enc)"
printf '%-10s %18s %24s\n' decrypt "$(ratio q-dec age-dec)" "$(ratio q-dec ossl-dec)"
echo "(medians of the $RUNS run-by-run ratios; peak RSS is the largest of the runs)"

if [ "${QN_BENCH_ENGINE:-0}" = 1 ]; then
  echo; echo "== engine_bench, hardware paths"
  "$BUILD/bench/engine/engine_bench" "$BASE" "$MIB"
  echo; echo "== engine_bench, QN_CRYPTO_PORTABLE=1"
  QN_CRYPTO_PORTABLE=1 "$BUILD/bench/engine/engine_bench" "$BASE" "$MIB"
fi
