#!/usr/bin/env bash
# Makes the Debian packages from a build folder with CPack (quindel,
# libquindel1, libquindel-dev, python3-quindel), has lintian check them (no
# error, no warning), unpacks them into a temporary root with dpkg -x, and
# uses them as a user on a machine without a desktop folder would: help,
# encryption into the home folder, decryption, its texts in English and in
# Japanese as the locale asks, and `man qndld` in English and Japanese
# without a formatter warning; a C program built with `pkg-config --cflags
# --libs quindel` against the unpacked tree, and the Python module from it.
#   package_test.sh BUILD_DIR VERSION
set -uo pipefail
BUILD="$1"
VERSION="$2"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$TMP/pkg" >"$TMP/cpack.log" 2>&1; then
  cat "$TMP/cpack.log"; echo "FAIL: cpack"; exit 1
fi
ARCH="$(dpkg --print-architecture)"
DEB="$TMP/pkg/quindel_${VERSION}_${ARCH}.deb"
[ -f "$DEB" ] || { ls "$TMP/pkg"; echo "FAIL: no $DEB"; exit 1; }

# The control fields: the project's version, the libraries found by
# dpkg-shlibdeps (the C library only: the C++ runtime is linked in), a
# description.
[ "$(dpkg-deb -f "$DEB" Package)" = quindel ] || fail "package name"
[ "$(dpkg-deb -f "$DEB" Version)" = "$VERSION" ] || fail "version $(dpkg-deb -f "$DEB" Version)"
depends="$(dpkg-deb -f "$DEB" Depends)"
[[ "$depends" == *"libc6 ("* ]] || fail "Depends lacks libc6: $depends"
[[ "$depends" != *"libstdc++"* ]] || fail "Depends names the C++ runtime, which is linked in: $depends"
# Read whole before grep -q: under pipefail, a writer that grep -q leaves
# behind dies of SIGPIPE and fails the pipeline.
description="$(dpkg-deb -f "$DEB" Description)"
grep -q qndld <<<"$description" || fail "description"

contents="$(dpkg-deb -c "$DEB")"
for path in ./usr/bin/qndld ./usr/share/man/man1/qndld.1.gz ./usr/share/man/ja/man1/qndld.1.gz \
            ./usr/share/locale/ja/LC_MESSAGES/quindel.mo \
            ./usr/share/doc/quindel/README.md ./usr/share/doc/quindel/FORMAT.md \
            ./usr/share/doc/quindel/changelog.gz ./usr/share/doc/quindel/copyright; do
  grep -q " $path\$" <<<"$contents" || fail "package lacks $path"
done

# The library's packages: the soname's package with its shlibs and ldconfig
# trigger, the development package tied to that very version, the Python
# module for every architecture.
LIBDIR="usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
LIB_DEB="$TMP/pkg/libquindel1_${VERSION}_${ARCH}.deb"
DEV_DEB="$TMP/pkg/libquindel-dev_${VERSION}_${ARCH}.deb"
PY_DEB="$TMP/pkg/python3-quindel_${VERSION}_all.deb"
for deb in "$LIB_DEB" "$DEV_DEB" "$PY_DEB"; do
  [ -f "$deb" ] || { ls "$TMP/pkg"; echo "FAIL: no $deb"; exit 1; }
done
[ "$(ls "$TMP/pkg"/*.deb | wc -l)" -eq 4 ] || fail "packages: $(ls "$TMP/pkg")"
dpkg-deb --ctrl-tarfile "$LIB_DEB" | tar -xO ./shlibs 2>/dev/null | grep -q "^libquindel 1 libquindel1 (>= $VERSION)" \
  || fail "libquindel1 has no shlibs line"
[ "$(dpkg-deb -f "$DEV_DEB" Depends)" = "libquindel1 (= $VERSION)" ] || fail "libquindel-dev Depends: $(dpkg-deb -f "$DEV_DEB" Depends)"
[[ "$(dpkg-deb -f "$PY_DEB" Depends)" == *"libquindel1 (= $VERSION)"* ]] || fail "python3-quindel Depends"
[[ "$(dpkg-deb -f "$DEB" Depends)" != *libquindel* ]] || fail "qndld does not need the library"
for pair in "$LIB_DEB ./$LIBDIR/libquindel.so.1" "$DEV_DEB ./usr/include/quindel.h" "$DEV_DEB ./$LIBDIR/libquindel.so" \
            "$DEV_DEB ./$LIBDIR/pkgconfig/quindel.pc" "$DEV_DEB ./usr/share/man/man3/quindel.3.gz" \
            "$PY_DEB ./usr/lib/python3/dist-packages/quindel/__init__.py"; do
  set -- $pair
  package_contents="$(dpkg-deb -c "$1")"
  grep -q " $2\( ->.*\)\?\$" <<<"$package_contents" || fail "$(basename "$1") lacks $2"
  for doc in copyright changelog.gz; do
    name="$(dpkg-deb -f "$1" Package)"
    grep -q " ./usr/share/doc/$name/$doc\$" <<<"$package_contents" || fail "$name lacks its $doc"
  done
