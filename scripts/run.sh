#!/usr/bin/env bash
# Installs what is missing, builds the Linux command-line tool, and runs it
# with the arguments given, for example:
#   scripts/run.sh samples/config.txt -o ~/quindel-out
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
"$ROOT/scripts/setup.sh" >&2
cmake -S "$ROOT" -B "$ROOT/build/native" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$ROOT/build/native" -j "${QN_JOBS:-$(nproc)}" --target qndld >/dev/null
exec "$ROOT/build/native/app/qndld" "$@"
