#!/usr/bin/env bash
# The library's interface (its exported functions and the types they take,
# as the debug data of quindel.h describes them) against the dump checked
# into the tree. A change fails: an added function goes into the dump (and a
# new node of lib/quindel.map) on purpose; a changed one needs a new soname.
#   abi_check.sh LIBRARY DUMP HEADER
#   abidw --headers-dir lib --drop-private-types --drop-undefined-syms --no-show-locs \
#         --no-corpus-path --no-comp-dir-path --out-file lib/libquindel.abi LIBRARY
#                                                                  (renews the dump)
# Without locations and the declarations of what the library only calls,
# the dump holds no path of the machine that made it.
# Exit 77 (skipped) where abigail-tools is missing.
set -uo pipefail
LIBRARY="$1" DUMP="$2" HEADER="$3"
if ! command -v abidw >/dev/null || ! command -v abidiff >/dev/null; then
  echo "abigail-tools is missing (scripts/setup.sh installs it): the ABI check is skipped"
  exit 77
fi
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
abidw --headers-dir "$(dirname "$HEADER")" --drop-private-types --drop-undefined-syms --no-show-locs --no-corpus-path \
  --no-comp-dir-path --out-file "$TMP/now.abi" "$LIBRARY" || { echo "FAIL: abidw"; exit 1; }
# Both dumps hold only what the header makes public already (abidiff's own
# filter by header needs the locations left out above).
if ! abidiff "$DUMP" "$TMP/now.abi"; then
  echo "FAIL: the library's ABI differs from $DUMP (above)"
  exit 1
fi
echo "ABI as in $DUMP"
