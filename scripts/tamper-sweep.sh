#!/usr/bin/env bash
# Tamper sweep over signed sample flights: every single-character edit of the IGC files (each
# byte replaced by a set of characters, deleted, a line end inserted after it), structural
# edits of their lines (each line replaced by the own-code L UNKNOWN lines of its record
# bytes, deleted, duplicated, swapped with the next, joined to it by a lone CR) and byte flips
# of every byte of the binary files, each checked by the verifiers (tests/sweep/tamper_sweep).
# Every IGC edit with a good verdict must keep the reader's oracle: what the verifier
# re-encoded converts back to the file's lines, apart from the allowed differences; an edit
# that breaks it is a finding. Every edit with a good verdict that changes the file (or, for a
# binary file, its conversion), line ends and empty lines included, is read by the outside
# IGC readers, GPSBabel and the npm package igc-parser. The sweep fails on an oracle finding
# and when a reader sees something other than in the original, except for edits of a
# CRC-signed file that change the digested records and still match the eleven 8-bit
# registers: no CRC record can detect those; they are counted (and listed in a full run).
#
# Usage: scripts/tamper-sweep.sh [--quick] [BUILD_DIR]     (default build)
#   --quick  six 20 s samples: RSA with the built-in key, RSA with a ring key, CRC, an RSA
#            flight across midnight, one whose recorder clock starts again at 0 there, and a
#            CRC flight with padding and an unknown record on a later day of the recorder's
#            count (seconds): the run of `make test`. Without it: fourteen samples over every
#            key size and extension set, both recorder clocks across midnight, first fixes on
#            later days and a flight of three days with sparse fixes (a few minutes).
# Prints the counts per file and totals; exit status 0 when no edit breaks the oracle and no
# reader sees a covered edit.
set -uo pipefail
quick=0
if [ "${1:-}" = --quick ]; then
  quick=1
  shift
fi
build=$(cd "${1:-build}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$build/bin"
tool="$build/tests/tamper_sweep"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -x "$tool" ] || { echo "no $tool: build the tests first"; exit 1; }

# Samples: name, generator switches, signing switch of kvt-keys.
if [ "$quick" = 1 ]; then
  samples=("rsa-builtin|-t 20 -s 41 -y rsa|-b"
           "rsa-ring320|-t 20 -s 42 -y rsa|-r 1042"
           "crc|-t 20 -s 43 -y crc|-c"
           "rsa-midnight|-t 20 -s 44 -y rsa -b 86390|-b"
           "rsa-restart|-t 20 -s 45 -y rsa -b 86390 -r|-b"
           "crc-day2-padding|-t 20 -s 46 -y crc -b 90000 -p -k 4|-c")
else
  samples=("rsa-builtin|-t 90 -s 51 -y rsa|-b"
           "rsa-ring192|-t 60 -s 52 -y rsa -x 0 -k 0|-r 0005"
           "rsa-ring320|-t 60 -s 53 -y rsa -x 7fff -k 7fff|-r 1042"
           "rsa-ring480|-t 60 -s 54 -y rsa -k 4|-r 214C"
           "crc|-t 90 -s 55 -y crc|-c"
           "crc-all-ext|-t 60 -s 56 -y crc -x 7fff -k 7fff|-c"
           "rsa-midnight|-t 90 -s 57 -y rsa -b 86360 -k 4|-r 1042"
           "crc-midnight|-t 90 -s 58 -y crc -b 86360 -k 4|-c"
           "rsa-restart|-t 90 -s 59 -y rsa -b 86360 -r -k 4|-r 0101"
           "crc-restart|-t 90 -s 60 -y crc -b 86360 -r -k 4|-c"
           "rsa-day3|-t 90 -s 61 -y rsa -b 190000 -k 4|-b"
           "crc-padding|-t 3600 -f 40 -s 62 -y crc -p -k 4|-c"
           "rsa-three-days|-t 259200 -f 3000 -s 63 -y rsa -b 80000 -k 4|-r 2003"
           "crc-past-99-hours|-t 90 -s 64 -y crc -b 400000 -k 4|-c")
fi

