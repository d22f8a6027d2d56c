#!/usr/bin/env bash
# Packages the Windows release from the 32-bit build: a folder and a zip
# archive holding Quindel.exe, qndld.exe (the same program under the name
# that makes it the command-line tool), qndlc.exe (the console tool for
# scripts), Readme.txt (Japanese) and Readme.en.txt (English), and sdk/:
# the library for programs (quindel.h, quindel.def, and quindel.dll with its
# import library libquindel.dll.a for 32-bit programs in sdk/x86, for 64-bit
# ones in sdk/x64, that one from the 64-bit build):
#   build/dist/Quindel-VERSION/
#   build/dist/Quindel-VERSION-win32.zip
#   build/dist/SHA256SUMS           (the zip's line beside the .deb's)
# The same commit gives the same bytes, built anywhere at any time: every
# time stamp is SOURCE_DATE_EPOCH (the commit's time unless set).
# QN_BUILD_DIR names the build folder (default build/win32), QN_BUILD64_DIR
# the 64-bit one (default build/win64), QN_DIST_DIR the output folder
# (default build/dist), QN_JOBS the parallelism.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/release-lib.sh"
BUILD="${QN_BUILD_DIR:-$ROOT/build/win32}"
BUILD64="${QN_BUILD64_DIR:-$ROOT/build/win64}"
DIST="${QN_DIST_DIR:-$ROOT/build/dist}"
JOBS="${QN_JOBS:-$(nproc)}"
PREFIX=i686-w64-mingw32

command -v zip >/dev/null || { echo "package: zip is missing (Debian package zip)" >&2; exit 1; }
qn_source_date_epoch "$ROOT"
VERSION="$(qn_project_version "$ROOT")"

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target Quindel qndlc quindel_shared >/dev/null
cmake -S "$ROOT" -B "$BUILD64" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD64" -j "$JOBS" --target quindel_shared >/dev/null

EXE="$BUILD/app/Quindel.exe"
CONSOLE_EXE="$BUILD/app/qndlc.exe"
# The product is the 32-bit program; a build folder of another kind is refused
# (objdump asked in English: under a Japanese locale it answers in Japanese).
for exe in "$EXE" "$CONSOLE_EXE" "$BUILD/lib/quindel.dll"; do
  if ! LC_ALL=C "$PREFIX-objdump" -f "$exe" | grep -q 'file format pei-i386'; then
    echo "package: $exe is not a 32-bit Windows program" >&2
    exit 1
  fi
done
if ! LC_ALL=C x86_64-w64-mingw32-objdump -f "$BUILD64/lib/quindel.dll" | grep -q 'file format pei-x86-64'; then
  echo "package: $BUILD64/lib/quindel.dll is not a 64-bit Windows library" >&2
  exit 1
fi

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
# The library: one header for both, a .def for other linkers' import
# libraries (lib /def:quindel.def), the names the 32-bit DLL exports.
mkdir -p "$FOLDER/sdk/x86" "$FOLDER/sdk/x64"
cp "$ROOT/lib/quindel.h" "$FOLDER/sdk/"
"$PREFIX-strip" -o "$FOLDER/sdk/x86/quindel.dll" "$BUILD/lib/quindel.dll"
cp "$BUILD/lib/libquindel.dll.a" "$FOLDER/sdk/x86/"
x86_64-w64-mingw32-strip -o "$FOLDER/sdk/x64/quindel.dll" "$BUILD64/lib/quindel.dll"
cp "$BUILD64/lib/libquindel.dll.a" "$FOLDER/sdk/x64/"
{ printf 'LIBRARY quindel.dll\r\nEXPORTS\r\n'
  LC_ALL=C "$PREFIX-objdump" -p "$FOLDER/sdk/x86/quindel.dll" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^.*\] \(qn_[A-Za-z0-9_]*\)$/    \1\r/p'
} >"$FOLDER/sdk/quindel.def"
grep -q qn_decrypt "$FOLDER/sdk/quindel.def" || { echo "package: no export in $FOLDER/sdk/quindel.def" >&2; exit 1; }
# The zip holds the folder and its files in a fixed order, each with the
# same time (in UTC: a zip's times have no zone) and fixed permissions, and
# no extra fields (-X: no owner, no other times).
ENTRIES=("$NAME/" "$NAME/Quindel.exe" "$NAME/qndld.exe" "$NAME/qndlc.exe" "$NAME/Readme.txt" "$NAME/Readme.en.txt"
  "$NAME/sdk/" "$NAME/sdk/quindel.h" "$NAME/sdk/quindel.def"
  "$NAME/sdk/x86/" "$NAME/sdk/x86/quindel.dll" "$NAME/sdk/x86/libquindel.dll.a"
  "$NAME/sdk/x64/" "$NAME/sdk/x64/quindel.dll" "$NAME/sdk/x64/libquindel.dll.a")
chmod 755 "$FOLDER" "$FOLDER"/*.exe "$FOLDER/sdk" "$FOLDER/sdk/x86" "$FOLDER/sdk/x64" "$FOLDER"/sdk/*/quindel.dll
chmod 644 "$FOLDER/Readme.txt" "$FOLDER/Readme.en.txt" "$FOLDER/sdk/quindel.h" "$FOLDER/sdk/quindel.def" \
  "$FOLDER"/sdk/*/libquindel.dll.a
(cd "$DIST" && touch -d "@$SOURCE_DATE_EPOCH" "${ENTRIES[@]}" && TZ=UTC0 zip -X -q "$NAME-win32.zip" "${ENTRIES[@]}")

echo "$FOLDER"
echo "$ZIP"
qn_write_sums "$DIST" "$(basename "$ZIP")"
