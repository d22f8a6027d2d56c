#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test Quindel:
# compilers and CMake, GoogleTest, Google Benchmark, OpenSSL (a test-only
# peer), the MinGW-w64 cross compilers, Wine, Xvfb, a Japanese font and the
# ja_JP.UTF-8 locale, the NIST test vectors, clang with libFuzzer, the
# tools that make and check the Debian package and its manual pages, and
# emscripten, Chromium and the browser tests' npm packages.
#   scripts/setup.sh --run-only   only what building the Linux qndld needs
#                                 (a compiler, CMake, and gettext and Python
#                                 for its catalog of texts); scripts/run.sh
# Where the kernel runs no 32-bit code, it also sets up QEMU's user-mode
# emulator for 32-bit programs, so that the 32-bit Windows build's test
# programs run under the 32-bit Wine (this changes the machine; each change is
# announced as it is made). A second run changes nothing.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

apt_update() {
  $SUDO apt-get update -o DPkg::Lock::Timeout=900
}

apt_install() {  # packages...
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -o DPkg::Lock::Timeout=900 --no-install-recommends "$@"
}

install_missing() {  # packages...
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    apt_update
    apt_install "${missing[@]}"
  else
    echo "setup: all packages present"
  fi
}

if [ "${1:-}" = "--run-only" ]; then
  install_missing g++ make cmake gettext python3
  echo "setup: done"
  exit 0
fi

PACKAGES=(
  build-essential cmake pkg-config
  # The catalog of texts: xgettext, msgmerge, msgfmt; po/po-table.py.
  gettext python3
  libgtest-dev libgmock-dev libbenchmark-dev libssl-dev openssl
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
  wine wine64 xvfb locales fonts-ipafont-gothic imagemagick
  python3-cryptography-vectors
  clang libclang-rt-14-dev
  dpkg-dev file man-db mandoc lintian zip
  age time
  # Test-only peers of the Argon2id file version: the reference code
  # (library and command), libsodium, and Python's argon2 and cryptography
  # for the independent decoder. Never linked into the product.
  libargon2-dev argon2 libsodium-dev python3-argon2 python3-cryptography
  # An exFAT stick through FUSE on a loop device (scripts/test-exfat.sh).
  exfatprogs exfat-fuse
  # libquindel's tests: the Python module on Debian's Python with pytest,
  # the ABI compared with the dump in the tree (abidw, abidiff).
  python3-dev python3-pytest abigail-tools
  # qndld edit's test that vim keeps nothing of the text outside the edit's
  # folder (skipped where vim is missing).
  vim
)
install_missing "${PACKAGES[@]}"

# The Japanese locale makes Wine's ANSI code page 932, as on a Japanese
# Windows; the English one makes it 1252, as on an English Windows: the
# program must look and work the same there. Without the Unix locale Wine
# falls back to another and mangles names. Both are listed in
# /etc/locale.gen, because an upgrade of the locales package (installing
# the 32-bit Wine can bring one, with the 32-bit C library) generates again
# only what is listed there; and they are made last, after every package.
setup_locales() {
  local wanted missing=0
  for wanted in ja_JP en_US; do
    $SUDO sed -i "s/^# *\(${wanted}.UTF-8 UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${wanted}.UTF-8 UTF-8" /etc/locale.gen || echo "${wanted}.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
    locale -a 2>/dev/null | grep -qi "^${wanted}\.utf-\?8$" || missing=1
  done
  if [ "$missing" -eq 1 ]; then
    echo "setup: generating the ja_JP.UTF-8 and en_US.UTF-8 locales"
    $SUDO locale-gen
  fi
}

# The 32-bit Windows build (the product) runs under the 32-bit Wine. A kernel
# without 32-bit support runs it through QEMU's user-mode emulator, registered
# for i386 programs with binfmt_misc. QEMU before 8.1 looks for free guest
# memory page by page, which makes Wine 10-100 times slower still (a Wine
# prefix took 16 minutes); where the release's own QEMU is that old, the
# newer one comes from the release's backports suite.
I386_BINFMT_DIR=/proc/sys/fs/binfmt_misc
QEMU_I386=/usr/bin/qemu-i386
I386_BINFMT_ENTRY=":qemu-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$QEMU_I386:F"

# True when a tiny 32-bit program runs in 32-bit mode: it exits 42 there and
# 0 if its bytes were run as 64-bit code (0x48 is an instruction in 32-bit
# mode and a prefix in 64-bit mode). QN_SETUP_NO_32BIT=1 makes it false, to
# try the emulated set-up on a machine whose kernel runs 32-bit code (inside
# a private mount namespace with its own binfmt_misc).
i386_program_runs() {
  [ "${QN_SETUP_NO_32BIT:-0}" = 1 ] && [ ! -e "$I386_BINFMT_DIR/qemu-i386" ] && return 1
  local probe rc
  probe=$(mktemp)
  printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x64\x00\x00\x00\x64\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00\x31\xc0\x48\x90\x89\xc3\x83\xe3\x2a\xb8\x01\x00\x00\x00\xcd\x80' >"$probe"
  chmod +x "$probe"
  "$probe" 2>/dev/null
  rc=$?
  rm -f "$probe"
  [ "$rc" -eq 42 ]
}

# True when the version ("1:10.0.2+ds-2", "7.2.0") is QEMU 8.1 or later.
qemu_version_fast() {  # version
  local v="${1#*:}" major minor
  major="${v%%.*}"; v="${v#*.}"; minor="${v%%[!0-9]*}"
  [[ "$major" =~ ^[0-9]+$ ]] || return 1
  [ "$major" -gt 8 ] || { [ "$major" -eq 8 ] && [ "${minor:-0}" -ge 1 ]; }
}

