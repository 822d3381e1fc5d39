# Helpers shared by the benchmark scripts (sourced, not run).
#
# A benchmark runs its program and its reference back to back in every repeat, so that both
# see the same machine load, and reports medians over the repeats: the median of each time
# and the median of the per-repeat ratios.

# now_ns: wall clock in nanoseconds.
now_ns() { date +%s%N; }

# time_s CMD...: runs CMD with its output discarded and prints its wall time in seconds.
# The exit status of CMD is ignored (VALI-KVT ends with a letter code).
time_s() {
  local s e
  s=$(now_ns)
  "$@" >/dev/null 2>&1 || true
  e=$(now_ns)
  awk -v s="$s" -v e="$e" 'BEGIN { printf "%.6f\n", (e - s) / 1e9 }'
}

# median: the median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) exit 1
    if (NR % 2) printf "%.6f\n", v[(NR + 1) / 2]; else printf "%.6f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }

# verdict RATIO TARGET: "ok" when RATIO <= TARGET, else "MISSED".
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "ok" : "MISSED") }'; }

# make_signed_flights BIN DIR COUNT SECONDS: COUNT sample flights of SECONDS fixes each (FXA
# and ENL), the first half RSA-signed with the built-in key (R000.KVT, ...), the rest
# CRC-signed (C050.KVT, ...), as a signing recorder writes them.
make_signed_flights() {
  local bin=$1 dir=$2 count=$3 seconds=$4 half i f
  half=$((count / 2))
  mkdir -p "$dir/gen"
  "$bin/kvt-flightgen" -n "$half" -t "$seconds" -x 2001 -y rsa -s 1 -e RSA "$dir/gen" >/dev/null
  "$bin/kvt-flightgen" -n $((count - half)) -t "$seconds" -x 2001 -y crc -s 5000 -e CRC \
    "$dir/gen" >/dev/null
  i=0
  for f in "$dir"/gen/*.RSA; do
    "$bin/kvt-keys" sign -b "$f" "$dir/R$(printf %03d $i).KVT"
    i=$((i + 1))
  done
  for f in "$dir"/gen/*.CRC; do
    "$bin/kvt-keys" sign -c "$f" "$dir/C$(printf %03d $i).KVT"
    i=$((i + 1))
  done
  rm -rf "$dir/gen"
}

# peak_kb CMD...: peak resident memory of CMD in KiB (GNU time).
peak_kb() {
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1 || true
  tail -1 "$work/peak"
}

# mb BYTES: BYTES in MB with one decimal.
mb() { awk -v b="$1" 'BEGIN { printf "%.1f\n", b / 1e6 }'; }
