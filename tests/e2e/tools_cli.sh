#!/usr/bin/env bash
# The command lines of the programs and tools as a shell script meets them: --help and
# --version on stdout with status 0 and nothing else done, kvt-keys making its folder,
# kvt-keys sign refusing a flight that is not written in the style of its signature, and a
# message text file argument that names no regular file.
# Usage: tools_cli.sh BIN_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
version=${KVT_VERSION:?KVT_VERSION: the version the programs report (ctest sets it)}
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

for p in DATA-KVT CONV-KVT VALI-KVT kvt-recorder kvt-keys kvt-flightgen; do
  for a in --help --version; do
    rc=0
    "$bin/$p" "$a" >out 2>err </dev/null || rc=$?
    [ "$rc" = 0 ] || fail "$p $a: status $rc"
    [ -s out ] || fail "$p $a: nothing on stdout"
    [ -s err ] && fail "$p $a: on stderr: $(cat err)"
    [ "$(echo *)" = "err out" ] || fail "$p $a: files made: $(echo *)"
  done
  [ "$(tr -d '\r' <out)" = "$p $version" ] || fail "$p --version: $(cat out)"
done
rc=0; "$bin/kvt-keys" sign --help >out 2>&1 || rc=$?
[ "$rc" = 0 ] && grep -q '^Usage: kvt-keys sign' out || fail "kvt-keys sign --help: status $rc"

"$bin/kvt-keys" -s 7 made/keys 2>/dev/null && fail "kvt-keys made missing parents"
"$bin/kvt-keys" -s 7 made || fail "kvt-keys -s 7 made: status $?"
[ "$(ls made | tr '\n' ' ')" = "builtin.bin private-keys.txt pubring0.bin pubring1.bin pubring2.bin " ] \
  || fail "kvt-keys: $(ls made)"

# Signing traps: the unsigned sample style holds an unknown record (and header records), so
# it cannot be RSA-signed; the RSA style holds header lines as text, so it cannot be
# CRC-signed. Each is refused with its fix and no output file; the right pairs sign.
mkdir -p plain rsa crc
"$bin/kvt-flightgen" -n 1 -t 120 -y none plain >/dev/null
"$bin/kvt-flightgen" -n 1 -t 120 -y rsa rsa >/dev/null
"$bin/kvt-flightgen" -n 1 -t 120 -y crc crc >/dev/null
while read -r how in said; do
  rc=0
  "$bin/kvt-keys" sign $how "$in" OUT.KVT 2>err || rc=$?
  [ "$rc" = 1 ] || fail "sign $how $in: status $rc"
  grep -q "not signed: .*$said" err || fail "sign $how $in: $(cat err)"
  [ ! -e OUT.KVT ] || fail "sign $how $in wrote OUT.KVT"
done <<'ROWS'
-b plain/SAMPLE001.KVT header record
-c rsa/SAMPLE001.KVT write the header block as a header record
ROWS
"$bin/kvt-keys" sign -b rsa/SAMPLE001.KVT R.KVT && "$bin/kvt-keys" sign -c crc/SAMPLE001.KVT C.KVT \
  || fail "in-style flights refused"

# A message text file argument that names anything but a regular file (a named pipe, a
# dangling link, a link to an earlier message file, a device; for DATA-KVT a folder, which
# CONV-KVT and VALI-KVT take as a pattern) is refused with the program's line, never opened
# (no wait for a pipe's reader, no file made where a link points, nothing written through a
# link) and not taken as a pattern; the run goes on.
mkdir names && cd names || exit 1
"$bin/kvt-keys" sign -b ../rsa/SAMPLE001.KVT F.KVT && "$bin/CONV-KVT" F.KVT >/dev/null
printf '\r\nVerifying file F.IGC: type: RSA, integrity OK.\r\n' >earlier.txt
cp earlier.txt earlier.before
mkfifo pipe && ln -s report dangling && ln -s earlier.txt link && mkdir folder
while IFS='|' read -r program args want pattern_text; do
  names=(pipe dangling link /dev/null)
  [ "$program" != DATA-KVT ] || names+=(folder)
  for name in "${names[@]}"; do
    rc=0
    # shellcheck disable=SC2086
    out=$(timeout 10 "$bin/$program" $args "$name" </dev/null 2>&1) || rc=$?
    out=$(printf '%s' "$out" | tr -d '\r')
    [ "$rc" = "$want" ] || fail "$program ... $name: status $rc, expected $want"
    grep -qxF "Can't open text file $name! Using stdout as output." <<<"$out" ||
      fail "$program ... $name: not refused"
    if grep -qF "$pattern_text $name" <<<"$out"; then fail "$program ... $name: taken as a pattern"; fi
  done
done <<'ROWS'
CONV-KVT|F.KVT|0|Converting to IGC format
VALI-KVT|F.IGC|65|File
DATA-KVT|-q -p /dev/null|16|Converting to IGC format
ROWS
[ ! -e report ] || fail "a file was made where the dangling link points"
cmp -s earlier.txt earlier.before || fail "the earlier message file was written through a link"
[ -L link ] && [ -L dangling ] && [ -p pipe ] || fail "a name was replaced"
cd ..

[ "$failures" = 0 ] && echo "all command line checks passed"
[ "$failures" = 0 ]