qemu_version_of() {  # qemu-i386 program
  "$1" --version 2>/dev/null | sed -n 's/^qemu-i386 version \([0-9.]*\).*/\1/p'
}

# The program that the binfmt_misc entry qemu-i386 runs 32-bit programs with.
registered_interpreter() {
  sed -n 's/^interpreter //p' "$I386_BINFMT_DIR/qemu-i386"
}

# QEMU's emulator for 32-bit programs, 8.1 or later, as Debian's qemu-user.
install_qemu() {
  if [ -x "$QEMU_I386" ] && qemu_version_fast "$(qemu_version_of "$QEMU_I386")"; then
    echo "setup: $("$QEMU_I386" --version | head -1) present"
    return 0
  fi
  apt_update
  local candidate suite=()
  candidate=$(apt-cache policy qemu-user | sed -n 's/^ *Candidate: //p')
  if ! qemu_version_fast "$candidate"; then
    local codename backports
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    backports=/etc/apt/sources.list.d/quindel-backports.list
    if [ -z "$codename" ]; then
      echo "setup: this release offers QEMU $candidate, older than 8.1, and names no backports suite" >&2
      return 1
    fi
    # Unless the sources name that suite already (it is never preferred by itself).
    if ! apt-cache madison qemu-user | grep -q " $codename-backports/"; then
      echo "setup: CHANGING THE MACHINE: adding Debian's $codename-backports suite to apt's sources ($backports)"
      echo "       for QEMU 8.1 or later ($codename offers $candidate); nothing else is taken from it"
      echo "deb http://deb.debian.org/debian $codename-backports main" | $SUDO tee "$backports" >/dev/null
      apt_update
    fi
    suite=(-t "$codename-backports")
  fi
  echo "setup: installing qemu-user ${suite[*]}"
  apt_install "${suite[@]}" qemu-user
  if ! qemu_version_fast "$(qemu_version_of "$QEMU_I386")"; then
    echo "setup: $QEMU_I386 is not QEMU 8.1 or later" >&2
    return 1
  fi
}

# Makes 32-bit programs run: through QEMU where the kernel cannot run them.
setup_i386_programs() {
  if i386_program_runs; then
    if [ -e "$I386_BINFMT_DIR/qemu-i386" ] && grep -qx enabled "$I386_BINFMT_DIR/qemu-i386"; then
      local interpreter version
      interpreter=$(registered_interpreter)
      version=$(qemu_version_of "$interpreter")
      echo "setup: 32-bit programs run on this machine, through $interpreter ${version:+(QEMU $version)}"
      qemu_version_fast "$version" ||
        echo "setup: warning: QEMU before 8.1 runs the 32-bit Wine very slowly; the entry was not made here, so it is left as it is"
    else
      echo "setup: 32-bit programs run on this machine"
    fi
    return 0
  fi
  echo "setup: 32-bit programs do not run on this machine; they will run through QEMU's emulator"
  install_qemu
  if [ ! -e "$I386_BINFMT_DIR/register" ]; then
    echo "setup: CHANGING THE MACHINE: mounting binfmt_misc on $I386_BINFMT_DIR"
    $SUDO mount -t binfmt_misc binfmt_misc "$I386_BINFMT_DIR"
  fi
  if [ -e "$I386_BINFMT_DIR/qemu-i386" ]; then
    # Registered already, by this script or by someone else: left as it is.
    echo "setup: binfmt_misc entry qemu-i386 present: $(registered_interpreter)"
    if ! grep -qx enabled "$I386_BINFMT_DIR/qemu-i386"; then
      echo "setup: CHANGING THE MACHINE: enabling the binfmt_misc entry qemu-i386"
      echo 1 | $SUDO tee "$I386_BINFMT_DIR/qemu-i386" >/dev/null
    fi
  else
    echo "setup: CHANGING THE MACHINE: registering $QEMU_I386 for every 32-bit x86 ELF program"
    echo "       (binfmt_misc entry $I386_BINFMT_DIR/qemu-i386, until reboot; 'echo -1 > $I386_BINFMT_DIR/qemu-i386' removes it)"
    printf '%s\n' "$I386_BINFMT_ENTRY" | $SUDO tee "$I386_BINFMT_DIR/register" >/dev/null
  fi
  if ! i386_program_runs; then
    echo "setup: a 32-bit program still does not run; see $I386_BINFMT_DIR/qemu-i386" >&2
    return 1
  fi
}

setup_wine32() {
  setup_i386_programs
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: CHANGING THE MACHINE: adding the i386 architecture to dpkg"
    $SUDO dpkg --add-architecture i386
  fi
  install_missing wine32:i386
}
setup_wine32

# The browser page: emscripten builds it, Debian's Chromium runs its tests,
# driven by puppeteer-core from npm at the versions of tests/web's lockfile
# (no browser of its own is downloaded). Node.js and npm from Debian unless
# the machine has its own already.
setup_web() {
  install_missing emscripten chromium
  if ! command -v node >/dev/null; then install_missing nodejs; fi
  if ! command -v npm >/dev/null; then install_missing npm; fi
  echo "setup: npm ci in tests/web"
  (cd "$(dirname "$0")/../tests/web" && npm ci --ignore-scripts --no-audit --no-fund)
}
setup_web
setup_locales

echo "setup: done"
