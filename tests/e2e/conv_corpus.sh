#!/usr/bin/env bash
# CONV-KVT on files nobody here wrote: other makers' IGC files named as binary flight files.
# None is a binary flight file: each one is named, none gets an IGC file, and the status
# tells. (The files lie outside the repository: with_corpus.sh runs this or skips it.)
# Usage: conv_corpus.sh CONV-KVT CORPUS-DIR
set -uo pipefail
conv=$1
corpus=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
n=0
for f in "$corpus"/*.igc; do
  [ -f "$f" ] || continue
  n=$((n + 1))
  cp "$f" "$work/$(printf 'F%03d' $n).KVT"
done
[ "$n" -gt 0 ] || { echo "FAIL: no .igc files in $corpus"; exit 1; }
out=$(cd "$work" && "$conv" '*.KVT')
rc=$?
failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1: expected $2, got $3"
    failures=$((failures + 1))
  fi
}
check "exit status" 1 "$rc"
check "each one named" "$n" "$(printf '%s' "$out" | grep -c 'Not a binary flight file, not converted')"
check "no IGC files" 0 "$(ls "$work" | grep -c '\.IGC$')"
[ "$failures" -eq 0 ] || exit 1
