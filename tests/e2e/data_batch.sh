#!/usr/bin/env bash
# DATA-KVT in batch mode against kvt-recorder on a pseudo-terminal, one case per run:
#   data_batch.sh CASE      (KVT_BIN_DIR names the built programs)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/short_name_twins.sh"
bin=${KVT_BIN_DIR:?KVT_BIN_DIR must name the built programs}
case_name=${1:?case name}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kvt-data-e2e.XXXXXX")
rec_pid=""
cleanup() {
  if [ -n "$rec_pid" ]; then kill "$rec_pid" 2>/dev/null || true; wait "$rec_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/work/out" "$tmp/src"
cd "$tmp/work"

fail() { echo "FAIL [$case_name]: $*"; echo "--- DATA-KVT output:"; cat -A "$tmp/out" 2>/dev/null | head -60; exit 1; }

# Sample flights SAMPLE001.KVT ... in $tmp/src (one fix a second, short so runs stay quick).
make_flights() { "$bin/kvt-flightgen" -n "$1" -t "${2:-60}" "$tmp/src" >/dev/null; }

# Starts the emulator with the given switches; sets dev to its pseudo-terminal.
start_recorder() {
  stop_recorder
  # Emptied here, not by the redirection below: that runs in the child, after this shell may
  # already have read the last recorder's device line.
  : >"$tmp/rec.out"
  "$bin/kvt-recorder" -v "$@" >"$tmp/rec.out" 2>"$tmp/rec.err" &
  rec_pid=$!
  for _ in $(seq 600); do
    dev=$(head -n 1 "$tmp/rec.out" 2>/dev/null || true)
    [ -n "$dev" ] && return 0
    sleep 0.05
  done
  fail "kvt-recorder did not start: $(cat "$tmp/rec.err")"
}
stop_recorder() {
  if [ -n "$rec_pid" ]; then kill "$rec_pid" 2>/dev/null || true; wait "$rec_pid" 2>/dev/null || true; fi
  rec_pid=""
}

# Runs DATA-KVT in the work folder, standard input not a terminal, output in $tmp/out, exit
# status in $rc (one of the program's own: 0, 4 or 16).
data() {
  rc=0
  timeout 120 "$bin/DATA-KVT" "$@" >"$tmp/out" 2>&1 </dev/null || rc=$?
  case $rc in 0|4|16) ;; *) fail "DATA-KVT ended with status $rc" ;; esac
}
# status N: the last run ended with exit status N.
status() { [ "$rc" = "$1" ] || fail "exit status $rc, expected $1"; }

# The output cut into its status texts: lines and carriage-return segments.
segments() { tr '\r' '\n' <"${1:-$tmp/out}"; }
has() { segments "${2:-$tmp/out}" | grep -Fxq -- "$1" || fail "missing line: $1"; }
hasnt() { if segments | grep -Fq -- "$1"; then fail "unexpected text: $1"; fi; }
count() { segments | grep -Fxc -- "$1" || true; }
files() { (cd "${1:-out}" && ls -A | tr '\n' ' '); }
expect_files() { [ "$(files "${2:-out}")" = "$1" ] || fail "files in ${2:-out}: '$(files "${2:-out}")', expected '$1'"; }
same() { cmp -s "$1" "$2" || fail "$2 differs from $1"; }
ok_line() { printf 'Downloading %s: Finished OK!                                  ' "$1"; }
# Waits until the download of out/$n1 is under way: its line is out and its part file lies
# beside the earlier file (the check of the download folder makes a part file of its own
# before, for a moment, so the count of files alone does not tell).
download_started() {
  for _ in $(seq 200); do
    grep -aqF "Downloading out/$n1:" "$tmp/out" 2>/dev/null && [ "$(ls -A out | wc -l)" = 2 ] && return 0
    sleep 0.05
  done
  return 1
}

# The help text, as the program must print it.
help_text() {
  printf '\r\n'
  printf 'Usage:    DATA-KVT -<switches> <textfile>\r\n'
  printf 'Switches: -p<N>     serial interface 1-3 = /dev/ttyS0-2 (default 1)\r\n'
  printf '          -p<DEV>   serial device, e.g. -p /dev/ttyUSB0 or -p ttyUSB0\r\n'
  printf '          -b<NNNNN> baud rate (default 19200bps)\r\n'
  printf '          -d<NAME>  path to download flights\r\n'
  printf '          -n<NAME>  flight file name\r\n'
  printf '          -o        overwrite existing file (default no overwriting)\r\n'
  printf '          -q        quiet mode, download all flights\r\n'
  printf '          -l        download last flight only\r\n'
  printf '          -sDDMMYY  download flights of selected day\r\n'
  printf '          -i        no conversion to IGC format\r\n'
  printf '          -h,-?     shows help screen\r\n\r\n'
  printf 'Examples: DATA-KVT -s250598 download all flight started on 25th May 1998\r\n'
  printf '          DATA-KVT -i -l download last flight without conversion to IGC format\r\n'
}
port_accepted='1-3 (/dev/ttyS0-2) or an existing serial device (/dev/ttyUSB0, ttyUSB0)'
version=${KVT_VERSION:?KVT_VERSION: the version the programs report (ctest sets it)}
banner=$'DATA-KVT  flight recorder download program, version '"$version"$'\r\n          reads the logbook of KVT, PMW and WUZ recorders and downloads flights\r\n'
banner_lines=2

