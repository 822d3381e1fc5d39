#!/usr/bin/env bash
# Link throughput: the emulator, paced at the line speed, sends one 32 KB data block; the
# host receives it through the serial driver and the link protocol. Prints the time against
# the line time (bytes x 10 bits / speed) and against a plain read of the same block.
# Exit status 3 when the ratio to the line time exceeds 1.05.
#
#   bench/link/run.sh [BUILD-DIR [SPEED]]     (default build, 38400)
set -euo pipefail
build=${1:-build}
speed=${2:-38400}
out=$(mktemp)
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -f "$out"' EXIT
# 2400 s of fixes make a sample flight of about 40 KB, enough for one 32768-byte block.
"$build/bin/kvt-recorder" --flights 1 --flight-seconds 2400 --block-size 32768 \
    --baud auto >"$out" &
pid=$!
for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
device=$(head -n1 "$out")
"$build/bench/kvt-link-bench" "$device" "$speed" 32768
