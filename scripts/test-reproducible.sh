#!/usr/bin/env bash
# Shows that a release can be rebuilt byte for byte: clones the commit that
# is checked out twice, into two folders of different paths, and runs both
# packaging scripts in each, one build after the other (so at different
# times), under different time zones, umasks and locales, with no
# SOURCE_DATE_EPOCH given. Then compares Quindel.exe, qndlc.exe, the Linux qndld and
# libquindel, the zip, the .debs and SHA256SUMS byte for byte, and looks for the build folder
# in the programs. Uncommitted changes are not in the clones.
# One line per artifact, "reproducible NAME: identical" or what differs,
# and a last line with the counts; exits non-zero when anything differs.
# QN_REPRO_DIR is the work folder (default build/reproducible; emptied
# first, removed after a success), QN_JOBS the parallelism.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
. "$ROOT/scripts/release-lib.sh"
WORK="${QN_REPRO_DIR:-$ROOT/build/reproducible}"
JOBS="${QN_JOBS:-$(nproc)}"

commit="$(git -C "$ROOT" rev-parse --verify HEAD 2>/dev/null)" ||
  { echo "reproducible: $ROOT is not a git checkout with a commit" >&2; exit 1; }
VERSION="$(qn_project_version "$ROOT")" || exit 1
if [ -n "$(git -C "$ROOT" status --porcelain --untracked-files=no)" ]; then
  echo "note: the working tree has uncommitted changes; this builds the commit $commit without them"
fi
rm -rf "$WORK"
mkdir -p "$WORK"

# Two folders whose paths differ in length too, so that a path anywhere in
# an output moves what follows it.
FIRST="$WORK/a"
SECOND="$WORK/second-build-folder"

build() {  # folder, time zone, umask, locale
  local dir="$1" log="$1.log"
  echo "== build in $dir (TZ=$2, umask $3, LANG=$4)"
  ( umask "$3"
    git clone -q --no-checkout "$ROOT" "$dir" && git -C "$dir" checkout -q --detach "$commit" &&
      cd "$dir" &&
      env -u SOURCE_DATE_EPOCH TZ="$2" LANG="$4" LC_ALL="$4" QN_JOBS="$JOBS" \
        bash -c 'scripts/package-windows.sh && scripts/package-linux.sh' ) >"$log" 2>&1 ||
    { tail -30 "$log"; echo "reproducible: cloning or packaging failed in $dir" >&2; return 1; }
}

start=$SECONDS
build "$FIRST" UTC 022 C.UTF-8 || exit 1
locale=C.UTF-8
locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$' && locale=ja_JP.UTF-8
build "$SECOND" Asia/Tokyo 002 "$locale" || exit 1

# The Linux qndld and libquindel as packaged (stripped) are compared
# through the .debs; the ones the build made are compared here, with their
# symbols.
ARCH="$(dpkg --print-architecture)"
DEBS=(
  "build/dist/quindel_${VERSION}_$ARCH.deb"
  "build/dist/libquindel1_${VERSION}_$ARCH.deb"
  "build/dist/libquindel-dev_${VERSION}_$ARCH.deb"
  "build/dist/python3-quindel_${VERSION}_all.deb"
)
ARTIFACTS=(
  "build/dist/Quindel-$VERSION/Quindel.exe"
  "build/dist/Quindel-$VERSION/qndlc.exe"
  "build/dist/Quindel-$VERSION/sdk/x86/quindel.dll"
  "build/dist/Quindel-$VERSION/sdk/x64/quindel.dll"
  "build/dist/Quindel-$VERSION/sdk/x86/libquindel.dll.a"
  "build/deb/app/qndld"
  "build/deb/lib/libquindel.so.1.0.0"
  "build/dist/Quindel-$VERSION-win32.zip"
  "${DEBS[@]}"
  "build/dist/SHA256SUMS"
)
identical=0
differ=0
for path in "${ARTIFACTS[@]}"; do
  name="$(basename "$path")"
  a="$FIRST/$path" b="$SECOND/$path"
  if [ ! -f "$a" ] || [ ! -f "$b" ]; then
    echo "reproducible $name: MISSING"; differ=$((differ + 1))
  elif cmp -s "$a" "$b"; then
    echo "reproducible $name: identical"; identical=$((identical + 1))
  else
    echo "reproducible $name: DIFFERS ($(cmp -l "$a" "$b" | wc -l) bytes, the first at $(cmp "$a" "$b" | sed -n 's/.* byte \([0-9]*\).*/\1/p'))"
    differ=$((differ + 1))
  fi
done
# Where the builds differ, what in them differs (the members of the
# archives), to start the search from.
for archive in "build/dist/Quindel-$VERSION-win32.zip" "${DEBS[@]}"; do
  cmp -s "$FIRST/$archive" "$SECOND/$archive" 2>/dev/null && continue
  case "$archive" in
    *.zip) list() { unzip -Zv "$1"; } ;;
    *.deb) list() { dpkg-deb -I "$1"; dpkg-deb -c "$1"; } ;;
  esac
  diff <(list "$FIRST/$archive" 2>&1) <(list "$SECOND/$archive" 2>&1) | head -20
done

# No build folder in the programs, packaged or not.
for dir in "$FIRST" "$SECOND"; do
  for path in "build/dist/Quindel-$VERSION/Quindel.exe" build/win32/app/Quindel.exe \
    "build/dist/Quindel-$VERSION/qndlc.exe" build/win32/app/qndlc.exe build/deb/app/qndld \
    build/deb/lib/libquindel.so.1.0.0; do
    if strings -a "$dir/$path" 2>/dev/null | grep -q -F "$WORK"; then
      echo "reproducible $(basename "$path") holds its build folder: $dir/$path"; differ=$((differ + 1))
    fi
  done
done

echo "reproducible: $identical identical, $differ differ ($((SECONDS - start)) s)"
[ "$differ" -eq 0 ] || exit 1
rm -rf "$WORK"
