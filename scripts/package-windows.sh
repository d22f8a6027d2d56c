#!/usr/bin/env bash
# Packages the Windows release from the 32-bit build: a folder and a zip
# archive holding Quindel.exe, qndld.exe (the same program under the name
# that makes it the command-line tool), qndlc.exe (the console tool for
# scripts), Readme.txt (Japanese) and Readme.en.txt (English):
#   build/dist/Quindel-VERSION/
#   build/dist/Quindel-VERSION-win32.zip
#   build/dist/SHA256SUMS           (the zip's line beside the .deb's)
# The same commit gives the same bytes, built anywhere at any time: every
# time stamp is SOURCE_DATE_EPOCH (the commit's time unless set).
# QN_BUILD_DIR names the build folder (default build/win32), QN_DIST_DIR the
# output folder (default build/dist), QN_JOBS the parallelism.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/release-lib.sh"
BUILD="${QN_BUILD_DIR:-$ROOT/build/win32}"
DIST="${QN_DIST_DIR:-$ROOT/build/dist}"
JOBS="${QN_JOBS:-$(nproc)}"
PREFIX=i686-w64-mingw32

command -v zip >/dev/null || { echo "package: zip is missing (Debian package zip)" >&2; exit 1; }
qn_source_date_epoch "$ROOT"
VERSION="$(qn_project_version "$ROOT")"

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target Quindel qndlc >/dev/null

EXE="$BUILD/app/Quindel.exe"
CONSOLE_EXE="$BUILD/app/qndlc.exe"
# The product is the 32-bit program; a build folder of another kind is refused
# (objdump asked in English: under a Japanese locale it answers in Japanese).
for exe in "$EXE" "$CONSOLE_EXE"; do
  if ! LC_ALL=C "$PREFIX-objdump" -f "$exe" | grep -q 'file format pei-i386'; then
    echo "package: $exe is not a 32-bit Windows program" >&2
    exit 1
  fi
done

NAME="Quindel-$VERSION"
FOLDER="$DIST/$NAME"
ZIP="$DIST/$NAME-win32.zip"
rm -rf "$FOLDER" "$ZIP"
mkdir -p "$FOLDER"
# strip writes SOURCE_DATE_EPOCH as the PE time stamp, and the checksum.
"$PREFIX-strip" -o "$FOLDER/Quindel.exe" "$EXE"
cp "$FOLDER/Quindel.exe" "$FOLDER/qndld.exe"
"$PREFIX-strip" -o "$FOLDER/qndlc.exe" "$CONSOLE_EXE"
cp "$BUILD/app/Readme.txt" "$BUILD/app/Readme.en.txt" "$FOLDER/"
# The zip holds the folder and its files in a fixed order, each with the
# same time (in UTC: a zip's times have no zone) and fixed permissions, and
# no extra fields (-X: no owner, no other times).
ENTRIES=("$NAME/" "$NAME/Quindel.exe" "$NAME/qndld.exe" "$NAME/qndlc.exe" "$NAME/Readme.txt" "$NAME/Readme.en.txt")
chmod 755 "$FOLDER" "$FOLDER"/*.exe
chmod 644 "$FOLDER/Readme.txt" "$FOLDER/Readme.en.txt"
(cd "$DIST" && touch -d "@$SOURCE_DATE_EPOCH" "${ENTRIES[@]}" && TZ=UTC0 zip -X -q "$NAME-win32.zip" "${ENTRIES[@]}")

echo "$FOLDER"
echo "$ZIP"
qn_write_sums "$DIST" "$(basename "$ZIP")"
