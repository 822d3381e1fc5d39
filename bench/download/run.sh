#!/usr/bin/env bash
# Batch download time: DATA-KVT -q downloads one 3600-fix sample flight from kvt-recorder,
# paced at the line speed, and the time is set against the floor that the line and the
# download's own pauses give:
#   line  = every byte both ways x 10 bits / speed (bytes counted from the emulator's log)
#   waits = first keep-alive SYN (18 ticks of 18.2 Hz) + 0.3 s wake-up per exchange (list,
#           selection, sizes, every block, decrypt table) + 0.1 s after the selection
#           + 1 s after every data block
# Exit status 3 when the ratio exceeds 1.05. The time is also checked against 20 s; when the
# floor itself lies above that, the line says so.
#
#   bench/download/run.sh [BUILD-DIR [SPEED]]     (default build, 38400)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
speed=${2:-38400}
tmp=$(mktemp -d)
pid=""
trap '[ -n "$pid" ] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }; rm -rf "$tmp"' EXIT

"$build/bin/kvt-recorder" -v --flights 1 --flight-seconds 3600 --baud auto >"$tmp/rec.out" 2>"$tmp/rec.log" &
pid=$!
for _ in $(seq 100); do [ -s "$tmp/rec.out" ] && break; sleep 0.05; done
device=$(head -n1 "$tmp/rec.out")

start=$(date +%s.%N)
"$build/bin/DATA-KVT" -q -i -b "$speed" -p "$device" -d "$tmp" >"$tmp/out" </dev/null
end=$(date +%s.%N)
grep -q 'Finished OK!' "$tmp/out" || { echo "download failed"; cat "$tmp/out"; exit 1; }
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""

file=$(ls "$tmp"/*.KVT)
awk -v t0="$start" -v t1="$end" -v speed="$speed" -v size="$(stat -c %s "$file")" '
  / bytes$/ && !/: flight / && !/: CE select [0-9]/ { answer += $(NF - 1) }  # recorder to host
  /: SYN: /        { syn++ }                                             # host SYN, 1 byte
  /: C[BCD] |: CE select [0-9]|: E[6-9A-F] block/ { cmd++ }              # STX + command
  /: CE select [0-9]/ { sel++ }                                          # 6 bytes + checksum
  /: E[6-9A-F] block/ { blocks++ }
  END {
    host = syn + 2 * cmd + 7 * sel
    line = (answer + host) * 10 / speed
    waits = 18 / 18.2 + 0.3 * (1 + 3 * sel + blocks) + 0.1 * sel + 1.0 * blocks
    floor = line + waits
    took = t1 - t0
    printf "flight file      %d bytes in %d blocks\n", size, blocks
    printf "line             %d bytes at %d bit/s = %.2f s\n", answer + host, speed, line
    printf "mandated waits   %.2f s\n", waits
    printf "floor            %.2f s\n", floor
    printf "download         %.2f s  (ratio %.3f to the floor, target 1.05)\n", took, took / floor
    if (took < 20) print "20 s target      met"
    else if (floor >= 20) printf "20 s target      not reachable: the floor is %.2f s\n", floor
    else print "20 s target      MISSED"
    exit (took / floor > 1.05) ? 3 : 0
  }' "$tmp/rec.log"
