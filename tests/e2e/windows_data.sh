#!/usr/bin/env bash
# DATA-KVT.exe under Wine against kvt-recorder: Wine's COM5 is a link in the prefix's
# dosdevices folder to the emulator's pseudo-terminal. Each case downloads the same flights
# with the Linux program and with the Windows one, from fresh emulators; the files must be
# byte for byte the same, and so must standard output once the settings line (which names
# the port) is set aside. A last case holds COM5 with one program and opens it with another.
# Usage: windows_data.sh LINUX_BIN WINDOWS_BIN   (WINE_PREFIX_DIR: the prefix)
set -uo pipefail
lin=$(cd "$1" && pwd)
win=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_env.sh" "$win/DATA-KVT.exe"

work=$(mktemp -d)
rec_pid="" hold_pid=""
cleanup() {
  for p in $hold_pid $rec_pid; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -f "$WINEPREFIX/dosdevices/com5"
  rm -rf "$work"
}
trap cleanup EXIT
failures=0

mkdir -p "$work/src" && "$lin/kvt-flightgen" -n 3 -t 90 "$work/src" >/dev/null

# first_line FILE: waits up to 30 s for the first line of FILE, which a program started in the
# background writes, and prints it (nothing when none came).
first_line() {
  local got=""
  for _ in $(seq 600); do
    got=$(head -n 1 "$1" 2>/dev/null)
    [ -n "$got" ] && break
    sleep 0.05
  done
  printf '%s' "$got"
}

