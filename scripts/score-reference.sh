#!/bin/sh
# Makes tests/score/reference_scores.tsv: the open contest scorer's scores (XContest rules,
# hp=true) of its own test flights and of the IGC corpus, which the agreement test compares
# kvt-score with (the scorer takes too long to run in every test run).
# Usage: scripts/score-reference.sh [SECONDS]   (time limit per flight, default 300)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
ref="$here/tests/score/reference"
limit=${1:-300}
(cd "$ref" && npm ci --no-audit --no-fund --loglevel=error)
out="$here/tests/score/reference_scores.tsv"
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
{
  ls "$ref"/node_modules/igc-xc-score/test/*.igc
  ls "$here"/../shared/corpus/igc/*.igc "$here"/../shared/corpus/igc/*.IGC
} | xargs -P "${JOBS:-4}" -n 1 node "$ref/score.js" "$limit" >"$tmp"
{
  printf '# file\tcode\tpoints\tdistance\toptimal\tseconds\trss_mb\ttype\n'
  printf '# igc-xc-score 1.8.0, XContest, hp=true, %s s per flight at most; scripts/score-reference.sh\n' "$limit"
  sort "$tmp"
} >"$out"
echo "$out: $(grep -vc '^#' "$out") flights"
