#!/usr/bin/env bash
# Extracts every text a user sees from the code into the catalog's template
# (po/quindel.pot) and brings each language's PO file in step with it:
#   scripts/update-po.sh
# Texts are marked in the code by Tr(), TrFormat() and N_() (C++ source of
# the product, not of the tests); the resource script's texts are its
# captions, controls, menus and string table (po/rc-texts.py). A new text then shows in po/ja.po without
# a translation, and the build stops until it has one.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
mapfile -t sources < <(git ls-files 'app/*.cpp' 'app/*.h' 'engine/*.cpp' 'engine/*.h' 'platform/*.cpp' \
  'platform/*.h' 'settings/*.cpp' 'settings/*.h' 'ui/*.cpp' 'ui/*.h' 'lib/*.cpp' \
  'web/*.cpp' | sort)
# The resource script's texts (dialogs, menu, string table), which xgettext
# cannot read, go in as C written under the script's own name in a folder
# of their own, which -D searches first.
rc_texts="$(mktemp -d)"
trap 'rm -rf "$rc_texts"' EXIT
mkdir -p "$rc_texts/res"
python3 po/rc-texts.py res/Quindel.rc "$rc_texts/res/Quindel.rc"
xgettext --from-code=UTF-8 --language=C++ --keyword=Tr --keyword=N_ --keyword=TrFormat \
  --package-name=Quindel --msgid-bugs-address=quindel-developers --sort-by-file --add-location=file \
  -D "$rc_texts" -D . -o po/quindel.pot.new "${sources[@]}" res/Quindel.rc
# Only a change of the texts changes the template: not the time it was made.
sed -i '/^"POT-Creation-Date: /d' po/quindel.pot.new
mv po/quindel.pot.new po/quindel.pot
for po in po/*.po; do
  msgmerge --quiet --update --backup=none --no-fuzzy-matching --add-location=file "$po" po/quindel.pot
done