# Flight names: kvt-flightgen writes 15.07.26 flights of serial 123 (03F), flight i of the day.
n1=67FK03F1.KVT n2=67FK03F2.KVT n3=67FK03F3.KVT

case "$case_name" in
  help)
    for sw in -h -? _H +h; do
      data -q "$sw"
      { printf '%s' "$banner"; help_text; } >"$tmp/want"
      same "$tmp/want" "$tmp/out"
      status 0
    done
    data -p2 -q -x -h
    { printf '%s' "$banner"; printf '\r\nUNKNOWN SWITCH: -x!\r\n'; help_text
      printf '\r\nBad switch -x: the switches are -p -b -d -n -o -q -l -s -i -h -?\r\n'
    } >"$tmp/want"
    same "$tmp/want" "$tmp/out"
    status 16
    ;;

  bad_switches)
    # A switch that cannot be honoured ends the run before the recorder is called, within a
    # second: its line says what is accepted, and the status is fatal. The recorder never
    # hears a byte.
    start_recorder --flights 1
    while IFS='|' read -r args shown accepted; do
      start=$(date +%s%N)
      # shellcheck disable=SC2086
      data -q $args
      [ $(( ($(date +%s%N) - start) / 1000000 )) -lt 1000 ] || fail "$args: not within a second"
      status 16
      has "Bad switch $shown: $accepted"
      hasnt "Settings:"
    done <<ROWS
