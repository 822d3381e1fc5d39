#!/bin/bash
# End-to-end runs of DATA-KVT's logbook window in tmux (80x25, or 80x24 where a case says so)
# against kvt-recorder on a pseudo-terminal.  Usage: datamenu.sh BIN_DIR CASE
#
# Every case starts its own recorder and its own tmux server, types keys as a pilot would and
# reads the screen back with capture-pane. On failure it prints the screen it last saw.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/short_name_twins.sh"
export LC_ALL=C.UTF-8  # the frame is drawn with multi-byte characters; count characters
BIN=$1
CASE=$2
WORK=$(mktemp -d /tmp/kvt-menu-e2e.XXXXXX)
SOCK="kvt-menu-$$"
REC_PID=""
DL="$WORK/dl"
mkdir -p "$DL" "$WORK/src"

cleanup() {
  tmux -L "$SOCK" kill-server 2>/dev/null
  if [ -n "$REC_PID" ]; then kill "$REC_PID" 2>/dev/null; wait "$REC_PID" 2>/dev/null; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

screen() { tmux -L "$SOCK" capture-pane -p -t menu 2>/dev/null; }

fail() {
  echo "FAIL [$CASE]: $*"
  echo "---- screen ----"
  screen
  echo "---- recorder log ----"
  tail -n 40 "$WORK/rec.err" 2>/dev/null
  exit 1
}

# Starts kvt-recorder with the given switches and waits for its device path.
start_recorder() {
  # Emptied here, not by the redirection below: that runs in the child, after this shell may
  # already have read an earlier recorder's device line.
  : >"$WORK/rec.out"
  "$BIN/kvt-recorder" -v "$@" >"$WORK/rec.out" 2>"$WORK/rec.err" &
  REC_PID=$!
  for _ in $(seq 600); do
    DEV=$(head -n 1 "$WORK/rec.out" 2>/dev/null)
    [ -n "$DEV" ] && return 0
    kill -0 "$REC_PID" 2>/dev/null || break
    sleep 0.05
  done
  cat "$WORK/rec.err"
  fail "recorder did not start"
}

# Runs DATA-KVT in an 80x25 tmux pane. The pane keeps the terminal settings from before and
# after the run and the exit status, and says when the program has ended.
start_program() {
  cat >"$WORK/run.sh" <<EOF
cd '$DL' || exit 1
stty -g >'$WORK/stty.before'
${PANE_SETUP:-}
sh -c 'echo \$\$ >"$WORK/pid"; exec "$BIN/DATA-KVT" -p "$DEV" $*'
echo \$? >'$WORK/status'
stty -g >'$WORK/stty.after'
echo PROGRAM-ENDED
sleep 60
EOF
  tmux -L "$SOCK" -f /dev/null new-session -d -s menu -x 80 -y "$ROWS" "bash '$WORK/run.sh'"
  tmux -L "$SOCK" set-option -t menu status off >/dev/null
  wait_for "Flight logbook" 30
}

keys() { tmux -L "$SOCK" send-keys -t menu "$@"; }

# Waits until the screen shows text (fixed string), at most SECONDS (default 20).
wait_for() {
  local text=$1 limit=${2:-20} i
  for i in $(seq $((limit * 20))); do
    screen | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  fail "screen never showed: $text"
}

# Waits until the screen no longer shows text.
wait_gone() {
  local text=$1 limit=${2:-20} i
  for i in $(seq $((limit * 20))); do
    screen | grep -qF -- "$text" || return 0
    sleep 0.05
  done
  fail "screen still shows: $text"
}

# Rows of the pane: 25, or 24, where the screen's empty top row is left out.
ROWS=25

# Screen row N (1-based, of the 80 x 25 screen), exactly as shown.
row() { screen | sed -n "$(($1 - 25 + ROWS))p"; }

expect_row() {
  local n=$1 want=$2 got
  got=$(row "$n")
  [ "$got" = "$want" ] || fail "row $n: expected [$want] got [$got]"
}

# N characters of screen row R from column C (1-based).
cells() {
  local r
  r=$(row "$1")
  printf '%s' "${r:$(($2 - 1)):$3}"
}

# The flight line at table row N (screen row N + 4), from the row marker on, 72 characters.
table_row() {
  local r
  r=$(row $(($1 + 4)))
  printf '%s' "${r:4:72}"
}

expect_marker() {  # table row, "->" or "  "
  local r
  r=$(table_row "$1")
  [ "${r:0:2}" = "$2" ] || fail "table row $1: marker is not [$2]"
}

expect_mark() {  # table row, "+" or " "
  local r
  r=$(table_row "$1")
  [ "${r:68:3}" = "[$2]" ] || fail "table row $1: mark is not [$2]"
}

# The flight files in the download folder, one name a line, sorted.
files() { (cd "$DL" && ls -1A 2>/dev/null | sort); }

expect_files() {
  local got
  got=$(echo $(files))
  [ "$got" = "$*" ] || fail "files: expected [$*] got [$got]"
}

# Leaves the window with Esc and checks that the terminal came back as it was and the exit
# status (default 0: no download failed; 4 some did, 16 every one started did).
leave() {
  keys Escape
  wait_for PROGRAM-ENDED 20
  screen | grep -qF "Flight logbook" && fail "window still on screen after Esc"
  cmp -s "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings not restored"
  [ "$(cat "$WORK/status")" = "${1:-0}" ] || fail "DATA-KVT ended with status $(cat "$WORK/status"), expected ${1:-0}"
}

# Sample flights written by kvt-flightgen into src/ (SAMPLE001.KVT ...).
make_flights() {
  "$BIN/kvt-flightgen" -n "$1" -t "${2:-600}" "$WORK/src" >/dev/null 2>&1 || fail "flightgen"
}

# Waits until the download window has gone (the download and its conversion are over).
wait_download() { sleep 0.3; wait_gone "Reading flight recorder" "${1:-60}"; }

# Names of the downloaded files of the flight shown in the download window's first line.
shown_name() { screen | sed -n 's/.*Flight Recorder -> \([A-Z0-9]*\.KVT\).*/\1/p' | head -n 1; }

commands_sent() { grep -c "$1" "$WORK/rec.err" 2>/dev/null; }

case "$CASE" in
  window3)
    # Two sample flights and one of a single fix (take-off = landing: no duration).
    make_flights 1 1
    start_recorder --flights 2 "$WORK/src/SAMPLE001.KVT"
    start_program
    expect_row 3 "  ║   NR.    DATE      START       STOP     DURATION      PILOT        1/3   ║"
    expect_marker 1 "->"
    expect_marker 2 "  "
    for n in 1 2 3; do
      table_row "$n" | grep -qE "^(->|  ) $n   [0-9]{2}\.[0-9]{2}\.[0-9]{2}   [ 0-9]{2}:[0-9]{2}:[0-9]{2}   [ 0-9]{2}:[0-9]{2}:[0-9]{2}   ( [0-9]:[0-9]{2}:[0-9]{2}|--:--:--)   .{16} \[ \] $" ||
        fail "flight line $n"
    done
    [ -z "$(table_row 4 | tr -d ' ')" ] || fail "row after the last flight not blank"
    [ "$(screen | grep -c -- '   --:--:--   ')" = 1 ] || fail "the single-fix flight shows no --:--:--"
    row 25 | grep -q "^   Esc Exit  F2 Download  Ins/Space Select flight  + All  - None  F3 Flight *$" ||
      fail "bottom line"
    [ -z "$(row 1 | tr -d ' ')" ] || fail "screen row 1 is not empty"
    keys Down
    wait_for "2/3   ║"
    expect_marker 2 "->"
    leave
    ;;

  window30)
    start_recorder --flights 30 --flight-seconds 300 --pages 0-31
    start_program
    wait_for "  1/30  ║"
    table_row 19 | grep -q "^  19   " || fail "page shows 19 rows"
    keys PageDown
    wait_for " 19/30  ║"
    table_row 1 | grep -q "^  12   " || fail "second page starts at flight 12"
    expect_marker 8 "->"
    keys PageDown
    wait_for " 30/30  ║"
    expect_marker 19 "->"
    # Down on the last flight stays; Ins there marks it and stays.
    keys Down
    sleep 0.3
    keys IC
    sleep 0.3
    wait_for " 30/30  ║"
    expect_mark 19 "+"
    # Mark flight 2 on the first page too; F2 downloads both, off-page flight included.
    keys C-Home
    wait_for "  1/30  ║"
    keys Down IC
    wait_for "  3/30  ║"
    expect_mark 2 "+"
    keys F2
    wait_download 90
    wait_download 90
    wait_for "  3/30  ║"
    expect_mark 2 " "
    [ "$(files | grep -c '\.KVT$')" = 2 ] || fail "two flights downloaded: $(files)"
    [ "$(files | grep -c '\.IGC$')" = 2 ] || fail "two flights converted: $(files)"
    keys C-End
    wait_for " 30/30  ║"
    expect_mark 19 " "
    leave
    ;;

  one_short_name)
    # Three flights of one short name (same day, serial and flight of the day, ten years
    # apart): each is downloaded to a name of its own, each then has its star, and F3 shows
    # each one's own file.
    make_flights 1 60
    make_short_name_twins "$WORK/src/SAMPLE001.KVT"
    start_recorder "$WORK/src/SAMPLE001.KVT" "$WORK/src/Y10.KVT" "$WORK/src/Y06.KVT"
    start_program -i
    keys +
    sleep 0.3
    keys F2
    wait_download
    wait_download
    wait_download
    expect_files 67FK03F1.KVT 67FK03F2.KVT 67FK03F3.KVT
    for f in SAMPLE001 Y10 Y06; do
      found=""
      for g in "$DL"/*.KVT; do cmp -s "$WORK/src/$f.KVT" "$g" && found=$g; done
      [ -n "$found" ] || fail "$f.KVT was not downloaded"
    done
    for n in 1 2 3; do
      r=$(table_row "$n")
      [ "${r:68:4}" = "[ ]*" ] || fail "flight $n has no star: [${r:68:4}]"
    done
    # Flight 1 (the flight of 2006, sent last) went to the first name, flight 3 to the last.
    keys F3
    wait_for "Flight 1: 67FK03F1.KVT"
    keys Escape
    wait_gone "Flight 1: 67FK03F1.KVT"
    keys Down Down F3
    wait_for "Flight 3: 67FK03F3.KVT"
    keys Escape
    wait_gone "Flight 3: 67FK03F3.KVT"
    leave
    ;;

  window60)
    # 60 flights: the window lists every one, the oldest last.
    start_recorder --flights 60 --flight-seconds 5 --style none
    start_program
    wait_for "  1/60  ║"
    keys C-End
    wait_for " 60/60  ║"
    table_row 19 | grep -q "^->60   01\.07\.26    9:00:00" || fail "flight 60 is not the oldest"
    leave
    ;;

  f2_current)
    make_flights 3
    start_recorder "$WORK"/src/SAMPLE00{1,2,3}.KVT
    start_program
    # The recorder sent SAMPLE003 last, so it is flight 1; flight 2 is SAMPLE002.
    keys Down
    wait_for "  2/3   ║"
    keys F2
    wait_for "Reading flight recorder"
    name=$(shown_name)
    [ -n "$name" ] || fail "no file name shown"
    wait_download
    expect_files "${name%.KVT}.IGC $name"
    cmp -s "$DL/$name" "$WORK/src/SAMPLE002.KVT" || fail "downloaded file differs from the flight"
    # The IGC file is the one CONV-KVT makes of the same flight.
    mkdir -p "$WORK/conv" && cp "$DL/$name" "$WORK/conv/"
    (cd "$WORK/conv" && "$BIN/CONV-KVT" "$name" >/dev/null 2>&1)
    cmp -s "$DL/${name%.KVT}.IGC" "$WORK/conv/${name%.KVT}.IGC" || fail "IGC file differs from CONV-KVT's"
    leave
    ;;

  f2_marked)
    make_flights 3
    start_recorder "$WORK"/src/SAMPLE00{1,2,3}.KVT
    start_program
    keys IC Down IC
    wait_for "  3/3   ║"
    expect_mark 1 "+"
    expect_mark 2 " "
    expect_mark 3 "+"
    keys Up
    wait_for "  2/3   ║"
    keys F2
    wait_download
    wait_download
    wait_for "  2/3   ║"
    expect_mark 1 " "
    expect_mark 3 " "
    [ "$(files | grep -c '\.KVT$')" = 2 ] || fail "two flights downloaded: $(files)"
    for f in "$DL"/*.KVT; do
      cmp -s "$f" "$WORK/src/SAMPLE003.KVT" || cmp -s "$f" "$WORK/src/SAMPLE001.KVT" ||
        fail "$(basename "$f") is not flight 1 or 3"
    done
    leave
    ;;

  esc_between)
    make_flights 3 600
    start_recorder --baud 9600 --block-size 4096 "$WORK"/src/SAMPLE00{1,2,3}.KVT
    start_program
    keys IC Down IC
    wait_for "  3/3   ║"
    keys F2
    wait_for "Reading flight recorder"
    keys Escape
    wait_download 90
    sleep 2
    screen | grep -qF "Reading flight recorder" && fail "the second marked flight was started"
    expect_mark 1 " "
    expect_mark 3 "+"
    [ "$(files | grep -c '\.KVT$')" = 1 ] || fail "one flight downloaded: $(files)"
    leave
    ;;

  overwrite)
    make_flights 1
    start_recorder "$WORK"/src/SAMPLE001.KVT --fault decrypt:silent@2-4
    start_program
    keys F2
    wait_for "Reading flight recorder"
    name=$(shown_name)
    wait_download
    cmp -s "$DL/$name" "$WORK/src/SAMPLE001.KVT" || fail "first download differs"
    # N: nothing is sent to the recorder, the file stays.
    before=$(grep -c "meminfo\|select" "$WORK/rec.err")
    keys F2
    wait_for "File exists, overwrite? (Y/N)"
    keys n
    wait_download
    sleep 1
    [ "$(grep -c "meminfo\|select" "$WORK/rec.err")" = "$before" ] || fail "commands sent after N"
    cmp -s "$DL/$name" "$WORK/src/SAMPLE001.KVT" || fail "file changed after N"
    # Y, then the decrypt table never comes: the earlier file must survive.
    printf 'EARLIER FILE' >"$DL/$name"
    keys F2
    wait_for "File exists, overwrite? (Y/N)"
    keys y
    wait_for "No response from flight recorder!" 60
    [ "$(cat "$DL/$name")" = "EARLIER FILE" ] || fail "earlier file destroyed by a failed download"
    expect_files "${name%.KVT}.IGC $name"
    keys Space
    wait_download
    # Y with a working recorder replaces it.
    keys F2
    wait_for "File exists, overwrite? (Y/N)"
    keys Y
    wait_download
    cmp -s "$DL/$name" "$WORK/src/SAMPLE001.KVT" || fail "file not replaced after Y"
    expect_files "${name%.KVT}.IGC $name"
    leave 4   # one download failed beside two that worked
    ;;

  interrupted)
    # SIGTERM in the middle of a download that replaces a file: the program ends through its
    # exit path, the terminal comes back, the earlier file stays and no partial file is left.
    make_flights 1
    start_recorder --baud 2400 "$WORK"/src/SAMPLE001.KVT
    start_program -o
    keys F2
    wait_for "Flight Recorder -> "
    name=$(shown_name)
    printf 'EARLIER FILE' >"$DL/$name"
    wait_for "Downloading flight block:  1/0 !"
    [ "$(files | wc -l)" = 2 ] || fail "no temporary file during the download: $(files)"
    kill -TERM "$(cat "$WORK/pid")"
    wait_for PROGRAM-ENDED 20
    cmp -s "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings not restored"
    expect_files "$name"
    [ "$(cat "$DL/$name")" = "EARLIER FILE" ] || fail "earlier file lost"
    [ "$(cat "$WORK/status")" = 143 ] || fail "SIGTERM: status $(cat "$WORK/status")"
    # Ctrl+C in the window ends the program as SIGINT does anywhere: status 128 + 2.
    tmux -L "$SOCK" kill-server 2>/dev/null || true
    kill "$REC_PID" 2>/dev/null; wait "$REC_PID" 2>/dev/null
    start_recorder "$WORK"/src/SAMPLE001.KVT
    start_program
    keys C-c
    wait_for PROGRAM-ENDED 20
    cmp -s "$WORK/stty.before" "$WORK/stty.after" || fail "terminal settings not restored after Ctrl+C"
    [ "$(cat "$WORK/status")" = 130 ] || fail "Ctrl+C: status $(cat "$WORK/status")"
    ;;

  file_errors)
    # The flight file cannot be made (its folder went away after the start), then cannot be
    # written (file size limit, the signal ignored so that the write fails): the pilot sees
    # both and no file stays.
    make_flights 1
    start_recorder "$WORK"/src/SAMPLE001.KVT
    start_program -d "$WORK/gone"
    rmdir "$WORK/gone"
    keys F2
    wait_for "File ERROR!"
    screen | grep -qF " ERROR " || fail "no error box"
    keys Space
    wait_download
    leave 16
    tmux -L "$SOCK" kill-server 2>/dev/null
    PANE_SETUP="ulimit -f 4; trap '' XFSZ" start_program
    keys F2
    wait_for "File write ERROR!" 60
    wait_for "Flight not read OK!"
    expect_files ""
    keys Space
    wait_download
    leave 16
    ;;

  too_small_blocks)
    # Blocks of 100 bytes: sixteen of them do not carry an 8192-byte range. The flight fails
    # as soon as the sizes are known, instead of ending as a truncated file reported as done.
    make_flights 1
    start_recorder --block-size 100 "$WORK"/src/SAMPLE001.KVT
    start_program
    keys F2
    wait_for "Data transfer ERROR!" 60
    wait_for "Flight not read OK!"
    grep -q "CC sizes" "$WORK/rec.err" || fail "sizes not asked for"
    grep -q "block 0" "$WORK/rec.err" && fail "blocks asked for a range that cannot fit"
    expect_files ""
    keys Space
    wait_download
    leave 16
    ;;

  faults)
    # Each failure of the download, by the recorder's fault switches; no file may stay.
    make_flights 1
    check_fault() {
      local fault=$1 line1=$2 line2=$3
      start_recorder "$WORK"/src/SAMPLE001.KVT --fault "$fault"
      start_program
      keys F2
      wait_for "$line1" 90
      [ -z "$line2" ] || wait_for "$line2" 5
      expect_files ""
      keys Space
      wait_download
      expect_mark 1 " "
      leave 16   # the one download started failed
      tmux -L "$SOCK" kill-server 2>/dev/null
      kill "$REC_PID"; wait "$REC_PID" 2>/dev/null; REC_PID=""
    }
    check_fault sizes:silent "No response from flight recorder!" ""
    check_fault decrypt:silent "No response from flight recorder!" ""
    check_fault block:corrupt "Checksum transfer ERROR!" "Flight not read OK!"
    check_fault select:refuse "Checksum transfer ERROR!" "Flight not read OK!"
    check_fault block:cut "Data transfer ERROR!" "Flight not read OK!"
    # No memory layout answer is no failure: pages 8 to 15 are used.
    start_recorder "$WORK"/src/SAMPLE001.KVT --fault meminfo:silent
    start_program
    keys F2
    wait_download
    [ "$(files | grep -c '\.KVT$')" = 1 ] || fail "download without a layout answer failed"
    leave
    ;;

  fast_sender)
    # A recorder that sends faster than the line speed: the window's downloads lose no byte
    # at 9600 or 38400 bit/s.
    make_flights 1 3000
    start_recorder --baud 0 "$WORK"/src/SAMPLE001.KVT
    for b in 9600 38400; do
      rm -f "$DL"/*
      start_program -b"$b" -i
      keys F2
      wait_for "Reading flight recorder"
      name=$(shown_name)
      wait_download
      expect_files "$name"
      cmp -s "$DL/$name" "$WORK/src/SAMPLE001.KVT" || fail "$b: downloaded file differs"
      leave
      tmux -L "$SOCK" kill-server 2>/dev/null
    done
    ;;

  wrap)
    # A flight from page 15 offset 30000 that runs over into page 8 of the ring 8-15.
    make_flights 1
    start_recorder --pages 8-15 --start 15:30000 "$WORK"/src/SAMPLE001.KVT
    start_program
    keys F2
    wait_download
    grep -q "CE select 15:30000 to 8:" "$WORK/rec.err" || fail "range not selected across the wrap"
    name=$(files | grep '\.KVT$')
    cmp -s "$DL/$name" "$WORK/src/SAMPLE001.KVT" || fail "wrapped flight differs"
    leave
    ;;

  retry)
    # Block 0 fails twice and arrives the third time: written once, the attempt shown.
    make_flights 1
    start_recorder --block-size 2048 --baud 9600 --fault E6:corrupt@1-2 "$WORK"/src/SAMPLE001.KVT
    start_program
    keys F2
    wait_for "Downloading flight block:  1/2 !" 60
    wait_download 120
    name=$(files | grep '\.KVT$')
    [ -n "$name" ] || fail "flight not downloaded"
    cmp -s "$DL/$name" "$WORK/src/SAMPLE001.KVT" || fail "retried flight differs (block written twice?)"
    leave
    ;;

  look25 | look24)
    # A day's flight on a laptop terminal: Space marks it, F2 downloads it (a * shows it is on
    # disk, the bottom line says what came of it), F3 shows its figures, as CONV-KVT --summary
    # gives them, over its barogram; Esc closes the window, Esc again ends the program, whose
    # last lines on the terminal end the status line and sum the downloads up.
    ROWS=${CASE#look}
    make_flights 1 1800
    start_recorder "$WORK"/src/SAMPLE001.KVT
    start_program
    row 2 | grep -q '^  ╔═ Flight logbook ═*╗$' || fail "the window's top edge is not on screen row 2"
    [ "$(screen | wc -l)" = "$ROWS" ] || fail "the pane does not have $ROWS rows"
    keys Space
    wait_for "[+]"
    keys F2
    wait_for "Reading flight recorder"
    name=$(shown_name)
    wait_download
    wait_for "   1 downloaded"
    row 25 | grep -q "^   1 downloaded *$" || fail "no result on the bottom line"
    expect_mark 1 " "
    [ "$(table_row 1 | tail -c 4)" = "[ ]*" ] || fail "no * after the box of the downloaded flight"
    keys F3
    wait_for "Flight 1: $name"
    # The title comes first, the figures after the file is read and scored; the time span is
    # the last line the window draws.
    wait_for "Pressure altitude from" 60
    conv=$(cd "$DL" && mkdir -p c && cp "$name" c/ && cd c && "$BIN/CONV-KVT" --summary "$name" | tr -d '\r')
    summary=$(sed -n 's/^ Summary: //p' <<<"$conv")
    score=$(sed -n 's/^ Score: //p' <<<"$conv")
    [ -n "$summary" ] || fail "CONV-KVT --summary gave no summary"
    rm -rf "$DL/c"
    field() { printf '%s\n' "$summary" | sed -n "s/.*$1 \([^ ,]*\).*/\1/p"; }
    row 4 | grep -qF "Take-off  $(field take-off)    Landing  $(field landing)    Duration  $(field duration)" ||
      fail "times differ from the summary: $summary"
    row 5 | grep -qF "Max altitude  $(field 'max altitude') m (GNSS $(field '(GNSS') m)    Gain  $(field gain) m" ||
      fail "altitudes differ from the summary: $summary"
    row 6 | grep -qF "Track  $(field track) km    Farthest from take-off  $(field farthest) km" ||
      fail "distances differ from the summary: $summary"
    row 7 | grep -qF "Score  $score" || fail "the score differs from CONV-KVT's: $score"
    # The barogram: 13 rows of blocks and half blocks from the flight's lowest to its highest
    # fix, over a time axis.
    cells 20 14 62 | grep -q '[█▄▀]' || fail "no bar reaches the bottom row"
    cells 8 14 62 | grep -q '[█▄▀]' || fail "no bar reaches the top row"
    cells 20 6 8 | grep -q '^ *[0-9]*m┤$' || fail "no altitude on the barogram's bottom row"
    [ "$(cells 21 13 3)" = "└┴─" ] || fail "no time axis"
    [ "$(cells 22 14 5)" = "10:00" ] || fail "no time labels"
    row 23 | grep -qF "Pressure altitude from 10:00:00 to 10:29:59" || fail "no time span"
    row 25 | grep -q "^   Esc Close *$" || fail "the bottom line does not say how to close"
    keys Enter
    sleep 0.3
    screen | grep -qF "Flight 1: $name" || fail "a key other than Esc closed the flight window"
    keys Escape
    wait_gone "Flight 1: $name"
    wait_for "F3 Flight"
    [ -z "$(row 1 | tr -d ' ')" ] || fail "screen row 1 is not empty"
    keys Escape
    wait_for PROGRAM-ENDED 20
    [ "$(cat "$WORK/status")" = 0 ] || fail "DATA-KVT ended with status $(cat "$WORK/status")"
    screen | grep -A2 -- "^Downloading list: " | tail -n 2 | tr -d '\r' >"$WORK/last"
    [ "$(cat "$WORK/last")" = "$(printf 'Logbook window: 1 downloaded\nPROGRAM-ENDED')" ] ||
      fail "last lines: $(cat "$WORK/last")"
    ;;

  no_terminal)
    # No terminal at all (no controlling terminal, as under cron): the status line is ended,
    # the reason stands on a line of its own, and the status is 16.
    make_flights 1
    start_recorder "$WORK"/src/SAMPLE001.KVT
    rc=0
    (cd "$DL" && timeout 60 setsid -w "$BIN/DATA-KVT" -p "$DEV" </dev/null >"$WORK/out" 2>&1) || rc=$?
    [ "$rc" = 16 ] || fail "status $rc, expected 16"
    tail -c 60 "$WORK/out" | grep -q $'Downloading list: \r\nThe interactive mode needs a terminal.\r\n$' ||
      fail "end of the output: $(tail -c 80 "$WORK/out" | cat -A)"
    ;;

  *)
    echo "unknown case $CASE"
    exit 2
    ;;
esac
echo "ok [$CASE]"
