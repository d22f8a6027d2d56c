#!/usr/bin/env bash
# The source folders stand in layers, and every #include points down (or
# within its folder): crypto < platform < settings < engine < ui, lib < app.
# The portable layers call no Windows header; system calls live in
# platform/. Names each include that breaks it.
#   layers_test.sh SOURCE_ROOT
set -uo pipefail
cd "$1" || exit 1
declare -A MAY=(
  [crypto]="crypto"
  [platform]="crypto platform"
  [settings]="crypto platform settings"
  [engine]="crypto platform settings engine"
  [ui]="crypto platform settings engine ui res"
  [lib]="crypto platform settings engine lib"
  [app]="crypto platform settings engine ui res app"
)
bad=0
for folder in "${!MAY[@]}"; do
  while IFS= read -r line; do
    target="${line#*#include \"}"
    target="${target%%/*}"
    if [[ " ${MAY[$folder]} " != *" $target "* ]]; then
      echo "FAIL: $line ($folder/ may include only ${MAY[$folder]})"
      bad=$((bad + 1))
    fi
  done < <(grep -rnE '^#include "[a-z]+/' "$folder" --include='*.cpp' --include='*.h' 2>/dev/null)
done
while IFS= read -r line; do
  echo "FAIL: $line (a portable layer includes a Windows header)"
  bad=$((bad + 1))
done < <(grep -rniE '^#include <(windows|winbase|winnt|shlobj|shellapi)\.h>' crypto settings engine \
           --include='*.cpp' --include='*.h' 2>/dev/null)
[ "$bad" -eq 0 ] && echo "every include points down its layers"
[ "$bad" -eq 0 ]
