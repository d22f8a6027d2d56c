#!/usr/bin/env bash
# qndld on a USB stick's file system: an exFAT image on a loop device,
# mounted through FUSE (exfatprogs, exfat-fuse). exFAT has no unnamed files
# (O_TMPFILE) and no permissions, so every job writes a named temporary
# file there. Checked: round trips onto and off the stick, replacing a file
# there, jobs in both directions killed (SIGKILL) at several points and then
# the next job into that folder, and two jobs at once into one folder (on
# the stick, and on ext4 and tmpfs beside it).
#
#   scripts/test-exfat.sh QNDLD
#
# Ends with one line: "exfat: N passed, M failed", or, where the machine
# cannot mount such an image (not root, no /dev/fuse, no loop device, tools
# missing), "exfat: not run on this machine: REASON" and status 0.
# Everything it mounts or attaches is undone on every way out.
set -uo pipefail

QNDLD="${1:?usage: test-exfat.sh QNDLD}"
QNDLD="$(cd "$(dirname "$QNDLD")" && pwd)/$(basename "$QNDLD")"
PASSWORD="correct horse"
NOTICE_START="qndld: 中断されたジョブが残した一時ファイルを "

passed=0
failed=0
WORK="" LOOP="" MNT=""

not_run() {
  echo "exfat: not run on this machine: $1"
  exit 0
}

