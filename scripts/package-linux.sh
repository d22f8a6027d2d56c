#!/usr/bin/env bash
# Builds the Linux qndld for release and packages it as a Debian package with
# CPack: qndld, its manual pages (English, Japanese) and the documents, the
# project's version, dependencies found by dpkg-shlibdeps:
#   build/dist/quindel_VERSION_ARCH.deb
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

for tool in dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || { echo "package: $tool is missing (Debian packages dpkg-dev, file)" >&2; exit 1; }
done

cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQN_TESTS=OFF -DQN_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$JOBS" >/dev/null
rm -rf "$BUILD/package"
(cd "$BUILD" && cpack -G DEB -B "$BUILD/package" >/dev/null)

mkdir -p "$DIST"
for deb in "$BUILD"/package/*.deb; do
  [ -f "$deb" ] || { echo "package: cpack made no .deb" >&2; exit 1; }
  cp "$deb" "$DIST/"
  echo "$DIST/$(basename "$deb")"
done
