#!/usr/bin/env bash
# Packages the Windows release from the 32-bit build: a folder and a zip
# archive holding Quindel.exe, qndld.exe (the same program under the name
# that makes it the command-line tool) and Readme.txt:
#   build/dist/Quindel-VERSION/
#   build/dist/Quindel-VERSION-win32.zip
# QN_BUILD_DIR names the build folder (default build/win32), QN_DIST_DIR the
# output folder (default build/dist), QN_JOBS the parallelism.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QN_BUILD_DIR:-$ROOT/build/win32}"
DIST="${QN_DIST_DIR:-$ROOT/build/dist}"
JOBS="${QN_JOBS:-$(nproc)}"
PREFIX=i686-w64-mingw32

VERSION="$(sed -n 's/^project(Quindel VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")"
[ -n "$VERSION" ] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target Quindel >/dev/null

EXE="$BUILD/app/Quindel.exe"
# The product is the 32-bit program; a build folder of another kind is refused.
if ! "$PREFIX-objdump" -f "$EXE" | grep -q 'file format pei-i386'; then
  echo "package: $EXE is not a 32-bit Windows program" >&2
  exit 1
fi

NAME="Quindel-$VERSION"
FOLDER="$DIST/$NAME"
ZIP="$DIST/$NAME-win32.zip"
rm -rf "$FOLDER" "$ZIP"
mkdir -p "$FOLDER"
"$PREFIX-strip" -o "$FOLDER/Quindel.exe" "$EXE"
cp "$FOLDER/Quindel.exe" "$FOLDER/qndld.exe"
cp "$BUILD/app/Readme.txt" "$FOLDER/Readme.txt"
(cd "$DIST" && cmake -E tar cf "$NAME-win32.zip" --format=zip "$NAME")

echo "$FOLDER"
echo "$ZIP"