mkdir -p "$work/samples" "$work/out"
files=()
for s in "${samples[@]}"; do
  IFS='|' read -r name gen how <<< "$s"
  mkdir -p "$work/gen/$name"
  # shellcheck disable=SC2086
  "$bin/kvt-flightgen" -n 1 $gen "$work/gen/$name" >/dev/null || exit 1
  # shellcheck disable=SC2086
  "$bin/kvt-keys" sign $how "$work/gen/$name/SAMPLE001.KVT" "$work/samples/$name.KVT" || exit 1
  files+=("$work/samples/$name.KVT" "$work/samples/$name.IGC")
done
(cd "$work/samples" && "$bin/CONV-KVT" '*.KVT' >/dev/null) || exit 1

"$tool" "$work/out" "${files[@]}" | sed "s|$work/samples/||" > "$work/tool.txt"
tool_status=${PIPESTATUS[0]}
grep ' edits (' "$work/tool.txt" | tee "$work/counts.txt"
grep '^oracle: ' "$work/tool.txt" > "$work/findings.txt" || true
if [ "$tool_status" -ne 0 ] && [ ! -s "$work/findings.txt" ]; then
  cat "$work/tool.txt"
  exit 1
fi

# What the readers see of every listed file and of the originals.
list="$work/out/list.txt"
awk '{ print $1; print $2 }' "$list" | sort -u > "$work/read.txt"
status=0
if [ -s "$work/findings.txt" ]; then
  echo "edits with an OK verdict that break the reader's oracle:"
  cat "$work/findings.txt"
  status=1
fi
parser="$build/igc-parser-check/node_modules"
if [ -d "$parser/igc-parser" ]; then
  xargs -a "$work/read.txt" -r env NODE_PATH="$parser" node "$root/tests/sweep/reader_view.js" \
    > "$work/parser.txt" || exit 1
else
  echo "igc-parser not installed in $build/igc-parser-check (run ctest -R outside_readers): GPSBabel only"
  : > "$work/parser.txt"
fi
while read -r f; do
  printf '%s\t' "$f"
  gpsbabel -t -i igc -f "$f" -o unicsv -F - 2>&1 | md5sum | cut -d' ' -f1
done < "$work/read.txt" > "$work/gpsbabel.txt"

# An edit is visible when a reader's view of it differs from its view of the original. An edit
# of a CRC-signed file that changed the digested records but kept the registers (class
# crc-blind) is one that a CRC record cannot detect; such edits are counted apart.
visible=$(awk -F'\t' -v blind="$work/blind.txt" '
  FILENAME == ARGV[1] { parser[$1] = $2; next }
  FILENAME == ARGV[2] { babel[$1] = $2; next }
  { split($0, w, " "); edited = w[1]; orig = w[2]; class = w[3]
    what = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", what)
    seen = ""
    if ((edited in parser) && parser[edited] != parser[orig]) seen = "igc-parser"
    if (babel[edited] != babel[orig]) seen = seen (seen ? ", " : "") "GPSBabel"
    if (seen == "") next
    if (class == "crc-blind") print seen " sees: " edited " (" what ")" > blind
    else print seen " sees: " edited " (" what ")" }
' "$work/parser.txt" "$work/gpsbabel.txt" "$list")
if [ -n "$visible" ]; then
  echo "$visible" | sed "s|$work/out/||"
  status=1
fi
touch "$work/blind.txt"
if [ "$quick" = 0 ] && [ -s "$work/blind.txt" ]; then
  echo "CRC-signed edits that change the records but not the registers, seen by a reader:"
  sed "s|$work/out/||" "$work/blind.txt"
fi
awk '{ e += $2; st += substr($4, 2); ok += $6; same += $9; r += $12; f += $16 }
     END { printf "total: %d edits (%d structural), %d OK verdicts: %d same conversion, %d read by the readers, %d oracle findings\n", e, st, ok, same, r, f }' \
  "$work/counts.txt"
echo "CRC-signed, undetectable by a CRC record and seen by a reader: $(wc -l < "$work/blind.txt")" \
  "of $(grep -c ' crc-blind ' "$list" || true) such edits"
n_visible=$(printf '%s' "$visible" | grep -c . || true)
echo "edits a reader sees despite an OK verdict: $n_visible"
exit $status
