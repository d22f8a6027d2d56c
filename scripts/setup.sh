#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test Quindel:
# compilers and CMake, GoogleTest, Google Benchmark, OpenSSL (a test-only
# peer), the MinGW-w64 cross compilers, Wine, Xvfb, a Japanese font and the
# ja_JP.UTF-8 locale, the NIST test vectors, clang with libFuzzer, and the
# tools that make and check the Debian package and its manual pages.
#   scripts/setup.sh --run-only   only what building the Linux qndld needs
#                                 (a compiler and CMake); scripts/run.sh
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

install_missing() {  # packages...
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
  else
    echo "setup: all packages present"
  fi
}

if [ "${1:-}" = "--run-only" ]; then
  install_missing g++ make cmake
  echo "setup: done"
  exit 0
fi

PACKAGES=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev openssl
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
  wine wine64 xvfb locales fonts-ipafont-gothic imagemagick
  python3 python3-cryptography-vectors
  clang libclang-rt-14-dev
  dpkg-dev file man-db mandoc
  age time
)
install_missing "${PACKAGES[@]}"

# The Japanese locale makes Wine's ANSI code page 932, as on a Japanese Windows.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  echo "setup: generating the ja_JP.UTF-8 locale"
  $SUDO sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen
fi
echo "setup: done"