cleanup() {
  # A job still running (the script was interrupted) would hold the mount.
  local pid
  for pid in $(jobs -p); do kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  if [ -n "$MNT" ] && mountpoint -q "$MNT"; then
    umount "$MNT" 2>/dev/null || umount -l "$MNT"
  fi
  [ -n "$LOOP" ] && losetup -d "$LOOP" 2>/dev/null
  [ -n "$WORK" ] && rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

check() {  # description, command...
  local what="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}

# --- Can this machine mount an exFAT image through FUSE at all?
[ "$(id -u)" -eq 0 ] || not_run "mounting a loop device needs the superuser"
[ -c /dev/fuse ] || not_run "no /dev/fuse"
for tool in mkfs.exfat mount.exfat-fuse losetup mountpoint; do
  command -v "$tool" >/dev/null || not_run "$tool is missing (scripts/setup.sh installs exfatprogs and exfat-fuse)"
done
[ -x "$QNDLD" ] || { echo "exfat: $QNDLD is missing"; echo "exfat: 0 passed, 1 failed"; exit 1; }

WORK=$(mktemp -d /var/tmp/quindel-exfat-XXXXXX)
truncate -s 512M "$WORK/stick.img"
mkfs.exfat "$WORK/stick.img" >"$WORK/mkfs.log" 2>&1 || not_run "mkfs.exfat failed: $(tail -1 "$WORK/mkfs.log")"
LOOP=$(losetup -f --show "$WORK/stick.img" 2>"$WORK/losetup.log") || {
  LOOP=""
  not_run "no loop device: $(tail -1 "$WORK/losetup.log")"
}
MNT="$WORK/stick"
mkdir -p "$MNT"
mount.exfat-fuse "$LOOP" "$MNT" >"$WORK/mount.log" 2>&1 || {
  MNT=""
  not_run "mount.exfat-fuse failed: $(tail -1 "$WORK/mount.log")"
}

# A home of its own, so that the settings of these runs go nowhere else;
# qndld's messages in Japanese (the texts checked below), whatever locales
# the machine has.
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" LANG=C.UTF-8 LANGUAGE=ja
unset LC_ALL LC_MESSAGES
mkdir -p "$HOME/Desktop"

LOCAL="$WORK/local"
mkdir -p "$LOCAL"
# A file large enough that a job on the stick takes a while, and a small one.
head -c $((64 << 20)) /dev/urandom >"$LOCAL/big.bin"
printf 'user = reader\npassword = example\n' >"$LOCAL/small.txt"

qndld() { "$QNDLD" "$@" -p "$PASSWORD" </dev/null; }
temporaries() { find "$1" -maxdepth 1 -name '~*.qndl-tmp' | wc -l; }
now_ms() { date +%s%3N; }
same_file() { cmp -s "$1" "$2"; }
no_temporaries() { [ "$(temporaries "$1")" -eq 0 ]; }

# --- Round trips onto and off the stick, and replacing a file there.
round_trips() {
  local d="$MNT/round"
  mkdir -p "$d" "$LOCAL/back"
  check "encryption onto the stick" qndld "$LOCAL/small.txt" -o "$d"
  check "decryption on the stick" qndld "$d/small.qndl" -o "$d"
  check "the round trip on the stick restores the file" same_file "$LOCAL/small.txt" "$d/small.txt"
  check "decryption off the stick" qndld "$d/small.qndl" -o "$LOCAL/back"
  check "the round trip off the stick restores the file" same_file "$LOCAL/small.txt" "$LOCAL/back/small.txt"
  echo "the old file" >"$d/small.txt"
  check "replacing a file on the stick" sh -c 'echo y | "$1" "$2" -o "$3" -p "$4" 2>/dev/null' \
    _ "$QNDLD" "$d/small.qndl" "$d" "$PASSWORD"
  check "the replaced file holds the new content" same_file "$LOCAL/small.txt" "$d/small.txt"
  check "round trips leave no temporary file" no_temporaries "$d"
}

# --- Jobs killed at several points, each followed by the next job.
# The output, if there is one, is either the old file or the complete one;
# whatever the killed job left goes with the next job into that folder,
# which says so.
killed_jobs() {  # direction: encryption or decryption
  local direction="$1" d="$MNT/killed-$1" input output complete start whole k left leftovers=0
  mkdir -p "$d"
  if [ "$direction" = encryption ]; then
    input="$LOCAL/big.bin" output="$d/big.qndl"
  else
    qndld "$LOCAL/big.bin" -o "$LOCAL" 2>/dev/null
    input="$LOCAL/big.qndl" output="$d/big.bin"
  fi
  start=$(now_ms)
  check "a whole $direction onto the stick" qndld "$input" -o "$d"
  whole=$(($(now_ms) - start))
  complete=$(stat -c %s "$output")
  rm -f "$output"
  for k in 1 2 3 4 5 6; do
    "$QNDLD" "$input" -o "$d" -p "$PASSWORD" </dev/null >/dev/null 2>&1 &
    local pid=$!
    sleep "$(awk -v w="$whole" -v k="$k" 'BEGIN { printf "%.3f", w * k / 7 / 1000 }')"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    left=$(temporaries "$d")
    [ "$left" -gt 0 ] && leftovers=$((leftovers + 1))
    if [ -e "$output" ]; then
      check "$direction killed at $k/7: the output is complete" [ "$(stat -c %s "$output")" -eq "$complete" ]
      rm -f "$output"
    fi
    local err
    err=$("$QNDLD" "$LOCAL/small.txt" -o "$d" -p "$PASSWORD" 2>&1 </dev/null)
    check "$direction killed at $k/7: the next job finishes" [ -s "$d/small.qndl" ]
    check "$direction killed at $k/7: nothing of the killed job is left" no_temporaries "$d"
    if [ "$left" -gt 0 ]; then
      check "$direction killed at $k/7: the next job says what it removed" \
        [ "$err" = "${NOTICE_START}${left} 個削除しました。" ]
    else
      check "$direction killed at $k/7: the next job says nothing" [ -z "$err" ]
    fi
    rm -f "$d/small.qndl"
  done
  echo "   $direction: a whole job $whole ms; killed six times, $leftovers of them left a temporary file"
  # A kill that never lands during a job checks nothing.
  check "$direction: some kill left a temporary file for the next job" [ "$leftovers" -gt 0 ]
}

# --- Two jobs at once into one folder, with different inputs.
two_at_once() {  # label, folder
  local label="$1" d="$2" round a b ra rb
  mkdir -p "$d" "$LOCAL/two"
  head -c $((8 << 20)) /dev/urandom >"$LOCAL/two/first.bin"
  head -c $((8 << 20)) /dev/urandom >"$LOCAL/two/second.bin"
  for round in 1 2 3; do
    rm -f "$d"/*
    "$QNDLD" "$LOCAL/two/first.bin" -o "$d" -p "$PASSWORD" </dev/null >/dev/null 2>&1 &
    a=$!
    "$QNDLD" "$LOCAL/two/second.bin" -o "$d" -p "$PASSWORD" </dev/null >/dev/null 2>&1 &
    b=$!
    wait "$a"; ra=$?
    wait "$b"; rb=$?
    check "$label, round $round: both jobs finish" [ "$ra" -eq 0 -a "$rb" -eq 0 ]
    check "$label, round $round: only the two outputs are left" \
      [ "$(ls -A "$d" | sort | tr '\n' ' ')" = "first.qndl second.qndl " ]
    rm -rf "$LOCAL/two/back" && mkdir -p "$LOCAL/two/back"
    qndld "$d/first.qndl" -o "$LOCAL/two/back" 2>/dev/null
    qndld "$d/second.qndl" -o "$LOCAL/two/back" 2>/dev/null
    check "$label, round $round: both outputs decrypt to their inputs" \
      sh -c 'cmp -s "$1/first.bin" "$2/first.bin" && cmp -s "$1/second.bin" "$2/second.bin"' \
      _ "$LOCAL/two" "$LOCAL/two/back"
  done
  rm -rf "$d"
}

echo "== exfat (image on $LOOP, mounted through FUSE)"
round_trips
killed_jobs encryption
killed_jobs decryption
two_at_once "exFAT" "$MNT/two"
two_at_once "$(stat -f -c %T "$WORK") (/var/tmp)" "$WORK/two"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  SHM=$(mktemp -d /dev/shm/quindel-exfat-XXXXXX)
  two_at_once "tmpfs" "$SHM/two"
  rm -rf "$SHM"
fi
echo "exfat: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