-p ttyNoSuchPort|-p ttyNoSuchPort|$port_accepted
-p4|-p4|$port_accepted
-p0|-p0|$port_accepted
-p $tmp|-p $tmp|$port_accepted
-b12345 -p $dev|-b12345|2400, 4800, 9600, 19200 or 38400
-p $dev -s320726|-s320726|a real day as DDMMYY, attached (-s250598)
-p $dev -s2026-07-01|-s2026-07-01|a real day as DDMMYY, attached (-s250598)
-p $dev -x|-x|the switches are -p -b -d -n -o -q -l -s -i -h -?
ROWS
    grep -q 'SYN' "$tmp/rec.err" && fail "the recorder was called"
    # A good day, for the contrast: the run goes on.
    data -p "$dev" -s290200 -i -d out
    status 0
    has "Download to <out> flights on 29.02.00"
    ;;

  switches)
    # The settings report shows what the switches left (port numbers are not tried here:
    # they name the machine's real /dev/ttyS0-2).
    start_recorder --flights 0
    data -p "$dev"
    has "Settings: $dev, 19200,n,8,1"
    has "Download to current folder selected flights only."
    has "Convert to IGC format."
    has "Downloading list: Flight recorder is EMPTY!      "
    data -p "$dev" -i -d " my flights " -s250598
    has "Settings: $dev, 19200,n,8,1"
    has "Download to <my flights> flights on 25.05.98"
    hasnt "Convert to IGC format."
    data -p "$dev" -b 38400 +Q LOG
    [ "$(wc -l <"$tmp/out")" = "$banner_lines" ] || fail "more than the banner on standard output"
    has "Settings: $dev, 38400,n,8,1" LOG
    has "Download to current folder all flights." LOG
    ;;

  golden)
    # One flight, every message byte for byte, the file as the recorder holds it, the IGC
    # file as CONV-KVT makes it from that file.
    make_flights 1
    start_recorder "$tmp/src/SAMPLE001.KVT"
    data -q -p "$dev" -d out
    sed "s|$dev|DEVICE|" "$tmp/out" >"$tmp/got"
    tail -n +$((banner_lines + 1)) "$tmp/got" >"$tmp/got.body"
    [ -n "${KVT_GOLDEN_WRITE:-}" ] && cp "$tmp/got.body" "$KVT_GOLDEN_WRITE"
    same "$KVT_E2E_DIR/../fixtures/data/quiet_one.out" "$tmp/got.body"
    expect_files "${n1%.KVT}.IGC $n1 "
    same "$tmp/src/SAMPLE001.KVT" "out/$n1"
    mkdir conv && cp "$tmp/src/SAMPLE001.KVT" conv/
    (cd conv && "$bin/CONV-KVT" SAMPLE001.KVT >/dev/null)
    same conv/SAMPLE001.IGC "out/${n1%.KVT}.IGC"
    ;;

  quiet)
    # Every flight, newest first; signed samples of the recorder convert too.
    make_flights 2
    start_recorder "$tmp/src/SAMPLE001.KVT" "$tmp/src/SAMPLE002.KVT" --flights 1 --flight-seconds 60
    data -q -p "$dev" -d out
    has "Settings: $dev, 19200,n,8,1"
    has "Download to <out> all flights."
    has "Convert to IGC format."
    [ "$(count "Downloading out/671K03F1.KVT: Finished OK!                                  ")" = 1 ] || fail "sample flight"
    for f in $n1 $n2; do has "$(ok_line "out/$f")"; has "Converting to IGC format: out/${f%.KVT}.IGC"; done
    expect_files "671K03F1.IGC 671K03F1.KVT 67FK03F1.IGC $n1 67FK03F2.IGC $n2 "
    same "$tmp/src/SAMPLE001.KVT" "out/$n1"
    same "$tmp/src/SAMPLE002.KVT" "out/$n2"
    # The record received last comes first.
    first=$(segments | grep -m1 -o 'Downloading out/[^:]*' || true)
    [ "$first" = "Downloading out/671K03F1.KVT" ] || fail "first download: $first"
    ;;

  last)
    make_flights 3
    start_recorder "$tmp/src"/SAMPLE00{1,2,3}.KVT
    data -p "$dev" -l -i -b 38400
    has "Settings: $dev, 38400,n,8,1"
    has "Download to current folder last flight only."
    hasnt "Convert to IGC format."
    expect_files "$n3 out " .
    same "$tmp/src/SAMPLE003.KVT" "$n3"
    ;;

  last_of_55)
    # 55 flights in the logbook: the host keeps them all and -l takes the one sent last.
    make_flights 5 5
    start_recorder "$tmp/src"/SAMPLE00{1,2,3,4,5}.KVT --flights 50 --flight-seconds 5 --style none
    data -l -i -p "$dev" -d out -b38400
    last=$(grep -m1 '^kvt-recorder: flight 55:' "$tmp/rec.err" | sed 's/^kvt-recorder: flight 55: \([0-9:]* to [0-9:]*\).*/\1/')
    grep -q "CE select $last:" "$tmp/rec.err" || fail "flight 55 ($last) was not selected"
    [ "$(grep -c 'CE select [0-9]' "$tmp/rec.err")" = 1 ] || fail "more than one flight selected"
    [ "$(files)" != "" ] || fail "no file"
    ;;

  logbook_60)
    # 60 flights in the logbook: every one is taken, also the ten oldest. The 50 newest are
    # there from an earlier sync (so that the case stays short): the sample flights are
    # three a day from 01.07.26, flight k on day 1 + (k - 1) / 3 as flight 1 + (k - 1) % 3.
    start_recorder --flights 60 --flight-seconds 5 --style none
    days=123456789ABCDEFGHIJK
    for k in $(seq 11 60); do
      printf 'earlier' >"out/67${days:$(( (k - 1) / 3 )):1}K03F$(( 1 + (k - 1) % 3 )).KVT"
    done
    data -q -i -p "$dev" -d out -b38400
    has "60 flights: 10 downloaded, 50 already here"
    status 0
    [ "$(ls out | wc -l)" = 60 ] || fail "files: $(files)"
    [ "$(cat out/674K03F2.KVT)" = earlier ] || fail "flight 11 replaced"
    for f in 671K03F1 674K03F1; do   # flights 1 and 10
      [ "$(head -c 7 "out/$f.KVT")" != earlier ] && [ -s "out/$f.KVT" ] || fail "$f not downloaded"
    done
    ;;

  day)
    make_flights 1
    start_recorder --flights 2 --flight-seconds 30 "$tmp/src/SAMPLE001.KVT"
    data -s150726 -i -p "$dev" -d out
    has "Download to <out> flights on 15.07.26"
    expect_files "$n1 "
    rm out/*
    data -s010726 -i -p "$dev" -d out
    expect_files "671K03F1.KVT 671K03F2.KVT "
    rm out/*
    data -s020726 -i -p "$dev" -d out   # a day without flights
    has "Download to <out> flights on 02.07.26"
    expect_files ""
    has "Downloading list: No flight matches the selection!"   # not an error
    has "0 flights"
    status 0
    ;;

  names)
    make_flights 3
    start_recorder "$tmp/src"/SAMPLE00{1,2,3}.KVT
    data -i -q -p "$dev" -n GLIDER.IGC -d out
    expect_files "GLIDER-1.KVT GLIDER-2.KVT GLIDER.KVT "
    same "$tmp/src/SAMPLE003.KVT" out/GLIDER.KVT
    same "$tmp/src/SAMPLE001.KVT" out/GLIDER-2.KVT
    rm out/*
    data -i -q -p "$dev" "-n  LONGNAMEX" -d out   # cut to 12, blanks removed, cut to 8
    expect_files "LONGNA-1.KVT LONGNA-2.KVT LONGNAME.KVT "
    ;;

  types)
    make_flights 1
    for t in "ORBET GPS:P:PMW" "orbet:P:PMW" "wuz 2000:W:WUZ" "Wuz:W:WUZ" "ORBE:K:KVT" "KVT-1:K:KVT"; do
      type=${t%%:*} rest=${t#*:}
      start_recorder --type "$type" "$tmp/src/SAMPLE001.KVT"
      data -i -q -p "$dev" -d out
      expect_files "67F${rest%%:*}03F1.${rest#*:} "
      rm out/*
    done
    ;;

  folders)
    make_flights 1
    start_recorder "$tmp/src/SAMPLE001.KVT"
    for d in out "out/" " out " "$tmp/work/out"; do
      data -i -q -p "$dev" -d "$d"
      want=$(echo "$d" | sed 's/^ *//; s/ *$//; s|/$||')
      has "$(ok_line "$want/$n1")"
      expect_files "$n1 "
      rm out/*
    done
    data -i -q -p "$dev"   # no -d: the current folder, the bare name
    has "$(ok_line "$n1")"
    has "Download to current folder all flights."
    ;;

  overwrite)
    make_flights 1
    start_recorder "$tmp/src/SAMPLE001.KVT"
    data -i -q -p "$dev" -d out
    printf 'earlier' >"out/$n1"
    data -i -q -p "$dev" -d out
    has "Downloading out/$n1: Flight exists already!              "
    hasnt "Finished OK!"
    has "1 flights: 1 already here"
    status 0
    [ "$(cat "out/$n1")" = earlier ] || fail "existing file changed"
    data -i -q -o -p "$dev" -d out
    has "$(ok_line "out/$n1")"
    has "1 flights: 1 downloaded"
    same "$tmp/src/SAMPLE001.KVT" "out/$n1"
    # An IGC file of that name without the binary file beside it is kept the same way (it is
    # not converted over); -i converts nothing, so there the binary file alone counts.
    rm "out/$n1"
    printf 'my IGC file' >"out/${n1%.KVT}.IGC"
    data -q -p "$dev" -d out
    has "Downloading out/$n1: Flight exists already!              "
    [ "$(cat "out/${n1%.KVT}.IGC")" = 'my IGC file' ] || fail "the IGC file was replaced"
    expect_files "${n1%.KVT}.IGC "
    status 0
    data -q -i -p "$dev" -d out
    has "$(ok_line "out/$n1")"
    [ "$(cat "out/${n1%.KVT}.IGC")" = 'my IGC file' ] || fail "the IGC file was replaced by -i"
    ;;

  sync)
    # A daily sync: the second run into the same folder finds every flight there, which is
    # no failure; a new flight among them is downloaded. The closing line counts them.
    make_flights 3
    start_recorder "$tmp/src"/SAMPLE00{1,2}.KVT
    data -q -p "$dev" -d out
    has "2 flights: 2 downloaded"
    status 0
    data -q -p "$dev" -d out
    has "Downloading out/$n1: Flight exists already!              "
    has "Downloading out/$n2: Flight exists already!              "
    has "2 flights: 2 already here"
    hasnt "Finished OK!"
    status 0
    start_recorder "$tmp/src"/SAMPLE00{1,2,3}.KVT
    data -q -p "$dev" -d out
    has "$(ok_line "out/$n3")"
    has "3 flights: 1 downloaded, 2 already here"
    status 0
    expect_files "${n1%.KVT}.IGC $n1 ${n2%.KVT}.IGC $n2 ${n3%.KVT}.IGC $n3 "
    # A failure among them: the failed flight named in the count, and the minor status, since
    # the flights already here worked.
    rm "out/${n3%.KVT}".*
    start_recorder --fault E6:corrupt@1 "$tmp/src"/SAMPLE00{1,2,3}.KVT
    data -q -p "$dev" -d out
    has "Downloading out/$n3: Error reading block 0!"
    has "3 flights: 2 already here, 1 failed"
    status 4
    ;;

  name_taken)
    # Two logbook flights of one short name in one run: the second never goes over the first,
    # with or without -o; it gets the next flight-of-the-day character (-n names differ by
    # the logbook index anyway).
    make_flights 1
    start_recorder "$tmp/src/SAMPLE001.KVT" "$tmp/src/SAMPLE001.KVT"
    for o in "" -o; do
      rm -f out/*
      # shellcheck disable=SC2086
      data -q -i $o -p "$dev" -d out
      has "$(ok_line "out/$n1")"
      has "$(ok_line "out/$n2")"
      has "2 flights: 2 downloaded"
      status 0
      same "$tmp/src/SAMPLE001.KVT" "out/$n1"
      same "$tmp/src/SAMPLE001.KVT" "out/$n2"
    done
    rm -f out/*
    data -q -i -p "$dev" -d out -n GLIDER
    has "Downloading out/GLIDER-1.KVT: Finished OK!                                  "
    has "2 flights: 2 downloaded"
    ;;

  one_short_name)
    # Three flights that map to one short name: same day, serial and flight of the day, ten
    # years apart. Each gets a name of its own (the flight-of-the-day character moves on),
    # and the next sync finds all three there by their content.
    make_flights 1
    make_short_name_twins "$tmp/src/SAMPLE001.KVT"
    start_recorder "$tmp/src/SAMPLE001.KVT" "$tmp/src/Y10.KVT" "$tmp/src/Y06.KVT"
    data -q -p "$dev" -d out
    has "3 flights: 3 downloaded"
    status 0
    expect_files "${n1%.KVT}.IGC $n1 ${n2%.KVT}.IGC $n2 ${n3%.KVT}.IGC $n3 "
    for f in SAMPLE001 Y10 Y06; do
      found=""
      for g in $n1 $n2 $n3; do cmp -s "$tmp/src/$f.KVT" "out/$g" && found=$g; done
      [ -n "$found" ] || fail "$f.KVT was not downloaded"
    done
    data -q -p "$dev" -d out
    has "3 flights: 3 already here"
    hasnt "Finished OK!"
    status 0
    expect_files "${n1%.KVT}.IGC $n1 ${n2%.KVT}.IGC $n2 ${n3%.KVT}.IGC $n3 "
    ;;

  endless_logbook)
    # A recorder whose logbook never ends: the list is read up to the most flights a recorder
    # holds (1,024), then ends with the error line; the flights read are used (the last one,
    # here), and the status is minor.
    make_flights 1
    start_recorder --fault logbook:endless "$tmp/src/SAMPLE001.KVT"
    start=$(date +%s)
    data -l -i -p "$dev" -d out -b38400
    [ $(( $(date +%s) - start )) -lt 100 ] || fail "the list was not bounded"
    has "Downloading list: Error reading list!"
    [ "$(segments | grep -c '^Downloading list: \.\{24\}$')" = 1025 ] || fail "not 1,025 records read"
    has "$(ok_line "out/$n1")"
    has "1 flights: 1 downloaded"
    status 4
    grep -q 'CD logbook: [0-9]* records without end' "$tmp/rec.err" || fail "the list did not stop when the host spoke"
    ;;

  download_folder)
    # The download folder is made before the recorder is called, parents included; one that
    # cannot be made or written is named with the system's reason at once, with the fatal
    # status, and the recorder never hears a byte.
    make_flights 1
    start_recorder "$tmp/src/SAMPLE001.KVT"
    data -q -i -p "$dev" -d new
    has "$(ok_line "new/$n1")"
    expect_files "$n1 " new
    data -q -i -p "$dev" -d "nested/a/b/"
    has "$(ok_line "nested/a/b/$n1")"
    expect_files "$n1 " nested/a/b
    start_recorder "$tmp/src/SAMPLE001.KVT"
    printf 'not a folder' >plain
    start=$(date +%s%N)
    data -q -p "$dev" -d plain/sub
    [ $(( ($(date +%s%N) - start) / 1000000 )) -lt 1000 ] || fail "not at once"
    has "Can NOT create download folder plain/sub: Not a directory"
    status 16
    hasnt "Reading:"
    if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
      mkdir locked && chmod 755 locked
      rc=0
      setpriv --reuid=nobody --regid=nogroup --clear-groups "$bin/DATA-KVT" -q -p "$dev" -d locked \
        >"$tmp/out" 2>&1 </dev/null || rc=$?
      has "Can NOT write to download folder locked: Permission denied"
      status 16
      rc=0
      setpriv --reuid=nobody --regid=nogroup --clear-groups "$bin/DATA-KVT" -q -p "$dev" -d locked/sub \
        >"$tmp/out" 2>&1 </dev/null || rc=$?
      has "Can NOT create download folder locked/sub: Permission denied"
      status 16
    elif [ "$(id -u)" != 0 ]; then
      mkdir locked && chmod 555 locked
      data -q -p "$dev" -d locked
      has "Can NOT write to download folder locked: Permission denied"
      status 16
    fi
    grep -q 'SYN' "$tmp/rec.err" && fail "the recorder was called"
    ;;

  convert)
    make_flights 1
    start_recorder "$tmp/src/SAMPLE001.KVT"
    data -I -q -p "$dev" -d out
    expect_files "$n1 "
    hasnt "Converting"
    data -q -o -p "$dev" -d out
    expect_files "${n1%.KVT}.IGC $n1 "
    head -c 1 "out/${n1%.KVT}.IGC" | grep -q A || fail "IGC file does not start with its A record"
    # A symbolic link at the IGC destination is replaced, never written through.
    cp "out/${n1%.KVT}.IGC" "$tmp/igc"
    printf 'victim' >"$tmp/victim"
    rm "out/${n1%.KVT}.IGC" && ln -s "$tmp/victim" "out/${n1%.KVT}.IGC"
    data -q -o -p "$dev" -d out
    status 0
    [ "$(cat "$tmp/victim")" = victim ] || fail "the link's target was written"
    [ ! -L "out/${n1%.KVT}.IGC" ] || fail "the link is still there"
    same "$tmp/igc" "out/${n1%.KVT}.IGC"
    ;;

  blocks)
    # Small blocks: the flight comes in several blocks, still byte for byte.
    make_flights 1 200
    size=$(stat -c %s "$tmp/src/SAMPLE001.KVT")
    start_recorder --block-size 1000 "$tmp/src/SAMPLE001.KVT"
    data -i -q -p "$dev" -d out -b 38400
    same "$tmp/src/SAMPLE001.KVT" "out/$n1"
    blocks=$(grep -c '^kvt-recorder: E[6-9A-F] block' "$tmp/rec.err" || true)
    [ "$blocks" = $(( (size - 256 + 999) / 1000 )) ] || fail "$blocks blocks read for $size bytes"
    ;;

  fast_sender)
    # A recorder that sends faster than the line speed (as USB recorders do): the receive
    # ring fills, the kernel holds the rest, and no byte is lost at any speed switch.
    make_flights 2 3000
    start_recorder --baud 0 "$tmp/src"/SAMPLE00{1,2}.KVT
    for b in 9600 38400; do
      data -i -q -o -p "$dev" -d out -b "$b"
      has "2 flights: 2 downloaded"
      status 0
      same "$tmp/src/SAMPLE001.KVT" "out/$n1"
      same "$tmp/src/SAMPLE002.KVT" "out/$n2"
    done
    ;;

  ranges)
    # 1000-byte blocks and a 20 KB flight: one range carries sixteen blocks, so the flight is
    # read in two, the second from where the first ended, byte for byte; the blocks are
    # numbered on through the flight. A flight that wraps around the page ring takes its
    # length from the memory layout.
    make_flights 1 1200
    start_recorder --block-size 1000 "$tmp/src/SAMPLE001.KVT"
    data -i -q -p "$dev" -d out -b 38400
    has "$(ok_line "out/$n1")"
    same "$tmp/src/SAMPLE001.KVT" "out/$n1"
    [ "$(grep -c 'CE select [0-9]' "$tmp/rec.err")" = 2 ] || fail "not two ranges"
    start_recorder --block-size 1000 --fault E6:corrupt@2 "$tmp/src/SAMPLE001.KVT"
    data -i -q -p "$dev" -d out -o -b 38400
    has "Downloading out/$n1: Error reading block 16!"
    status 16
    same "$tmp/src/SAMPLE001.KVT" "out/$n1"
    rm out/*
    start_recorder --block-size 1000 --pages 8-15 --start 15:30000 "$tmp/src/SAMPLE001.KVT"
    data -i -q -p "$dev" -d out -b 38400
    has "$(ok_line "out/$n1")"
    same "$tmp/src/SAMPLE001.KVT" "out/$n1"
    grep -q "D1 meminfo" "$tmp/rec.err" || fail "layout not asked for"
    ;;

  long_10h|long_20h)
    # A 10- and a 20-hour flight at one fix a second (about 580 KB and 1.2 MB, RSA-signed),
    # from a fast sender so that the case stays short: byte for byte, and the IGC file.
    hours=${case_name#long_}; hours=${hours%h}
    "$bin/kvt-flightgen" -n 1 -t $((hours * 3600)) -b 32400 -s 22 -y rsa -e RSA "$tmp/src" >/dev/null
    "$bin/kvt-keys" sign -r 1042 "$tmp/src/SAMPLE001.RSA" "$tmp/src/LONG.KVT" >/dev/null
    start_recorder --baud 0 --pages 8-63 "$tmp/src/LONG.KVT"
    data -q -p "$dev" -d out -b 38400
    has "$(ok_line "out/$n1")"
    has "1 flights: 1 downloaded"
    status 0
    same "$tmp/src/LONG.KVT" "out/$n1"
    expect_files "${n1%.KVT}.IGC $n1 "
    ;;

  no_decrypt)
    make_flights 1
    start_recorder --fault decrypt:silent "$tmp/src/SAMPLE001.KVT"
    data -i -q -p "$dev" -d out
    has "$(ok_line "out/$n1")"
    size=$(stat -c %s "$tmp/src/SAMPLE001.KVT")
    head -c $((size - 256)) "$tmp/src/SAMPLE001.KVT" >"$tmp/data-only"
    same "$tmp/data-only" "out/$n1"
    ;;

  bad_block)
    # A checksum error in block 1: the line names block 1, and the earlier file survives.
    make_flights 1 200
    start_recorder --block-size 1000 --fault E7:corrupt "$tmp/src/SAMPLE001.KVT"
    data -q -p "$dev" -d out
    has "Downloading out/$n1: Error reading block 1!"
    hasnt "Finished OK!"
    hasnt "Converting"   # no file left: nothing to convert, and no line about it
    hasnt "Can't open"
    expect_files ""
    status 16
    printf 'earlier' >"out/$n1"
    data -q -o -p "$dev" -d out
    has "Downloading out/$n1: Error reading block 1!"
    [ "$(cat "out/$n1")" = earlier ] || fail "earlier download lost"
    # The earlier file is converted again, as always; this one is no flight file, so it
    # gets no IGC file.
    has " Not a binary flight file, not converted: out/$n1"
    expect_files "$n1 "
    ;;

  faults)
    # A recorder that corrupts, cuts or stalls an answer: the right line, and a file only
    # when the flight is whole.
    make_flights 2
    for t in "sizes:corrupt|Error reading block sizes!||16" \
             "E6:cut|Error reading block 0!||16" \
             "E6:pause=300|Error reading block 0!||16" \
             "E6:delay=50|Finished OK!                                  |$n1 |0" \
             "decrypt:corrupt|Finished OK!                                  |$n1 |0"; do
      IFS='|' read -r fault line want code <<<"$t"
      start_recorder --fault "$fault" "$tmp/src/SAMPLE001.KVT"
      data -i -q -p "$dev" -d out
      has "Downloading out/$n1: $line"
      expect_files "$want"
      status "$code"
      rm -f out/*
    done
    size=$(stat -c %s "$tmp/src/SAMPLE001.KVT")
    start_recorder --fault decrypt:corrupt "$tmp/src/SAMPLE001.KVT"
    data -i -q -p "$dev" -d out
    [ "$(stat -c %s "out/$n1")" = $((size - 256)) ] || fail "decrypt table not left out"
    rm -f out/*
    # The list breaks off at its second record: the first is still downloaded.
    start_recorder --fault logbook:corrupt=2 "$tmp/src"/SAMPLE00{1,2}.KVT
    data -i -q -p "$dev" -d out
    has "Downloading list: Error reading list!"
    expect_files "$n1 "
    status 4
    ;;

  refused)
    make_flights 2
    start_recorder --fault select:refuse@1 "$tmp/src"/SAMPLE00{1,2}.KVT
    data -i -q -p "$dev" -d out
    has "Downloading out/$n2: Flight NOT selected by the recorder!"
    has "$(ok_line "out/$n1")"
    expect_files "$n1 "
    status 4
    ;;

  interrupted)
    # SIGTERM in the middle of a block: the earlier file stays, no partial file is left.
    make_flights 1 600
    start_recorder "$tmp/src/SAMPLE001.KVT"
    printf 'earlier' >"out/$n1"
    "$bin/DATA-KVT" -q -o -b2400 -p "$dev" -d out >"$tmp/out" 2>&1 </dev/null &
    data_pid=$!
    download_started || fail "no download started: $(files)"
    sleep 1
    kill -TERM "$data_pid"
    wait "$data_pid" 2>/dev/null || true
    expect_files "$n1 "
    [ "$(cat "out/$n1")" = earlier ] || fail "earlier download lost"
    ;;

  no_recorder)
    data -q -p "$tmp/no-such-device" -d out
    has "Bad switch -p $tmp/no-such-device: $port_accepted"
    hasnt "Settings:"
    status 16
    data -q -p /dev/null -d out   # there, but no serial port
    has "Can NOT open serial port /dev/null: not a serial device (not a terminal)"
    hasnt "Settings:"
    status 16
    # A recorder that never answers: a key on the terminal ends the wait.
    start_recorder --fault syn:silent
    if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
      # Without permission for the device, the message says so and names the group (the
      # download folder is one that user may write to).
      setpriv --reuid=nobody --regid=nogroup --clear-groups "$bin/DATA-KVT" -q -p "$dev" -d /tmp >"$tmp/out" 2>&1 </dev/null || true
      segments | grep -q "^Can NOT open serial port $dev: Permission denied (the user must be a member of group [a-z]*, which owns the device)$" \
        || fail "no permission message"
    fi
    rc=0
    { sleep 2; printf 'k'; sleep 3; } | timeout 60 script -qec "'$bin/DATA-KVT' -q -p '$dev' -d out" /dev/null >"$tmp/out" 2>&1 \
      || rc=$?
    status 16
    has "Reading: Waiting for connection! (any key stops)  "
    has "Reading: NO RESPONSE FROM FLIGHT RECORDER!    "
    expect_files ""
    ;;

  textfile)
    make_flights 1
    start_recorder "$tmp/src/SAMPLE001.KVT"
    KVT_TEST_RUN_AT=1799064000 data -i -q -p "$dev" -d out log.txt
    [ "$(wc -l <"$tmp/out")" = "$banner_lines" ] || fail "more than the banner on standard output"
    # The message file begins with the banner lines and the line of the run.
    head -n "$banner_lines" "$tmp/out" >"$tmp/head"
    printf 'Run: 2027-01-04 12:00:00 UTC, -i -q -p %s -d out log.txt\r\n' "$dev" >>"$tmp/head"
    head -n $((banner_lines + 1)) log.txt | cmp -s - "$tmp/head" || fail "log.txt begins: $(head -n 3 log.txt)"
    has "Settings: $dev, 19200,n,8,1" log.txt
    has "$(ok_line "out/$n1")" log.txt
    data -p /dev/null -d out later.txt   # interactive: no text file
    [ ! -e later.txt ] || fail "text file created in interactive mode"
    # An earlier message file is replaced; a notes file or a pattern is never the text file.
    data -i -q -o -p "$dev" -d out log.txt
    has "$(ok_line "out/$n1")" log.txt
    printf 'my notes\r\n' >notes.txt
    cp notes.txt "$tmp/before"
    data -i -q -o -p "$dev" -d out notes.txt
    same "$tmp/before" notes.txt
    has "Can't open text file notes.txt! Using stdout as output."
    has "$(ok_line "out/$n1")"
    data -i -q -o -p "$dev" -d out 'log?.txt'   # ('*' begins a switch)
    [ ! -e 'log?.txt' ] || fail "a file named after a pattern"
    has "$(ok_line "out/$n1")"
    mkdir ro && chmod 500 ro
    if [ ! -w ro ]; then
      data -q -p /dev/null ro/log.txt
      has "Can't open text file ro/log.txt! Using stdout as output."
    fi
    ;;

  textfile_flight)
    # A flight file where the text file goes (recognised by content, not by name) stays as
    # it is; the messages go to standard output and the download runs as usual.
    make_flights 1
    cp "$tmp/src/SAMPLE001.KVT" FLIGHT.KVT
    (cd "$tmp/src" && "$bin/CONV-KVT" SAMPLE001.KVT >/dev/null) && cp "$tmp/src/SAMPLE001.IGC" LOG.TXT
    start_recorder "$tmp/src/SAMPLE001.KVT"
    for named in FLIGHT.KVT LOG.TXT; do
      cp "$named" "$tmp/before"
      data -q -p "$dev" -d out "$named"
      same "$tmp/before" "$named"
      has "Can't open text file $named! Using stdout as output."
      has "$(ok_line "out/$n1")"
      expect_files "${n1%.KVT}.IGC $n1 "
      rm -f out/*
    done
    ;;

  full_disk)
    # The IGC file does not fit (file size limit, the signal ignored so that the write fails,
    # as on a full disk) while the flight file does: the conversion says so, the cut-off IGC
    # file is removed, the flight file is whole.
    make_flights 1
    [ "$(stat -c %s "$tmp/src/SAMPLE001.KVT")" -lt 2048 ] || fail "sample flight too big for the limit"
    start_recorder "$tmp/src/SAMPLE001.KVT"
    rc=0
    (trap '' XFSZ; ulimit -f 2; exec timeout 120 "$bin/DATA-KVT" -q -p "$dev" -d out) \
      >"$tmp/out" 2>&1 </dev/null || rc=$?
    has "$(ok_line "out/$n1")"
    has "Converting to IGC format: out/${n1%.KVT}.IGC"
    has " Can't write out/${n1%.KVT}.IGC"
    expect_files "$n1 "
    [ "$rc" = 4 ] || fail "exit status $rc, expected 4"
    same "$tmp/src/SAMPLE001.KVT" "out/$n1"
    ;;

  late_*)
    # A late answer (later than the host waits) to one command of the first flight: that
    # flight ends with its line, the late bytes are drained, the other four download, and
    # the status tells. Each row: the fault, the first flight's line, files written, status.
    case $case_name in
      late_select)  row="select:delay@1|Flight NOT selected by the recorder!|4|4" ;;
      late_sizes)   row="sizes:delay@1|Error reading block sizes!|4|4" ;;
      late_block)   row="block:delay@1|Error reading block 0!|4|4" ;;
      late_decrypt) row="decrypt:delay@1|Finished OK!                                  |5|0" ;;
      *) fail "no such late case" ;;
    esac
    IFS='|' read -r fault first written code <<<"$row"
    start_recorder --flights 5 --flight-seconds 30 --fault "$fault"
    data -i -q -p "$dev" -d out
    first_name=$(segments | grep -m1 -o 'Downloading out/[^:]*' | sed 's|Downloading out/||')
    has "Downloading out/$first_name: $first"
    ends=$(segments | grep -cE '^Downloading out/[^:]*: (Finished OK!|Error|NO RESPONSE|Flight NOT selected|Flight exists)' || true)
    [ "$ends" = 5 ] || fail "$ends of 5 flights ended with a line"
    [ "$(ls out | wc -l)" = "$written" ] || fail "files: $(files)"
    status "$code"
    ;;

  silence)
    # No terminal, so no key can end a wait: a recorder that never answers, or that answers
    # and then says nothing in the logbook, ends the run after the silence, with the
    # no-response line, no file and the fatal status.
    export KVT_TEST_SILENCE_MS=1500
    for fault in syn:silent logbook:silent; do
      start_recorder --fault "$fault"
      start=$(date +%s)
      data -q -p "$dev" -d out
      [ $(( $(date +%s) - start )) -lt 20 ] || fail "$fault: the wait was not bounded"
      has "Reading: NO RESPONSE FROM FLIGHT RECORDER!    "
      hasnt "(any key stops)"
      expect_files ""
      status 16
    done
    unset KVT_TEST_SILENCE_MS
    "$bin/DATA-KVT" --help | tr -d '\r' | grep -q '^30 s ends it with the no-response message' || fail "--help does not state the silence"
    ;;

  signals)
    # SIGHUP (a closed terminal, a dropped ssh connection), SIGQUIT, SIGINT and SIGTERM in
    # the middle of a block: the port gets its settings back, the earlier file stays, no
    # temporary file is left, and the status is 128 + the signal.
    make_flights 1 600
    for sig in HUP QUIT INT TERM; do
      start_recorder "$tmp/src/SAMPLE001.KVT"
      printf 'earlier' >"out/$n1"
      stty -F "$dev" -g >"$tmp/stty.before"
      # A background job of a script ignores SIGINT and SIGQUIT; the program must get them.
      (trap - INT QUIT; exec "$bin/DATA-KVT" -q -o -b2400 -p "$dev" -d out) >"$tmp/out" 2>&1 </dev/null &
      data_pid=$!
      download_started || fail "$sig: no download started: $(files)"
      sleep 1
      kill -"$sig" "$data_pid"
      rc=0; wait "$data_pid" 2>/dev/null || rc=$?
      [ "$rc" = $((128 + $(kill -l "$sig"))) ] || fail "$sig: exit status $rc"
      expect_files "$n1 "
      [ "$(cat "out/$n1")" = earlier ] || fail "$sig: earlier download lost"
      stty -F "$dev" -g | cmp -s - "$tmp/stty.before" || fail "$sig: port settings not restored"
      rm -f core core.*
    done
    ;;

  help_version)
    # --help and --version as whole arguments: stdout, status 0, no port opened, no file.
    for a in --help --version; do
      data -q -p "$tmp/no-such-device" "$a" LOG.TXT
      status 0
      hasnt "Can NOT open serial port"
      [ ! -e LOG.TXT ] || fail "$a created the text file"
    done
    has "DATA-KVT $version"
    data --help
    has "Usage:    DATA-KVT -<switches> <textfile>"
    has "Exit status: 0 everything asked for was done (flights already here and an empty"
    has "did, 16 when every download started in it failed."
    ;;

  *) echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS [$case_name]"
