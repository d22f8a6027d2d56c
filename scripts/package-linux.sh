#!/usr/bin/env bash
# Builds the Linux qndld and libquindel for release and packages them as
# Debian packages with CPack (cmake/LinuxInstall.cmake), the project's version,
# dependencies found by dpkg-shlibdeps (the C library; the C++ runtime is
# linked into qndld):
#   build/dist/quindel_VERSION_ARCH.deb          qndld, its manual pages (English,
#                                                Japanese) and the documents
#   build/dist/libquindel1_VERSION_ARCH.deb      the C library
#   build/dist/libquindel-dev_VERSION_ARCH.deb   its header, link, .pc, quindel(3)
#   build/dist/python3-quindel_VERSION_all.deb   the Python module
#   build/dist/SHA256SUMS           (the .debs' lines beside the zip's)
# The same commit gives the same bytes, built anywhere at any time: every
# time stamp is SOURCE_DATE_EPOCH (the commit's time unless set), which
# CPack uses for the members' times; their owner is root.
# Install it with `sudo dpkg -i build/dist/quindel_*.deb` (or `sudo apt
# install ./build/dist/quindel_*.deb`). Needs dpkg-dev and file besides a
# compiler and CMake (scripts/setup.sh installs them).
# QN_BUILD_DIR names the build folder (default build/deb), QN_DIST_DIR the
# output folder (default build/dist), QN_JOBS the parallelism.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${QN_BUILD_DIR:-$ROOT/build/deb}"
DIST="${QN_DIST_DIR:-$ROOT/build/dist}"
JOBS="${QN_JOBS:-$(nproc)}"
. "$ROOT/scripts/release-lib.sh"

for tool in dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "package: $tool is missing (Debian packages dpkg-dev, file)" >&2; exit 1; }
done

qn_source_date_epoch "$ROOT"
# CPack gives the .deb's ar members the mode the umask leaves: the usual one.
umask 022
# The package's changelog must describe the version it carries.
VERSION="$(qn_project_version "$ROOT")"
LOGGED="$(sed -n '1s/^quindel (\([^)]*\)).*/\1/p' "$ROOT/debian/changelog")"
if [ "$LOGGED" != "$VERSION" ]; then
  echo "package: debian/changelog's newest entry is \"$LOGGED\", the project's version $VERSION: add an entry" >&2
  exit 1
fi

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQN_TESTS=OFF -DQN_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" >/dev/null
rm -rf "$BUILD/package"
(cd "$BUILD" && cpack -G DEB -B "$BUILD/package" >/dev/null)

mkdir -p "$DIST"
debs=()
for deb in "$BUILD"/package/*.deb; do
  [ -f "$deb" ] || { echo "package: cpack made no .deb" >&2; exit 1; }
  cp "$deb" "$DIST/"
  echo "$DIST/$(basename "$deb")"
  debs+=("$(basename "$deb")")
done
qn_write_sums "$DIST" "${debs[@]}"
