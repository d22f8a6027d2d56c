#!/usr/bin/env bash
# Builds Quindel: the Linux command-line tool (native) and the Windows
# 32-bit product. Results go to build/native and build/win32.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
JOBS="${QN_JOBS:-$(nproc)}"
cmake -S "$ROOT" -B "$ROOT/build/native" -DCMAKE_BUILD_TYPE=Release -DQN_TESTS=ON -DQN_BENCH=ON
cmake --build "$ROOT/build/native" -j "$JOBS"
cmake -S "$ROOT" -B "$ROOT/build/win32" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake"
cmake --build "$ROOT/build/win32" -j "$JOBS"
