#!/usr/bin/env bash
# kvt-recorder refusing what it cannot serve: the exit status of the case, one message on
# standard error, nothing on standard output (a crash or any other status fails the case).
#   not_a_flight: a file that is no binary flight file; status 1 and a message naming it
#   bad_switch:   an unknown fault kind; status 2 and a message naming the kind (followed by
#                 the list of kinds, which grows with the emulator)
# Usage: recorder_refuses.sh KVT-RECORDER CASE [INPUT]
program=$1
case $2 in
  not_a_flight)
    input=$3
    args=("$input") want_rc=1 more=""
    expected="kvt-recorder: $input: not a binary flight file (no STReRAZ at byte 1)" ;;
  bad_switch)
    args=(--fault E6:melt) want_rc=2 more=1
    expected='kvt-recorder: fault "E6:melt": unknown kind "melt" (' ;;
  *) echo "unknown case $2"; exit 2 ;;
esac
err_file=$(mktemp)
trap 'rm -f "$err_file"' EXIT
out=$("$program" "${args[@]}" 2>"$err_file")
rc=$?
err=$(cat "$err_file")
[ "$rc" -eq "$want_rc" ] || { echo "exit status $rc, expected $want_rc"; exit 1; }
[ -z "$out" ] || { echo "unexpected output: $out"; exit 1; }
# With more set, the message goes on after the expected text.
[[ "$err" == "$expected" || ( -n "$more" && "$err" == "$expected"* ) ]] ||
  { echo "unexpected message: $err"; exit 1; }
