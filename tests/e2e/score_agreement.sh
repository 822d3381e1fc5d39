#!/usr/bin/env bash
# kvt-score against the open contest scorer's table on the scorer's own test flights
# (installed with npm from tests/score/reference, as the outside readers' test installs
# igc-parser) and on the IGC corpus when it is there.
# Usage: score_agreement.sh <bin dir> <tests/score dir> <build dir> <corpus dir>
set -uo pipefail
bin=$(cd "$1" && pwd)
data=$(cd "$2" && pwd)
build=$(cd "$3" && pwd)
corpus=$4
ref="$build/score-reference"
if [ ! -f "$ref/node_modules/igc-xc-score/package.json" ] ||
   ! cmp -s "$data/reference/package-lock.json" "$ref/package-lock.json"; then
  mkdir -p "$ref"
  cp "$data/reference/package.json" "$data/reference/package-lock.json" "$ref/"
  npm_ci() { (cd "$ref" && timeout 90 npm ci --no-audit --no-fund --loglevel=error "$@" >>npm.log 2>&1); }
  : >"$ref/npm.log"
  if ! npm_ci --offline &&
     ! npm_ci --prefer-offline --fetch-retries=1 --fetch-timeout=15000 --fetch-retry-maxtimeout=15000; then
    echo "SKIP: npm could not install the contest scorer (registry unreachable?); see $ref/npm.log"
    exit 77
  fi
fi
node "$data/agreement.js" "$bin/kvt-score" "$data/reference_scores.tsv" \
  "$ref/node_modules/igc-xc-score/test" "$corpus"
