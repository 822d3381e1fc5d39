#!/bin/bash
# The shipped programs hold no code of the test kit: no symbol that the test kit library
# defines (flight writer, sample flights, signing module with its private test keys, fake
# terminal) is defined in CONV-KVT, VALI-KVT or DATA-KVT.
# Usage: testkit_apart.sh TESTKIT_LIBRARY PROGRAM...
set -u
lib=$1
shift
kit=$(nm --defined-only -g "$lib" | awk 'NF == 3 && $2 ~ /[TDRB]/ { print $3 }' | sort -u)
if [ -z "$kit" ]; then
  echo "no symbols found in $lib" >&2
  exit 1
fi
status=0
for prog in "$@"; do
  found=$(comm -12 <(echo "$kit") \
    <(nm --defined-only "$prog" | awk 'NF == 3 { print $3 }' | sort -u))
  if [ -n "$found" ]; then
    echo "$(basename "$prog") holds test kit code:" >&2
    echo "$found" | head -20 | c++filt >&2
    status=1
  fi
done
exit $status
