#!/usr/bin/env bash
# Whole-process benchmark of the Linux qndld beside the tools a user would
# pick instead, in one run on the same random file on tmpfs (qndld in the
# first version, -k sha256, and in the strong one, -k argon2id, whose times
# include the key derivation):
#   age            age -r <recipient> / age -d -i <identity>   (X25519)
#   the openssl pair   openssl enc -aes-128-cbc -nopad  +  openssl dgst -sha1 -mac HMAC
#                  (decryption: the HMAC over the ciphertext first, then enc -d)
# Each run times every job once, in alternating order (odd runs Quindel
# first, even runs the peers first); the table shows the median wall time
# and peak resident memory of each job, and the median over the runs of
# each run's own ratio Quindel / peer.
#
# The limit: what the same bytes cost at the speeds of Quindel's own
# primitives, measured by crypto_bench in the same run (CPU time, one
# core each): an encryption can be no faster than max(AES-CBC, HMAC), its two
# threads each doing one; a decryption to a file, which reads the body once
# and checks the tag over the bytes it decrypts, no faster than
# max(HMAC, AES-CBC decryption). Then the combined AES-CBC + HMAC call's own speed
# beside AES-CBC alone and HMAC alone (crypto_bench). Then a 4 KiB file on a
# disk file system (DISK, /var/tmp by default: ext4 here), where start-up and
# the syncs of the output and its folder are most of the time, beside age.
#
#   scripts/bench-engine.sh [MIB [RUNS [FOLDER [DISK]]]]   (defaults: 256 5 /dev/shm /var/tmp)
#   QN_SMALL_RUNS   runs of the 4 KiB case (default 21)
#
# Last, the library's 1 MiB decryption beside the engine's (library_bench).
# QN_BENCH_ENGINE=1 also runs the in-process engine benchmark (engine_bench)
# on the same size, with the hardware paths and then with
# QN_CRYPTO_PORTABLE=1 (the portable code).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build/bench"
MIB="${1:-256}"
RUNS="${2:-5}"
BASE="${3:-/dev/shm}"
DISK="${4:-/var/tmp}"
SMALL_RUNS="${QN_SMALL_RUNS:-21}"

for tool in age age-keygen openssl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench-engine: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target qndld engine_bench crypto_bench library_bench -j "${QN_JOBS:-2}" >/dev/null
QNDLD="$BUILD/app/qndld"

WORK="$BASE/quindel-bench.$$"
SMALL="$DISK/quindel-bench-small.$$"
trap 'rm -rf "$WORK" "$SMALL"' EXIT
mkdir -p "$WORK"/{enc,dec,enc3,dec3,home,peer} "$SMALL"/{enc,dec,enc3,dec3,peer}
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
  [q-enc]="rm -f '$WORK/enc/bench.qndl' && '$QNDLD' '$IN' -o '$WORK/enc' -k sha256 -p '$PASSWORD'"
  [q-dec]="rm -f '$WORK/dec/bench.bin' && '$QNDLD' '$WORK/enc/bench.qndl' -o '$WORK/dec' -p '$PASSWORD'"
  [q3-enc]="rm -f '$WORK/enc3/bench.qndl' && '$QNDLD' '$IN' -o '$WORK/enc3' -k argon2id -p '$PASSWORD'"
  [q3-dec]="rm -f '$WORK/dec3/bench.bin' && '$QNDLD' '$WORK/enc3/bench.qndl' -o '$WORK/dec3' -p '$PASSWORD'"
  [age-enc]="age -r '$RECIPIENT' -o '$WORK/peer/bench.age' '$IN'"
  [age-dec]="age -d -i '$WORK/key.txt' -o '$WORK/peer/age.bin' '$WORK/peer/bench.age'"
  [ossl-enc]="openssl enc -aes-128-cbc -nopad -K $KEY -iv $IV -in '$IN' -out '$WORK/peer/bench.enc' && openssl dgst -sha1 -mac HMAC -macopt hexkey:$MACKEY '$WORK/peer/bench.enc' >/dev/null"
  [ossl-dec]="openssl dgst -sha1 -mac HMAC -macopt hexkey:$MACKEY '$WORK/peer/bench.enc' >/dev/null && openssl enc -d -aes-128-cbc -nopad -K $KEY -iv $IV -in '$WORK/peer/bench.enc' -out '$WORK/peer/ossl.bin'"
)
QUINDEL=(q-enc q-dec q3-enc q3-dec)
PEERS=(age-enc age-dec ossl-enc ossl-dec)

