#!/usr/bin/env bash
# The catalog's check stops a build on a message without its translation or
# with a fuzzy one, naming it; a complete catalog passes it and msgfmt --check.
#   po_table_test.sh SOURCE_DIR
set -uo pipefail
SRC="$1"
TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

header='msgid ""
msgstr ""
"Content-Type: text/plain; charset=UTF-8\n"
'
# name, body of the PO file, the message the check must name (empty: it passes)
check() {
  local name="$1" body="$2" named="$3" out rc
  printf '%s\n%s' "$header" "$body" >"$TMP/$name.po"
  out="$(python3 "$SRC/po/po-table.py" "$TMP/$name.po" "$TMP/$name.inc" 2>&1)"
  rc=$?
  if [ -z "$named" ]; then
    [ "$rc" -eq 0 ] || fail "$name refused: $out"
    grep -q '"Wrong password.",' "$TMP/$name.inc" || fail "$name: no table: $(cat "$TMP/$name.inc")"
  else
    [ "$rc" -ne 0 ] || fail "$name passed"
    grep -qF "$named" <<<"$out" || fail "$name: the message is not named: $out"
  fi
}
check complete $'msgid "Wrong password."\nmsgstr "パスワードが間違っています。"\n' ""
check untranslated $'msgid "Wrong password."\nmsgstr "パスワードが間違っています。"\n\nmsgid "The file is damaged."\nmsgstr ""\n' \
  "not translated: The file is damaged."
check fuzzy $'#, fuzzy\nmsgid "Wrong password."\nmsgstr "パスワードが間違っています。"\n' "fuzzy: Wrong password."

msgfmt --check -o "$TMP/ja.mo" "$SRC/po/ja.po" || fail "msgfmt --check po/ja.po"
[ "$failures" -eq 0 ] && echo "catalog check: all checks passed"
[ "$failures" -eq 0 ]
