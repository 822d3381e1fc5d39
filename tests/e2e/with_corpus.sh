#!/bin/sh
# Runs a test over the real IGC files of other makers, which lie outside the repository, or
# skips it (status 77) with the reason when they are missing.
# Usage: with_corpus.sh CORPUS-DIR COMMAND...   (the command gets CORPUS-DIR as its last argument)
corpus=$1
shift
if [ ! -d "$corpus" ]; then
  echo "SKIP: no IGC corpus at $corpus (kept outside the repository; cmake -DKVT_IGC_CORPUS=DIR names it)"
  exit 77
fi
exec "$@" "$corpus"