# One timed job: appends "seconds KiB" to $WORK/<job>.times. The wall time
# is the shell's clock in microseconds (/usr/bin/time's is in hundredths,
# too coarse for the small file); the peak memory is /usr/bin/time's.
run_job() {
  local name="$1" start end command="${JOB[$name]}"
  # A job's "rm -f OLD && " (qndld asks before it replaces a file; age
  # does not) runs before the clock starts.
  if [[ "$command" == "rm -f "*" && "* ]]; then
    sh -c "${command%% && *}"
    command="${command#* && }"
  fi
  start=$EPOCHREALTIME
  if ! /usr/bin/time -f '%M' -o "$WORK/last.time" sh -c "$command" </dev/null >/dev/null 2>"$WORK/last.err"; then
    echo "bench-engine: $name failed:" >&2; cat "$WORK/last.err" >&2; exit 1
  fi
  end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f", b - a}') $(cat "$WORK/last.time")" >>"$WORK/$name.times"
}

echo "input: $MIB MiB of random bytes in $BASE; $RUNS runs, alternating order; load: $(cut -d' ' -f1-3 /proc/loadavg)"
# A first untimed round: every tool and the file in the page cache.
for name in "${QUINDEL[@]}" "${PEERS[@]}"; do sh -c "${JOB[$name]}" </dev/null >/dev/null 2>&1; done
cmp -s "$IN" "$WORK/dec/bench.bin" || { echo "bench-engine: qndld did not restore the file" >&2; exit 1; }
cmp -s "$IN" "$WORK/dec3/bench.bin" || { echo "bench-engine: qndld -k argon2id did not restore the file" >&2; exit 1; }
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
  for name in "q-$dir" "q3-$dir" "age-$dir" "ossl-$dir"; do
    case "$name" in
      q-*) label="qndld (AES-128-CBC + HMAC-SHA1)";;
      q3-*) label="qndld -k argon2id (0300, KDF incl.)";;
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
printf '%-10s %18s %24s\n' "enc 0300" "$(ratio q3-enc age-enc)" "$(ratio q3-enc ossl-enc)"
printf '%-10s %18s %24s\n' "dec 0300" "$(ratio q3-dec age-dec)" "$(ratio q3-dec ossl-dec)"
echo "(medians of the $RUNS run-by-run ratios; peak RSS is the largest of the runs)"

