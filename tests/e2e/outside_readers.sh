#!/usr/bin/env bash
# Outside IGC readers (GPSBabel, the npm package igc-parser) read every IGC file CONV-KVT
# writes for a set of sample flights; their fixes must agree with what the flight writer put
# in: fix count, time and position of the first and of the last fix.
# Usage: outside_readers.sh <bin dir> <e2e dir> <build dir>
set -uo pipefail
bin=$(cd "$1" && pwd)
e2e=$(cd "$2" && pwd)
build=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The parser is installed from the project's lock file into the build folder, once.
parser="$build/igc-parser-check"
source "$e2e/npm_lock.sh"
npm_lock_install "$e2e/igc-parser" "$parser" igc-parser
cp "$e2e/igc-parser/check.js" "$parser/"

# Sample flights: each style, no extensions up to all of them, short and ten hours, flights
# across midnight (23:00 to 01:00, 20:00 to 06:00), whose times the readers must take as times
# of day, with a recorder clock that starts again at 0 there, and recorder counts past 24 and
# past 99 hours in the L ORIGIN lines (a first fix days later, a flight of two days and more).
declare -a sets=("-y none -t 7200 -s 11"
                 "-y rsa -t 3600 -s 12 -x 7fff -k 7fff"
                 "-y crc -t 1800 -s 13 -x 0 -k 0"
                 "-y none -t 36000 -s 14 -x 2001 -k 4"
                 "-y rsa -t 7200 -s 15 -b 82800"
                 "-y crc -t 36000 -s 16 -b 72000"
                 "-y rsa -t 7200 -s 17 -b 82800 -r"
                 "-y crc -t 3600 -s 18 -b 400000 -p"
                 "-y none -t 180000 -f 60 -s 19 -b 80000")
expected="$work/expected.txt"
: > "$expected"
i=0
for args in "${sets[@]}"; do
  i=$((i + 1))
  mkdir "$work/$i"
  # shellcheck disable=SC2086
  "$bin/kvt-flightgen" -i -n 2 $args "$work/$i" >> "$expected" || exit 1
  # The RSA and CRC styles are signed as a recorder signs them, so the readers see G lines.
  case "$args" in
    *"-y rsa"*) how=-b ;;
    *"-y crc"*) how=-c ;;
    *) how="" ;;
  esac
  if [ -n "$how" ]; then
    for f in "$work/$i"/*.KVT; do
      "$bin/kvt-keys" sign "$how" "$f" "$f.signed" && mv "$f.signed" "$f" || exit 1
    done
  fi
  (cd "$work/$i" && "$bin/CONV-KVT" '*.KVT' >/dev/null) || exit 1
done

# Expected lines: IGC path, count, first/last time of day HH:MM:SS and position in degrees.
awk '{ sub(/\.KVT$/, ".IGC", $1); $3 %= 86400; $6 %= 86400;
       printf "%s %d %02d:%02d:%02d %.9f %.9f %02d:%02d:%02d %.9f %.9f\n", $1, $2,
         $3 / 3600, $3 % 3600 / 60, $3 % 60, $4 / 60000, $5 / 60000,
         $6 / 3600, $6 % 3600 / 60, $6 % 60, $7 / 60000, $8 / 60000 }' "$expected" > "$work/want.txt"

# GPSBabel: the GNSS altitude track of each file as CSV.
: > "$work/gpsbabel.txt"
while read -r igc _; do
  if ! gpsbabel -t -i igc -f "$igc" -x track,name=GNSSALTTRK -o unicsv -F "$work/one.csv" 2>"$work/err"; then
    echo "$igc REJECTED $(cat "$work/err")" >> "$work/gpsbabel.txt"
    continue
  fi
  awk -F'[,\r]' -v f="$igc" 'NR == 2 { t1 = $6; a1 = $2; o1 = $3 } NR > 1 { n++; t2 = $6; a2 = $2; o2 = $3 }
       END { printf "%s %d %s %s %s %s %s %s\n", f, n, t1, a1, o1, t2, a2, o2 }' \
      "$work/one.csv" >> "$work/gpsbabel.txt"
done < "$work/want.txt"

(cd "$parser" && node check.js $(awk '{ print $1 }' "$work/want.txt")) > "$work/parser.txt"

# compare READER FILE TOLERANCE: positions agree within the tolerance, the rest exactly.
failures=0
compare() {
  local out
  out=$(awk -v tol="$3" -v who="$1" '
    FNR == NR { want[$1] = $0; next }
    { split(want[$1], w, " ")
      ok = (w[1] != "" && $2 == w[2] && $3 == w[3] && $6 == w[6])
      if (ok) for (j = 4; j <= 8; j++) if (j != 6) { d = $j - w[j]; if (d < 0) d = -d; if (d > tol) ok = 0 }
      if (!ok) { print "FAIL " who ": " $0 "\n     want: " want[$1]; bad++ } else seen++ }
    END { if (seen + bad != length(want)) { print "FAIL " who ": " seen + bad " of " length(want) " files read"; bad++ }
          exit bad > 0 }' "$work/want.txt" "$2")
  local rc=$?
  [ -n "$out" ] && echo "$out"
  if [ $rc -eq 0 ]; then echo "ok   $1 agrees on $(wc -l < "$work/want.txt") files"; else failures=$((failures + 1)); fi
}
compare gpsbabel "$work/gpsbabel.txt" 0.0000006
compare igc-parser "$work/parser.txt" 0.000000001
[ "$failures" -eq 0 ]
