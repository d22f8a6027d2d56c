#!/usr/bin/env bash
# Installs what building the Linux command-line tool needs (a compiler,
# CMake, gettext and Python for its texts; nothing for the tests), builds it
# with its catalog of texts beside it, and runs it with the arguments given,
# for example:
#   scripts/run.sh samples/config.txt -o ~/quindel-out
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup.sh" --run-only >&2
cmake -S "$ROOT" -B "$ROOT/build/native" -DCMAKE_BUILD_TYPE=Release -DQN_TESTS=OFF -DQN_BENCH=OFF >/dev/null
cmake --build "$ROOT/build/native" -j "${QN_JOBS:-$(nproc)}" --target qndld >/dev/null
exec "$ROOT/build/native/app/qndld" "$@"
