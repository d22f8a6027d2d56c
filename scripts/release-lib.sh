# What the two packaging scripts share (sourced, not run):
#   qn_source_date_epoch ROOT   exports SOURCE_DATE_EPOCH, the one time that
#                               stands for every clock of a release build
#   qn_project_version ROOT     prints the version set in CMakeLists.txt
#   qn_write_sums DIST NAME...  writes DIST/SHA256SUMS

# The caller's SOURCE_DATE_EPOCH if set, else the time of the commit that is
# checked out, else (a source tree without git) the date of the newest entry
# of debian/changelog. Compilers, linkers, strip, CPack and dpkg-deb take
# their time stamps from it, so that one commit always gives the same bytes.
qn_source_date_epoch() {  # source root
  local root="$1" epoch="${SOURCE_DATE_EPOCH:-}"
  if [ -z "$epoch" ] && git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    epoch="$(git -C "$root" log -1 --format=%ct HEAD)"
  fi
  if [ -z "$epoch" ]; then
    epoch="$(date -d "$(sed -n 's/^ -- .*>  //p' "$root/debian/changelog" | head -1)" +%s)" || epoch=""
  fi
  if ! [[ "$epoch" =~ ^[0-9]+$ ]]; then
    echo "package: SOURCE_DATE_EPOCH must be a number of seconds since 1970 (is \"$epoch\")" >&2
    return 1
  fi
  export SOURCE_DATE_EPOCH="$epoch"
}

qn_project_version() {  # source root
  local version
  version="$(sed -n 's/^project(Quindel VERSION \([0-9.]*\).*/\1/p' "$1/CMakeLists.txt")"
  [ -n "$version" ] || { echo "package: no version in CMakeLists.txt" >&2; return 1; }
  echo "$version"
}

# SHA256SUMS in DIST, for `sha256sum -c SHA256SUMS`: the files named, and the
# files it listed before (the other script's) that are still there; every
# sum is computed afresh, the lines sorted by name.
qn_write_sums() {  # dist folder, file names inside it...
  local dist="$1" sums="$1/SHA256SUMS" name
  shift
  local names=("$@")
  if [ -f "$sums" ]; then
    while read -r _ name; do
      name="${name#\*}"
      [ -f "$dist/$name" ] && names+=("$name")
    done <"$sums"
  fi
  (cd "$dist" && printf '%s\n' "${names[@]}" | LC_ALL=C sort -u | xargs -d '\n' sha256sum --) >"$sums.tmp" &&
    mv "$sums.tmp" "$sums"
  echo "$sums"
}
