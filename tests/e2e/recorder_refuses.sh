#!/usr/bin/env bash
# kvt-recorder on a file that is no binary flight file: exit status 1, a message naming the
# file on standard error, nothing on standard output.
program=$1
input=$2
out=$("$program" "$input" 2>/tmp/kvt-recorder-refuses.$$)
rc=$?
err=$(cat /tmp/kvt-recorder-refuses.$$)
rm -f /tmp/kvt-recorder-refuses.$$
[ "$rc" -eq 1 ] || { echo "exit status $rc, expected 1"; exit 1; }
[ -z "$out" ] || { echo "unexpected output: $out"; exit 1; }
expected="kvt-recorder: $input: not a binary flight file (no STReRAZ at byte 1)"
[ "$err" = "$expected" ] || { echo "unexpected message: $err"; exit 1; }
