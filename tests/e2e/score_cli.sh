#!/usr/bin/env bash
# kvt-score on a binary flight file, IGC files (a closed triangle, too few fixes, another
# maker's), files that are not flights, odd names and a wrong command line.
# Usage: score_cli.sh <bin dir>
set -uo pipefail
bin=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
fail=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
    fail=1
  fi
}

# An IGC file of another maker: a closed FAI triangle of three 10 km legs flown from
# 46N 11E, a fix a second (B records written here, the corners at fixes 0, 600 and 1200).
igc_triangle() {
  awk 'BEGIN {
    print "AXYZ001 another maker"; print "HFDTEDATE:150722,01"
    lat0 = 46; lon0 = 11; k = 1 / (111.195 * cos(lat0 * 3.14159265358979 / 180))
    x[0] = 0; y[0] = 0; x[1] = 10; y[1] = 0; x[2] = 5; y[2] = 8.66; x[3] = 0; y[3] = 0
    for (i = 0; i <= 1800; i++) {
      leg = int(i / 600); if (leg > 2) leg = 2; f = (i - leg * 600) / 600
      px = x[leg] + (x[leg + 1] - x[leg]) * f; py = y[leg] + (y[leg + 1] - y[leg]) * f
      lat = lat0 + py / 111.195; lon = lon0 + px * k
      t = 36000 + i
      printf "B%02d%02d%02d%02d%05dN%03d%05dEA0100001000\r\n", t / 3600, (t / 60) % 60, t % 60,
             int(lat), int((lat - int(lat)) * 60000 + 0.5), int(lon), int((lon - int(lon)) * 60000 + 0.5)
    }
  }'
}
igc_triangle >TRI.IGC
printf 'AXYZ\r\nHFDTE150722\r\nB1000004600000N01100000EA0100001000\r\nB1000014601000N01100000EA0100001000\r\n' >FEW.IGC
printf 'not a flight\n' >notes.txt
: >empty.igc
"$bin/kvt-flightgen" -n 1 -t 1800 . >/dev/null || { echo "FAIL kvt-flightgen"; exit 1; }

out=$("$bin/kvt-score" TRI.IGC FEW.IGC); rc=$?
check "status, scored files" 0 "$rc"
# 30 km on the ellipsoid within the rounding of the corners written here.
grep -Eq '^TRI\.IGC: Closed FAI Triangle (29\.9[5-9]|30\.0[0-5]) km, 4[78]\.[0-9]{2} points \(XContest\)$' \
  <<<"$(sed -n 1p <<<"$out")" || { echo "FAIL triangle line: $out"; fail=1; }
check "too few fixes" "FEW.IGC: Free Flight 0.00 km, 0.00 points (XContest)" "$(sed -n 2p <<<"$out")"

out=$("$bin/kvt-score" SAMPLE001.KVT notes.txt empty.igc missing.igc); rc=$?
check "status with a file that is not a flight" 1 "$rc"
grep -Eq '^SAMPLE001\.KVT: (Free Flight|Free Triangle|FAI Triangle|Closed Free Triangle|Closed FAI Triangle) [0-9]+\.[0-9]{2} km, [0-9]+\.[0-9]{2} points \(XContest\)$' <<<"$out" ||
  { echo "FAIL binary file line: $out"; fail=1; }
check "not a flight" "notes.txt: not a flight file" "$(sed -n 2p <<<"$out")"
check "empty file" "empty.igc: not a flight file" "$(sed -n 3p <<<"$out")"
check "missing file" "missing.igc: cannot be read" "$(sed -n 4p <<<"$out")"

# A name that would steer the terminal is shown escaped, as VALI-KVT shows it.
cp FEW.IGC $'odd\e[2Jname.igc'
check "odd name" 'odd\x1B[2Jname.igc: Free Flight 0.00 km, 0.00 points (XContest)' \
      "$("$bin/kvt-score" $'odd\e[2Jname.igc')"

# JSON: one line per file with every field.
json=$("$bin/kvt-score" --json TRI.IGC FEW.IGC notes.txt); rc=$?
check "json status" 1 "$rc"
node -e '
  const lines = require("fs").readFileSync(0, "utf8").trim().split("\n").map(JSON.parse);
  const [tri, few, bad] = lines;
  const want = (c, m) => { if (!c) { console.log("FAIL json: " + m); process.exitCode = 1; } };
  want(lines.length === 3, "three lines");
  want(tri.file === "TRI.IGC" && tri.type === "Closed FAI Triangle" && tri.code === "fai", "type");
  want(Math.abs(tri.distance - 30) < 0.06 && tri.multiplier === 1.6 &&
       Math.abs(tri.points - Math.round(tri.distance * 160) / 100) < 1e-9, "figures");
  want(tri.optimal === true && typeof tri.seconds === "number", "optimal, seconds");
  want(tri.turnpoints.length === 3 && /^2022-07-15T10:[0-5][0-9]:[0-5][0-9]Z$/.test(tri.turnpoints[0].time) &&
       Math.abs(tri.turnpoints[0].latitude - 46) < 0.1 && Math.abs(tri.turnpoints[0].longitude - 11) < 0.2,
       "turnpoints");
  want(tri.closing === 0, "closing");
  want(few.points === 0 && few.code === "od" && few.closing === null && few.turnpoints.length === 0,
       "too few fixes");
  want(bad.file === "notes.txt" && bad.error === "not a flight file", "not a flight file");
' <<<"$json" || fail=1

# The command line.
"$bin/kvt-score" >/dev/null 2>&1; check "no file" 2 "$?"
"$bin/kvt-score" --bogus TRI.IGC >/dev/null 2>&1; check "unknown option" 2 "$?"
"$bin/kvt-score" --help | grep -q '^Usage: kvt-score \[--json\] FILE\.\.\.$' || { echo "FAIL --help"; fail=1; }
check "a name after --" "--json: cannot be read" "$("$bin/kvt-score" -- --json)"
exit $fail
