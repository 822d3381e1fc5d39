#!/usr/bin/env bash
# The command lines of the programs and tools as a shell script meets them: --help and
# --version on stdout with status 0 and nothing else done, kvt-keys making its folder, and
# kvt-keys sign refusing a flight that is not written in the style of its signature.
# Usage: tools_cli.sh BIN_DIR
set -uo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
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
  [ "$(tr -d '\r' <out)" = "$p 1.0.0" ] || fail "$p --version: $(cat out)"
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

[ "$failures" = 0 ] && echo "all command line checks passed"
[ "$failures" = 0 ]