# The primitives' speeds (MB/s, 10^6 bytes) from crypto_bench's table: the
# hardware column where the processor has the instructions, else portable.
PRIMS="$("$BUILD/bench/crypto_bench" --benchmark_filter='^(AES-128-CBC (en|de)crypt|HMAC-SHA1)/(hardware|portable)$' 2>/dev/null)"
rate() {  # the operation's name as the table starts its line
  echo "$PRIMS" | awk -v op="$1" 'index($0, op " ") == 1 {
    n = split(substr($0, length(op) + 1), f, " "); print (f[2] != "-" ? f[2] : f[1]); exit }'
}
AES_ENC="$(rate "AES-128-CBC encrypt")"
AES_DEC="$(rate "AES-128-CBC decrypt")"
HMAC="$(rate "HMAC-SHA1")"
BYTES=$((MIB * 1024 * 1024))
LIMIT_ENC="$(awk -v b="$BYTES" -v a="$AES_ENC" -v h="$HMAC" 'BEGIN {x = b / a; y = b / h; printf "%.3f", (x > y ? x : y) / 1e6}')"
LIMIT_DEC="$(awk -v b="$BYTES" -v a="$AES_DEC" -v h="$HMAC" 'BEGIN {x = b / a; y = b / h; printf "%.3f", (x > y ? x : y) / 1e6}')"
echo
echo "primitives (crypto_bench, this run): AES-128-CBC encrypt $AES_ENC MB/s, decrypt $AES_DEC MB/s, HMAC-SHA1 $HMAC MB/s"
printf '%-10s %12s %12s %16s %12s\n' "direction" "qndld s" "limit s" "qndld / limit" "age s"
for dir in enc dec; do
  q="$(col "q-$dir" 1 | median)"
  limit="$([ $dir = enc ] && echo "$LIMIT_ENC" || echo "$LIMIT_DEC")"
  printf '%-10s %12.3f %12.3f %16.3f %12.3f\n' "$([ $dir = enc ] && echo encrypt || echo decrypt)" "$q" "$limit" \
    "$(awk -v q="$q" -v l="$limit" 'BEGIN {print (l > 0 ? q / l : 0)}')" "$(col "age-$dir" 1 | median)"
done
echo "(limit: encrypt max(AES-CBC, HMAC); decrypt, one pass, max(HMAC, AES-CBC decrypt); CPU-time speeds)"

# The combined AES-CBC + HMAC call (crypto/AesCbcHmac.h) that a pass can
# make per step: stitched (one loop, AES and SHA rounds interleaved) where
# the processor has AES-NI and the SHA extensions. crypto_bench's table of
# it beside AES-CBC alone and HMAC alone, measured together in this run;
# its limit is the slower of the two alone, and "s for MIB" is what the
# combined call alone would take over this file.
COMBINED="$("$BUILD/bench/crypto_bench" \
  --benchmark_filter='^(AES-128-CBC (en|de)crypt(\+HMAC-SHA(1|256))?|HMAC-SHA(1|256))/(hardware|portable)$' 2>/dev/null)"
echo
echo "$COMBINED" | awk -v b="$BYTES" -v mib="$MIB" '
  /^combined call/ { on = 1; print; next }
  on && /^1 MiB buffers/ { printf "%s %12s\n", $0, "s for " mib " MiB"; next }
  on && /^AES-/ { printf "%s %12.3f\n", $0, b / ($(NF - 4) * 1e6); next }
  on { print }'

# ---- argon2_bench ------------------------------------------------------------
# Argon2id, m = 65536 KiB, t = 3, in one run of bench/argon2_bench: ours with
# p = 1 on one thread beside libsodium's crypto_pwhash (Argon2id 1.3, one lane),
# and ours with p = 4 on four threads beside ours with p = 1; then the seconds
# per derivation (medians of QN_ARGON2_REPS repetitions, 5 by default, in
# random order) and the two ratios, ours p=1 / libsodium (goal <= 1.1) and ours
# p=4 / ours p=1 (goal <= 0.6 on two cores). Its p = 4 time, the writer's
# parameters, is the KDF beside which the 4 KiB strong-version jobs are shown.
# Uses the Release build in $BUILD (configured above).
argon2_bench() {
  cmake --build "$BUILD" --target argon2_bench -j "${QN_JOBS:-2}" >/dev/null
  echo
  echo "== Argon2id (bench/argon2_bench), load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  "$BUILD/bench/argon2_bench" --benchmark_repetitions="${QN_ARGON2_REPS:-5}" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true 2>/dev/null |
    sed -n '/^processor:/,$p'
}
ARGON2="$(argon2_bench)"
echo "$ARGON2"
KDF_S="$(echo "$ARGON2" | awk '/, p=4, / {print $(NF - 4); exit}')"

