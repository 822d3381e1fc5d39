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
echo "== Demo done; the files are in demo/ =="
