#!/usr/bin/env bash
# MD5 speed: the validator's MD5 (built from src/vali/md5.cpp with the system compiler and
# -O2) against md5sum and `openssl dgst -md5` on the same file of MB megabytes of random
# bytes, each reading the file from the page cache. Checks that all three give the same
# digest, and prints the median times and the ratios.
# Usage: bench/md5/run.sh [REPEAT] [MB]   (5 200)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../lib.sh"
repeat=${1:-5}
size=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src="$here/../../src"
"${CXX:-c++}" -std=c++20 -O2 -I"$src" "$here/md5_bench.cpp" "$src/vali/md5.cpp" \
  "$src/vali/dump_file.cpp" "$src/os/file_identity_posix.cpp" "$src/os/file_offset_posix.cpp" \
  -o "$work/md5_bench"
head -c $((size * 1000000)) /dev/urandom > "$work/data"
ours=$("$work/md5_bench" "$work/data" | cut -d' ' -f1)
sum=$(md5sum "$work/data" | cut -d' ' -f1)
ssl=$(openssl dgst -md5 -r "$work/data" | cut -d' ' -f1)
[[ $ours == "$sum" && $ours == "$ssl" ]] || { echo "digests differ: $ours $sum $ssl" >&2; exit 1; }
: > "$work/t"
for _ in $(seq "$repeat"); do
  o=$(time_s "$work/md5_bench" "$work/data")
  m=$(time_s md5sum "$work/data")
  s=$(time_s openssl dgst -md5 "$work/data")
  echo "$o $m $s $(ratio "$o" "$m") $(ratio "$o" "$s")" >> "$work/t"
done
col() { awk -v k="$1" '{ print $k }' "$work/t" | median; }
echo "$size MB, median of $repeat runs"
printf "ours:     %.3f s (%.0f MB/s)\n" "$(col 1)" "$(awk -v t="$(col 1)" -v s="$size" 'BEGIN { print s / t }')"
printf "md5sum:   %.3f s (%.0f MB/s)\n" "$(col 2)" "$(awk -v t="$(col 2)" -v s="$size" 'BEGIN { print s / t }')"
printf "openssl:  %.3f s (%.0f MB/s)\n" "$(col 3)" "$(awk -v t="$(col 3)" -v s="$size" 'BEGIN { print s / t }')"
printf "ratio ours/md5sum: %.2f, ours/openssl: %.2f\n" "$(col 4)" "$(col 5)"
