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
source "$(dirname "$0")/npm_lock.sh"
npm_lock_install "$data/reference" "$ref" igc-xc-score
node "$data/agreement.js" "$bin/kvt-score" "$data/reference_scores.tsv" \
  "$ref/node_modules/igc-xc-score/test" "$corpus"
