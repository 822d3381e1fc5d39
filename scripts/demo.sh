#!/usr/bin/env bash
# The demo: writes sample flights into a fresh demo/ folder and converts them with CONV-KVT.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/demo"

echo "== KVT demo: sample flights converted to IGC =="
rm -rf "$demo"
mkdir -p "$demo"
echo
echo "-- Writing three one-hour sample flights (fixes every second, thermals and glides,"
echo "   a declared task, events, fix and K extensions) into demo/:"
echo "   kvt-flightgen -n 3 -t 3600 demo"
"$bin/kvt-flightgen" -n 3 -t 3600 "$demo"
(cd "$demo" && ls -l ./*.KVT | awk '{ print "   " $NF "  " $5 " bytes" }')
echo
echo "-- Converting them: CONV-KVT '*.KVT' (run inside demo/)"
(cd "$demo" && "$bin/CONV-KVT" '*.KVT' | tr -d '\r')
echo
echo "-- The IGC files written:"
(cd "$demo" && for f in ./*.IGC; do
  printf '   %s  %s lines, %s fixes\n' "${f#./}" "$(wc -l < "$f")" "$(grep -c '^B' "$f")"
done)
echo
echo "-- The start of demo/SAMPLE001.IGC:"
head -n 30 "$demo/SAMPLE001.IGC" | tr -d '\r' | sed 's/^/   /'
echo "   ..."
echo
echo "-- Messages into a text file: CONV-KVT SAMPLE002.KVT MESSAGES.TXT"
(cd "$demo" && "$bin/CONV-KVT" SAMPLE002.KVT MESSAGES.TXT | tr -d '\r')
echo "   demo/MESSAGES.TXT holds:"
tr -d '\r' < "$demo/MESSAGES.TXT" | sed 's/^/   /'
echo
echo "-- Validation: signed sample flights in demo/signed/, checked by VALI-KVT"
signed="$demo/signed"
mkdir -p "$signed"
"$bin/kvt-flightgen" -n 1 -t 3600 -y rsa -s 7 -e RSA "$signed" >/dev/null
"$bin/kvt-flightgen" -n 1 -t 3600 -y crc -s 8 -e CRC "$signed" >/dev/null
echo "   kvt-keys sign -b / -r 1042 / -c: the built-in key, a ring key, a CRC signature"
"$bin/kvt-keys" sign -b "$signed/SAMPLE001.RSA" "$signed/BUILTIN.KVT"
"$bin/kvt-keys" sign -r 1042 "$signed/SAMPLE001.RSA" "$signed/RING.KVT"
"$bin/kvt-keys" sign -c "$signed/SAMPLE001.CRC" "$signed/CHECKSUM.KVT"
cp "$signed/RING.KVT" "$signed/TAMPERED.KVT"
printf 'X' | dd of="$signed/TAMPERED.KVT" bs=1 seek=200 conv=notrunc status=none
cp "$signed/SAMPLE001.RSA" "$signed/UNSIGNED.KVT"
rm "$signed"/SAMPLE001.*
echo "   (TAMPERED.KVT is RING.KVT with one byte changed; UNSIGNED.KVT has no signature)"
echo "   VALI-KVT '*.KVT' (run inside demo/signed/)"
status=0
(cd "$signed" && "$bin/VALI-KVT" '*.KVT' | tr -d '\r' | sed 's/^/   /') || status=$?
(cd "$signed" && "$bin/VALI-KVT" BUILTIN.KVT >/dev/null) || status=$?
printf '   exit status of VALI-KVT BUILTIN.KVT: %d (%s)\n' "$status" "$(printf "\\$(printf %o "$status")")"
echo
echo "== Demo done; the files are in demo/ =="
