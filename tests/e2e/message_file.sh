#!/usr/bin/env bash
# The message text file argument of the three programs when it names anything but a regular
# file: a named pipe, a dangling symbolic link, a link to an earlier message file, a device,
# a folder. Each is refused with the program's "Can't open text file" line, never opened
# (no wait for a pipe's reader, no file made where a link points, no write through a link)
# and never taken as a pattern; the run goes on on standard output.
# Usage: message_file.sh BIN_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

"$bin/kvt-flightgen" -n 1 -t 60 -y rsa . >/dev/null
"$bin/kvt-keys" sign -b SAMPLE001.KVT F.KVT
"$bin/CONV-KVT" F.KVT >/dev/null
printf '\r\nVerifying file F.IGC: type: RSA, integrity OK.\r\n' >earlier.txt
cp earlier.txt earlier.before
mkfifo pipe
ln -s report dangling
ln -s earlier.txt link
mkdir folder

# Each row: the program, its arguments before the text file, the exit status it must end
# with, and a text its output must not hold when the name is taken as a pattern.
while IFS='|' read -r program args want pattern_text; do
  for name in pipe dangling link folder /dev/null; do
    rc=0
    # shellcheck disable=SC2086
    out=$(timeout 10 "$bin/$program" $args "$name" </dev/null 2>&1) || rc=$?
    out=$(printf '%s' "$out" | tr -d '\r')
    what="$program ... $name"
    [ "$rc" = "$want" ] || fail "$what: exit status $rc, expected $want"
    grep -qxF "Can't open text file $name! Using stdout as output." <<<"$out" || fail "$what: no refusal"
    if grep -qF "$pattern_text$name" <<<"$out"; then fail "$what: taken as a pattern"; fi
  done
done <<'ROWS'
CONV-KVT|F.KVT|0|Converting to IGC format 
VALI-KVT|F.IGC|65|File 
DATA-KVT|-q -p /dev/null|16|Converting to IGC format 
ROWS
[ ! -e report ] || fail "a file was made where the dangling link points"
cmp -s earlier.txt earlier.before || fail "the earlier message file was written through the link"
[ -L link ] && [ -L dangling ] && [ -p pipe ] || fail "a name was replaced"

[ "$failures" -eq 0 ] && echo "all message file checks passed"
[ "$failures" -eq 0 ]