# 4 KiB on a disk file system, qndld beside age, alternating order.
SMALL_IN="$SMALL/small.bin"
head -c 4096 /dev/urandom >"$SMALL_IN"
JOB[s-q-enc]="rm -f '$SMALL/enc/small.qndl' && '$QNDLD' '$SMALL_IN' -o '$SMALL/enc' -k sha256 -p '$PASSWORD'"
JOB[s-q-dec]="rm -f '$SMALL/dec/small.bin' && '$QNDLD' '$SMALL/enc/small.qndl' -o '$SMALL/dec' -p '$PASSWORD'"
JOB[s-age-enc]="age -r '$RECIPIENT' -o '$SMALL/peer/small.age' '$SMALL_IN'"
JOB[s-age-dec]="age -d -i '$WORK/key.txt' -o '$SMALL/peer/small.out' '$SMALL/peer/small.age'"
JOB[s-q3-enc]="rm -f '$SMALL/enc3/small.qndl' && '$QNDLD' '$SMALL_IN' -o '$SMALL/enc3' -k argon2id -p '$PASSWORD'"
JOB[s-q3-dec]="rm -f '$SMALL/dec3/small.bin' && '$QNDLD' '$SMALL/enc3/small.qndl' -o '$SMALL/dec3' -p '$PASSWORD'"
SMALL_JOBS=(s-q-enc s-q-dec s-q3-enc s-q3-dec s-age-enc s-age-dec)
for name in "${SMALL_JOBS[@]}"; do sh -c "${JOB[$name]}" </dev/null >/dev/null 2>&1; done
cmp -s "$SMALL_IN" "$SMALL/dec/small.bin" || { echo "bench-engine: qndld did not restore the small file" >&2; exit 1; }
for run in $(seq 1 "$SMALL_RUNS"); do
  if [ $((run % 2)) -eq 1 ]; then order=(s-q-enc s-q-dec s-q3-enc s-q3-dec s-age-enc s-age-dec); else order=(s-age-enc s-age-dec s-q3-enc s-q3-dec s-q-enc s-q-dec); fi
  for name in "${order[@]}"; do run_job "$name"; done
done
echo
echo "4 KiB in $DISK ($(findmnt -n -o FSTYPE -T "$DISK" 2>/dev/null || stat -f -c %T "$DISK")), $SMALL_RUNS runs; qndld syncs its output and folder, age does not"
printf '%-10s %12s %12s %14s\n' "direction" "qndld ms" "age ms" "qndld / age"
for dir in enc dec; do
  printf '%-10s %12.1f %12.1f %14s\n' "$([ $dir = enc ] && echo encrypt || echo decrypt)" \
    "$(col "s-q-$dir" 1 | median | awk '{print $1 * 1000}')" "$(col "s-age-$dir" 1 | median | awk '{print $1 * 1000}')" \
    "$(ratio "s-q-$dir" "s-age-$dir")"
done
printf '%-10s %12s %12s %14s\n' "" "qndld ms" "KDF ms" "qndld - KDF"
for dir in enc dec; do
  q3="$(col "s-q3-$dir" 1 | median | awk '{print $1 * 1000}')"
  printf '%-10s %12.1f %12.1f %14.1f\n' "$dir 0300" "$q3" "$(awk -v k="$KDF_S" 'BEGIN {print k * 1000}')" \
    "$(awk -v q="$q3" -v k="$KDF_S" 'BEGIN {print q - k * 1000}')"
done
echo "(0300: -k argon2id, whose KDF is argon2_bench's p=4 time above; goal: qndld - KDF <= 10 ms)"
echo "(medians of the wall times and of the $SMALL_RUNS run-by-run ratios)"

echo; echo "== the library (quindel.h) beside the engine, 1 MiB in $BASE"
"$BUILD/bench/lib/library_bench" "$BASE" 1024 31

if [ "${QN_BENCH_ENGINE:-0}" = 1 ]; then
  echo; echo "== engine_bench, hardware paths"
  "$BUILD/bench/engine/engine_bench" "$BASE" "$MIB"
  echo; echo "== engine_bench, QN_CRYPTO_PORTABLE=1"
  QN_CRYPTO_PORTABLE=1 "$BUILD/bench/engine/engine_bench" "$BASE" "$MIB"
fi
