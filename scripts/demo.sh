#!/usr/bin/env bash
# The demo: downloads signed flights from the recorder emulator with DATA-KVT into a fresh
# demo/ folder and checks them with VALI-KVT; then converts sample flights with CONV-KVT and
# validates signed, tampered and unsigned files.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/demo"

rec_pid=""
stop_recorder() {
  if [ -n "$rec_pid" ]; then kill "$rec_pid" 2>/dev/null || true; wait "$rec_pid" 2>/dev/null || true; fi
  rec_pid=""
}
trap stop_recorder EXIT

echo "== KVT demo: a download from a flight recorder =="
rm -rf "$demo"
mkdir -p "$demo"
echo
echo "-- Starting the recorder emulator with three signed 10-minute flights (CRC, RSA, CRC)"
echo "   on a pseudo-terminal: kvt-recorder --flights 3 --flight-seconds 600"
"$bin/kvt-recorder" --flights 3 --flight-seconds 600 >"$demo/.recorder" 2>&1 &
rec_pid=$!
device=""
for _ in $(seq 100); do
  device=$(head -n 1 "$demo/.recorder" 2>/dev/null || true)
  [ -n "$device" ] && break
  sleep 0.05
done
[ -n "$device" ] || { echo "kvt-recorder did not start"; cat "$demo/.recorder"; exit 1; }
echo "   the recorder listens on $device"
echo
echo "-- Downloading every flight at 38400 bit/s and converting it to IGC:"
echo "   DATA-KVT -q -b38400 -p $device -d demo"
echo "   (about 1.3 s of the protocol's pauses per block; the rest is line time)"
# The status lines overwrite one another on a terminal; here each finished one is shown.
(cd "$root" && "$bin/DATA-KVT" -q -b38400 -p "$device" -d demo </dev/null) \
  | tr '\r' '\n' | grep -v -e '^Downloading [^:]*: *[.]* *$' \
      -e '^Reading:' -e '^Searching' -e '^ *$' | sed 's/ *$//; s/^/   /'
stop_recorder
rm -f "$demo/.recorder"
echo
echo "-- The files in demo/:"
(cd "$demo" && ls -l | awk 'NR > 1 { print "   " $NF "  " $5 " bytes" }')
echo
echo "-- Checking the downloaded and converted files: VALI-KVT '*' (run inside demo/)"
(cd "$demo" && "$bin/VALI-KVT" '*' | tr -d '\r' | sed 's/^/   /') || true
echo

samples="$demo/samples"
mkdir -p "$samples"
echo "== Sample flights converted to IGC =="
echo
echo "-- Writing three one-hour sample flights (fixes every second, thermals and glides,"
echo "   a declared task, events, fix and K extensions) into demo/samples/:"
echo "   kvt-flightgen -n 3 -t 3600 demo/samples"
"$bin/kvt-flightgen" -n 3 -t 3600 "$samples"
(cd "$samples" && ls -l ./*.KVT | awk '{ print "   " $NF "  " $5 " bytes" }')
echo
echo "-- Converting them, with each flight's figures and contest score:"
echo "   CONV-KVT --summary '*.KVT' (run inside demo/samples/)"
(cd "$samples" && "$bin/CONV-KVT" --summary '*.KVT' | tr -d '\r')
echo
echo "-- The IGC files written:"
(cd "$samples" && for f in ./*.IGC; do
  printf '   %s  %s lines, %s fixes\n' "${f#./}" "$(wc -l < "$f")" "$(grep -c '^B' "$f")"
done)
echo
echo "-- The start of demo/samples/SAMPLE001.IGC:"
head -n 30 "$samples/SAMPLE001.IGC" | tr -d '\r' | sed 's/^/   /'
echo "   ..."
echo
echo "-- Messages into a text file: CONV-KVT SAMPLE002.KVT MESSAGES.TXT"
(cd "$samples" && "$bin/CONV-KVT" SAMPLE002.KVT MESSAGES.TXT | tr -d '\r')
echo "   demo/samples/MESSAGES.TXT holds:"
tr -d '\r' < "$samples/MESSAGES.TXT" | sed 's/^/   /'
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
echo "-- The same flights as IGC files: CONV-KVT '*.KVT', and EDITED.IGC, a copy of RING.IGC"
echo "   with one digit of a fix's altitude changed; VALI-KVT '*.IGC':"
(cd "$signed" && "$bin/CONV-KVT" '*.KVT' >/dev/null)
awk '/^B/ && !done { d = substr($0, 30, 1); $0 = substr($0, 1, 29) (d == "9" ? "8" : "9") substr($0, 31); done = 1 } { print }' \
  "$signed/RING.IGC" > "$signed/EDITED.IGC"
(cd "$signed" && "$bin/VALI-KVT" '*.IGC' | tr -d '\r' | sed 's/^/   /') || true
echo
echo "== Demo done; the files are in demo/ =="
