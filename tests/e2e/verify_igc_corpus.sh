#!/bin/sh
# Runs VALI-KVT over IGC files recorded by other makers' recorders, each with its A record
# rewritten to the KVT code so that the IGC verifier takes it. Every file must get exactly one
# verdict line, none may verify, and the program must end with a normal exit letter.
# Usage: verify_igc_corpus.sh VALI-KVT CORPUS-DIR
set -u
vali=$1
corpus=$2
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
work=$base/files
mkdir "$work"
count=0
for f in "$corpus"/*; do
  [ -f "$f" ] || continue
  name=$(basename "$f")
  cp "$f" "$work/$name" && chmod u+w "$work/$name"
  printf 'AKVT' | dd of="$work/$name" bs=1 count=4 conv=notrunc 2>/dev/null
  count=$((count + 1))
done
[ "$count" -gt 0 ] || { echo "no corpus files in $corpus"; exit 1; }
cd "$work" || exit 1
# The digest dump "dbg" lands beside the files; the pattern is checked before it exists.
timeout 120 "$vali" '*.IGC' > "$base/out.txt" 2>&1
status=$?
cd "$base" || exit 1
verdicts=$(grep -c '^Verifying file .*: \(len: [0-9]*bits, \)\?\(type: \(CRC\|RSA\), integrity \(OK\.\|BAD!\|Bad!\)\|No signature in file!\|Unknown signature!\|Bad file specification\.\)' out.txt)
good=$(grep -c 'integrity OK' out.txt)
echo "files: $count, verdict lines: $verdicts, verified: $good, exit status: $status"
fail=0
[ "$status" -eq 65 ] || [ "$status" -eq 67 ] || { echo "unexpected exit status $status"; fail=1; }
[ "$verdicts" -eq "$count" ] || { echo "expected $count verdict lines"; fail=1; }
[ "$good" -eq 0 ] || { echo "a foreign file verified"; fail=1; }
[ "$fail" -eq 0 ] || cat out.txt
exit $fail