# start_recorder SWITCHES...: a fresh emulator; dev is its pseudo-terminal, linked as COM5.
start_recorder() {
  stop_recorder
  # Emptied here, not by the redirection below: that runs in the child, after this shell may
  # already have read the last recorder's device line.
  : >"$work/rec.out"
  "$lin/kvt-recorder" "$@" "$work"/src/*.KVT >"$work/rec.out" 2>"$work/rec.err" &
  rec_pid=$!
  dev=$(first_line "$work/rec.out")
  [ -n "$dev" ] || { echo "FAIL: kvt-recorder did not start: $(cat "$work/rec.err")"; exit 1; }
  ln -sfn "$dev" "$WINEPREFIX/dosdevices/com5"
}
stop_recorder() {
  if [ -n "$rec_pid" ]; then kill "$rec_pid" 2>/dev/null; wait "$rec_pid" 2>/dev/null; fi
  rec_pid=""
}

# download NAME "LINUX SWITCHES" "WINDOWS SWITCHES" [RECORDER SWITCHES]: the Linux program
# gets -p <device>, the Windows one its own port switch.
download() {
  local name=$1 lsw=$2 wsw=$3 rsw=${4:-}
  local d=$work/$name
  mkdir -p "$d/lin" "$d/win"
  local lrc=0 wrc=0
  start_recorder $rsw
  (cd "$d/lin" && timeout 120 "$lin/DATA-KVT" $lsw -p "$dev" </dev/null >"$d/lin.out" 2>&1) || lrc=$?
  start_recorder $rsw
  (cd "$d/win" && timeout 120 wine "$win/DATA-KVT.exe" $wsw </dev/null >"$d/win.out" 2>"$d/win.err") || wrc=$?
  stop_recorder
  local bad=""
  [ "$lrc" = "$wrc" ] || bad+=" exit status $wrc, Linux $lrc;"
  local files
  files=$(cd "$d/lin" && ls)
  [ -n "$files" ] || bad+=" the Linux program downloaded nothing;"
  diff -r "$d/lin" "$d/win" >/dev/null || bad+=" files differ: $(diff -rq "$d/lin" "$d/win" | tr '\n' ' ');"
  cmp -s <(grep -av '^Settings: ' "$d/lin.out") <(grep -av '^Settings: ' "$d/win.out") ||
    bad+=" stdout differs;"
  # The device name is shown with its backslashes escaped: \\.\COM5 as \\\\.\\COM5.
  grep -aq '^Settings: COM5, \|^Settings: \\\\\\\\\.\\\\COM5, ' "$d/win.out" || bad+=" settings line names no COM5;"
  if [ -z "$bad" ]; then
    echo "ok   $name ($(echo $files))"
  else
    echo "FAIL $name:$bad"
    diff <(cat -A "$d/lin.out") <(cat -A "$d/win.out") | head -20
    head -5 "$d/win.err"
    failures=$((failures + 1))
  fi
}

# "/?" prints the help (as --help does; the Windows help names the COM ports) and touches no
# port.
(cd "$work" && timeout 60 wine "$win/DATA-KVT.exe" --help </dev/null >"$work/help.lin" 2>/dev/null)
wrc=0
(cd "$work" && timeout 60 wine "$win/DATA-KVT.exe" '/?' </dev/null >"$work/help.win" 2>/dev/null) || wrc=$?
if [ "$wrc" = 0 ] && cmp -s "$work/help.lin" "$work/help.win"; then
  echo "ok   help_slash_question"
else
  echo "FAIL help_slash_question: exit status $wrc"
  diff <(cat -A "$work/help.lin") <(cat -A "$work/help.win") | head -10
  failures=$((failures + 1))
fi

download all_flights "-q" "-q -p5"
download last_at_38400 "-l -b38400 -i" "-l -b38400 -i -p \\\\.\\COM5"
day=$(sed -n 's/^HFDTE\(..\)\(..\)\(..\).*/\1\2\3/p' "$work"/all_flights/lin/*.IGC | head -n 1 | tr -d '\r')
download day_by_name "-s$day -b38400" "-s$day -b38400 -pCOM5"
# A line faster than the program's speed: the recorder's answers arrive in bursts, faster
# than one read of the port takes under Wine, and must still reach the receive ring as they
# come (a reader that waits for a quiet line before it hands bytes on misses every block).
download burst_38400 "-q -b38400" "-q -b38400 -p5" "--baud 115200"
download burst_9600 "-q -b9600 -i" "-q -b9600 -i -p5" "--baud 115200"

# A port in use: the first program waits for a recorder that never answers, the second is
# refused with a clear message.
start_recorder --fault syn:silent
mkdir -p "$work/busy" && cd "$work/busy"
wine "$win/DATA-KVT.exe" -q -p5 </dev/null >first.out 2>&1 &
hold_pid=$!
for _ in $(seq 100); do grep -aq 'Reading:' first.out 2>/dev/null && break; sleep 0.1; done
out=$(timeout 60 wine "$win/DATA-KVT.exe" -q -p5 </dev/null 2>/dev/null | tr -d '\r')
if grep -q '^Can NOT open serial port \\\\\\\\\.\\\\COM5: in use by another program$' <<<"$out"; then
  echo "ok   port_in_use"
else
  echo "FAIL port_in_use: $out"
  failures=$((failures + 1))
fi
kill "$hold_pid" 2>/dev/null; wait "$hold_pid" 2>/dev/null; hold_pid=""

# A key on the console ends the wait for a recorder that never answers (Wine gives a program
# on a terminal a console; tmux is the terminal).
if command -v tmux >/dev/null; then
  start_recorder --fault syn:silent
  sock="kvt-windata-$$"
  tmux -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -s k \
    "cd '$work/busy' && wine '$win/DATA-KVT.exe' -q -p5; echo EXIT=\$?; sleep 60"
  seen=""
  for _ in $(seq 400); do
    tmux -L "$sock" capture-pane -p -t k | grep -q 'Waiting for connection' && { seen=1; break; }
    sleep 0.05
  done
  [ -n "$seen" ] && sleep 0.5 && tmux -L "$sock" send-keys -t k x
  ended=""
  for _ in $(seq 400); do
    tmux -L "$sock" capture-pane -p -t k | grep -q 'EXIT=' && { ended=1; break; }
    sleep 0.05
  done
  pane=$(tmux -L "$sock" capture-pane -p -t k)
  tmux -L "$sock" kill-server 2>/dev/null
  if [ -n "$ended" ] && grep -q 'NO RESPONSE FROM FLIGHT RECORDER' <<<"$pane"; then
    echo "ok   key_ends_wait"
  else
    echo "FAIL key_ends_wait:"; echo "$pane"
    failures=$((failures + 1))
  fi
  stop_recorder
fi

# A port with nothing attached: a pseudo-terminal whose other side is held open and never read
# nor written, once as it is (bytes sent go nowhere) and once with its output stopped (a line
# that never takes a byte). The program must give up as on Linux, with the no-response
# message and status 16, and while it waits on the idle open port it must not spin: the CPU
# time of the program over ten seconds of the wait stays far below a core (the reader waits
# on the port's events or polls slowly; about 3 % here, 55 % when it spun).
# hold_line [stopped]: starts the holder; line is its pseudo-terminal, linked as COM5.
hold_line() {
  # Emptied here, not by the redirection below, as for the emulator's device line.
  : >"$work/hold.out"
  python3 -u - "$@" >"$work/hold.out" 2>&1 <<'PY' &
import os, pty, sys, termios, time
master, slave = pty.openpty()
if "stopped" in sys.argv:
    termios.tcflow(slave, termios.TCOOFF)
print(os.ttyname(slave), flush=True)
time.sleep(600)
PY
  hold_pid=$!
  line=$(first_line "$work/hold.out")
  [ -n "$line" ] || { echo "FAIL: no pseudo-terminal: $(cat "$work/hold.out")"; exit 1; }
  ln -sfn "$line" "$WINEPREFIX/dosdevices/com5"
}
stop_line() { kill "$hold_pid" 2>/dev/null; wait "$hold_pid" 2>/dev/null; hold_pid=""; }

# cpu_ticks DIR: the CPU time (user and system, in clock ticks) of the Windows program that
# runs in DIR, or nothing while none does.
cpu_ticks() {
  local p
  for p in $(pgrep -x DATA-KVT.exe); do
    [ "$(readlink "/proc/$p/cwd" 2>/dev/null)" = "$1" ] || continue
    awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null && return
  done
}

# An ending signal in the middle of a batch download: Wine hands SIGINT to the program as the
# console's Ctrl+C, which runs the exit hooks and ends with 130 (as on Linux); SIGTERM ends a
# program under Wine at once, with 143. Either way no temporary file is left in the download
# folder. A flight of 50 minutes takes long enough to be caught in the middle.
mkdir -p "$work/long" && "$lin/kvt-flightgen" -n 1 -t 3000 "$work/long" >/dev/null
for sig in INT TERM; do
  d=$work/ended_$sig
  mkdir -p "$d"
  stop_recorder
  "$lin/kvt-recorder" "$work"/long/*.KVT >"$work/rec.out" 2>"$work/rec.err" &
  rec_pid=$!
  dev=""
  for _ in $(seq 100); do
    dev=$(head -n 1 "$work/rec.out" 2>/dev/null)
    [ -n "$dev" ] && break
    sleep 0.05
  done
  ln -sfn "$dev" "$WINEPREFIX/dosdevices/com5"
  (cd "$d" && exec timeout 180 wine "$win/DATA-KVT.exe" -q -p5 </dev/null >out 2>err) &
  run_pid=$!
  temporary=""
  for _ in $(seq 600); do
    grep -aq 'Downloading [0-9A-Z]*\.KVT' "$d/out" 2>/dev/null && temporary=$(cd "$d" && ls -A | grep '^\.kvt') &&
      [ -n "$temporary" ] && break
    sleep 0.1
  done
  sleep 0.5
  p=""
  for q in $(pgrep -x DATA-KVT.exe); do [ "$(readlink "/proc/$q/cwd" 2>/dev/null)" = "$d" ] && p=$q; done
  [ -n "$p" ] && kill -"$sig" "$p"
  rc=0
  wait "$run_pid" || rc=$?
  stop_recorder
  want=130
  [ "$sig" = TERM ] && want=143
  bad=""
  [ -n "$temporary" ] || bad+=" no download in progress was seen;"
  [ -n "$p" ] || bad+=" the program was not found;"
  [ "$rc" = "$want" ] || bad+=" exit status $rc, not $want;"
  left=$(cd "$d" && ls -A | grep '^\.kvt')
  [ -z "$left" ] || bad+=" left $left;"
  if [ -z "$bad" ]; then
    echo "ok   ended_by_$sig (exit $rc)"
  else
    echo "FAIL ended_by_$sig:$bad"
    tail -c 300 "$d/out" | cat -A
    failures=$((failures + 1))
  fi
done

for variant in open stopped; do
  d=$work/nothing_$variant
  mkdir -p "$d"
  hold_line $variant
  rc=0
  (cd "$d" && exec timeout 180 wine "$win/DATA-KVT.exe" -q -p5 </dev/null >out 2>err) &
  run_pid=$!
  cpu=""
  if [ "$variant" = open ]; then
    # Ten seconds of the wait for an answer (the program gives up after about thirty).
    first=""
    for _ in $(seq 200); do
      grep -aq 'Waiting for connection' "$d/out" 2>/dev/null && first=$(cpu_ticks "$d") &&
        [ -n "$first" ] && break
      sleep 0.1
    done
    sleep 10
    last=$(cpu_ticks "$d")
    [ -n "$first" ] && [ -n "$last" ] && cpu=$(((last - first) * 100 / ($(getconf CLK_TCK) * 10)))
  fi
  wait "$run_pid" || rc=$?
  stop_line
  bad=""
  [ "$rc" = 16 ] || bad+=" exit status $rc, not 16;"
  grep -aq 'Reading: NO RESPONSE FROM FLIGHT RECORDER!' "$d/out" || bad+=" no no-response message;"
  if [ "$variant" = open ]; then
    if [ -z "$cpu" ]; then
      bad+=" the CPU time could not be read;"
    elif [ "$cpu" -ge 20 ]; then
      bad+=" $cpu % of a core while the port is idle;"
    fi
  fi
  if [ -z "$bad" ]; then
    echo "ok   nothing_attached_$variant${cpu:+ ($cpu % of a core while idle)}"
  else
    echo "FAIL nothing_attached_$variant:$bad"
    cat -A "$d/out" | tail -3
    head -5 "$d/err"
    failures=$((failures + 1))
  fi
done

[ "$failures" -eq 0 ] || { echo "$failures case(s) differ"; exit 1; }
