#!/usr/bin/env bash
# Builds the engine benchmark (Release) and runs it: encrypts and decrypts a
# file on tmpfs, beside openssl enc/dgst doing the same work, and prints
# time, throughput and peak resident memory of each.
#   scripts/bench-engine.sh [FOLDER [MIB]]   (defaults: /dev/shm 1024)
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$ROOT/build/engC-bench"
if ! grep -q 'add_subdirectory(engine)' "$ROOT/bench/CMakeLists.txt"; then
  # Not yet part of bench/CMakeLists.txt: build it as a small project of its
  # own over the libraries of the main build.
  mkdir -p "$BUILD/standalone"
  cat >"$BUILD/standalone/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(engine_bench_standalone LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
include_directories($ROOT)
add_compile_options(-Wall -Wextra -Wpedantic -Werror)
foreach(dir crypto platform settings engine)
  add_subdirectory($ROOT/\${dir} \${dir})
endforeach()
add_subdirectory($ROOT/bench/engine bench/engine)
CMAKE
  cmake -S "$BUILD/standalone" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
else
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$BUILD" --target engine_bench -j "$(nproc)" >/dev/null
exec "$(find "$BUILD" -name engine_bench -type f -perm -u+x | head -1)" "$@"
