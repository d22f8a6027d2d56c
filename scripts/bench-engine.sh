#!/usr/bin/env bash
# Builds the engine benchmark (Release) and runs it: encrypts and decrypts a
# file on tmpfs, beside openssl enc/dgst doing the same work, and prints
# time, throughput and peak resident memory of each.
#   scripts/bench-engine.sh [FOLDER [MIB]]   (defaults: /dev/shm 1024)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build/bench"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target engine_bench -j "$(nproc)" >/dev/null
exec "$BUILD/bench/engine/engine_bench" "$@"