done

# Debian's own checks: no error and no warning (informational notes pass).
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$TMP"/pkg/*.deb >"$TMP/lintian.log" 2>&1 || fail "lintian: $(cat "$TMP/lintian.log")"
else
  fail "lintian is missing (scripts/setup.sh installs it)"
fi

ROOT="$TMP/root"
for deb in "$TMP"/pkg/*.deb; do
  dpkg -x "$deb" "$ROOT" || { echo "FAIL: dpkg -x $deb"; exit 1; }
done

# The library exports its qn_ functions and nothing else.
exported="$(nm -D --defined-only "$ROOT/$LIBDIR/libquindel.so.1" | awk '{print $3}' | grep -Ev '^QUINDEL_1(\.[0-9]+)?$' | sort)"
[ -n "$exported" ] && ! grep -qv '^qn_' <<<"$exported" || fail "exports beyond qn_: $(grep -v '^qn_' <<<"$exported" | head)"
[ "$(objdump -p "$ROOT/$LIBDIR/libquindel.so.1" | awk '/SONAME/ {print $2}')" = libquindel.so.1 ] || fail "soname"

# A program of a user's, built with pkg-config against the unpacked tree.
cat >"$TMP/user.c" <<'PROGRAM'
#include <quindel.h>
#include <stdio.h>
#include <string.h>
int main(int argc, char** argv)
{
    qn_buffer file = {NULL, 0}, plain = {NULL, 0};
    qn_options options = QN_OPTIONS_INIT;
    options.password = argv[1];
    options.password_len = strlen(argv[1]);
    if (argc < 2 || qn_encrypt("from C", 6, "txt", &options, &file) != QN_OK) return 1;
    int rc = qn_decrypt(file.data, file.size, argv[1], strlen(argv[1]), &plain, NULL);
    printf("%s %d %.*s\n", qn_version(), rc, (int)plain.size, (const char*)plain.data);
    qn_buffer_free(&file);
    qn_buffer_free(&plain);
    return rc == QN_OK ? 0 : 1;
}
PROGRAM
flags="$(PKG_CONFIG_PATH="$ROOT/$LIBDIR/pkgconfig" pkg-config --cflags --libs quindel)" || fail "pkg-config quindel"
if cc -Wall -Wextra -Werror -std=c99 "$TMP/user.c" -o "$TMP/user" $flags; then
  said="$(LD_LIBRARY_PATH="$ROOT/$LIBDIR" "$TMP/user" 'correct horse' 2>&1)" || fail "the user's program: $said"
  [ "$said" = "$VERSION 0 from C" ] || fail "the user's program said: $said"
else
  fail "the user's program does not build with: $flags"
fi

# The Python module of the package, over the package's library.
said="$(LD_LIBRARY_PATH="$ROOT/$LIBDIR" PYTHONPATH="$ROOT/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import quindel
data = quindel.encrypt(b"from Python", "txt", password="correct horse")
print(quindel.library_version(), quindel.decrypt(data, "correct horse").decode(), quindel.inspect(data).version)' 2>&1)" \
  || fail "python3-quindel: $said"
[ "$said" = "$VERSION from Python 0300" ] || fail "python3-quindel said: $said"
QNDLD="$ROOT/usr/bin/qndld"

# The changelog's newest entry is the version the package carries.
logged="$(gzip -dc "$ROOT/usr/share/doc/quindel/changelog.gz" | dpkg-parsechangelog -l - -S Version 2>&1)"
[ "$logged" = "$VERSION" ] || fail "changelog's newest entry is $logged, the package $VERSION"

# A user with a home folder and no desktop folder, settings not yet made.
mkdir -p "$TMP/home" "$TMP/work" "$TMP/back"
printf 'user = reader\npassword = example\n' >"$TMP/work/secret.txt"
as_user() { env -u XDG_CONFIG_HOME -u XDG_DESKTOP_DIR HOME="$TMP/home" "$@" </dev/null; }

help="$(as_user "$QNDLD" --help)"
grep -q 'IN_FILE \[-o OUT_PATH\]' <<<"$help" || fail "help"
out="$(as_user "$QNDLD" "$TMP/work/secret.txt" -p 'correct horse' 2>&1)" || fail "encrypt: $out"
[ -f "$TMP/home/secret.qndl" ] || fail "encryption did not go to the home folder"
out="$(as_user "$QNDLD" "$TMP/home/secret.qndl" -o "$TMP/back" -p 'correct horse' 2>&1)" || fail "decrypt: $out"
cmp -s "$TMP/work/secret.txt" "$TMP/back/secret.txt" || fail "round trip"
[ -f "$TMP/home/.config/VANTREL/Quindel/Quindel.ini" ] || fail "no settings file"

# Scripts: the version, a password off the command line (a file, standard
# input), and the plain file straight into a pipe, nothing on disk.
[ "$(as_user "$QNDLD" --version)" = "qndld $VERSION" ] || fail "--version: $(as_user "$QNDLD" --version 2>&1)"
printf 'correct horse\n' >"$TMP/key"
plain="$(as_user "$QNDLD" "$TMP/home/secret.qndl" -o - --password-file "$TMP/key")" || fail "-o - with --password-file"
[ "$plain" = "$(cat "$TMP/work/secret.txt")" ] || fail "-o - wrote: $plain"
plain="$(printf 'correct horse\n' | env -u XDG_CONFIG_HOME HOME="$TMP/home" "$QNDLD" "$TMP/home/secret.qndl" -o - -p -)" \
  || fail "-o - with -p -"
[ "$plain" = "$(cat "$TMP/work/secret.txt")" ] || fail "-o - with -p - wrote: $plain"
[ "$(ls "$TMP/home")" = secret.qndl ] || fail "-o - left files: $(ls "$TMP/home")"

# The texts in the user's language, from the catalog the package installs
# (found from where qndld lies, wherever the tree was unpacked): Japanese
# when LANGUAGE or the locale asks for it, English in the C locale.
refusal() {  # environment assignments...
  env -u LC_ALL -u LC_MESSAGES -u LANGUAGE -u LANG "$@" HOME="$TMP/home" "$QNDLD" "$TMP/work/secret.txt" -c aes512 \
    </dev/null 2>&1
}
english='qndld: -c: the cipher must be aes128 or aes256'
japanese='qndld: -c: オプションが不正です（暗号化方式は aes128 か aes256 です）'
[ "$(refusal LANG=C)" = "$english" ] || fail "C locale: $(refusal LANG=C)"
[ "$(refusal LANG=C.UTF-8 LANGUAGE=ja)" = "$japanese" ] || fail "LANGUAGE=ja: $(refusal LANG=C.UTF-8 LANGUAGE=ja)"
if locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  [ "$(refusal LANG=ja_JP.UTF-8)" = "$japanese" ] || fail "ja_JP.UTF-8: $(refusal LANG=ja_JP.UTF-8)"
fi
help="$(env -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 LANGUAGE=ja HOME="$TMP/home" "$QNDLD" --help)"
grep -q '入力ファイル名' <<<"$help" || fail "Japanese help: $help"

# The manual pages: found by man through the installed tree, rendered
# without a warning at the usual width, in the language of the locale.
man_page() {  # locale, man arguments...
  local locale="$1"; shift
  MANPATH="$ROOT/usr/share/man" MANWIDTH=80 MAN_DISABLE_SECCOMP=1 LANG="$locale" LC_ALL="$locale" \
    man --warnings "$@" 2>"$TMP/man.err"
}
page="$(man_page C.UTF-8 3 quindel)" || fail "man 3 quindel"
[ -s "$TMP/man.err" ] && fail "man 3 quindel warns: $(cat "$TMP/man.err")"
grep -q "qn_decrypt" <<<"$page" || fail "library page: $page"
page="$(man_page C.UTF-8 qndld)" || fail "man qndld"
[ -s "$TMP/man.err" ] && fail "man qndld warns: $(cat "$TMP/man.err")"
grep -q "^SYNOPSIS" <<<"$page" || fail "English page: $page"
grep -q "Quindel $VERSION" <<<"$page" || fail "page version"
if locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  page="$(man_page ja_JP.UTF-8 qndld)" || fail "man qndld (Japanese)"
  [ -s "$TMP/man.err" ] && fail "Japanese page warns: $(cat "$TMP/man.err")"
  grep -q "^書式" <<<"$page" || fail "Japanese page: $page"
else
  echo "no ja_JP.UTF-8 locale: the Japanese page is linted only"
fi
for gz in "$ROOT"/usr/share/man/man1/qndld.1.gz "$ROOT"/usr/share/man/ja/man1/qndld.1.gz \
          "$ROOT"/usr/share/man/man3/quindel.3.gz; do
  # mandoc does not know groff's Japanese line-breaking requests: errors only
  # for the Japanese page, warnings too for the English one.
  level=warning
  [[ "$gz" == */ja/* ]] && level=error
  mandoc -T lint -W "$level" "$gz" || fail "mandoc lint $gz"
done

# `cmake --install` under /usr/local puts the module where Debian's Python
# looks under that prefix (the package's folder is for /usr alone).
if DESTDIR="$TMP/local" cmake --install "$BUILD" --prefix /usr/local --component python >"$TMP/install.log" 2>&1; then
  local_dir="$(/usr/bin/python3 -c 'import sys; print(next(p for p in sys.path if p.startswith("/usr/local/")))')"
  [ -f "$TMP/local$local_dir/quindel/__init__.py" ] ||
    fail "cmake --install put the module elsewhere than $local_dir: $(cd "$TMP/local" && find . -name __init__.py)"
else
  fail "cmake --install: $(cat "$TMP/install.log")"
fi

[ "$failures" -eq 0 ] && echo "package test: all checks passed"
[ "$failures" -eq 0 ]
