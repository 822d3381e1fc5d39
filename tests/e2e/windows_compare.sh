#!/usr/bin/env bash
# The Windows programs under Wine against the Linux programs on the same inputs: for every case
# of the table, both run in fresh identical copies of one input folder, and their standard
# output, exit status and the folder afterwards (IGC files, message files, "dbg") must agree
# byte for byte.
# Usage: windows_compare.sh LINUX_BIN WINDOWS_BIN vali|conv   (WINE_PREFIX_DIR: the prefix)
set -uo pipefail
lin=$(cd "$1" && pwd)
win=$(realpath -m "$2")
table=$3
here=$(cd "$(dirname "$0")" && pwd)
case $table in vali) prog=VALI-KVT ;; conv) prog=CONV-KVT ;; *) echo "unknown table $table"; exit 2 ;; esac
source "$here/wine_env.sh" "$win/$prog.exe"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One time for both programs' runs: the "Run:" line of the message files and JSON's run_at.
export KVT_TEST_RUN_AT=1799064000
failures=0

# flip FILE OFFSET: changes the lowest bit of one byte.
flip() {
  local v
  v=$(od -An -tu1 -j "$2" -N 1 "$1")
  printf "\\$(printf %o $((v ^ 1)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# The input folder: signed RSA and CRC flights, their IGC files, tampered copies, an IGC file
# with LF line ends, a file that is no flight, and a sub-folder with mixed-case names, a
# hidden file and a folder whose name matches the patterns.
in=$work/in
mkdir -p "$in/gen" "$in/sub/DIR.KVT"
(
  cd "$in"
  "$lin/kvt-flightgen" -n 1 -t 600 -y rsa -s 3 gen >/dev/null
  "$lin/kvt-flightgen" -n 1 -t 600 -y crc -s 4 -e WUZ gen >/dev/null
  "$lin/kvt-keys" sign -b gen/SAMPLE001.KVT BUILTIN.KVT
  "$lin/kvt-keys" sign -r 0021 gen/SAMPLE001.KVT RING0.KVT
  "$lin/kvt-keys" sign -r 1100 gen/SAMPLE001.KVT RING1.KVT
  "$lin/kvt-keys" sign -r 214C gen/SAMPLE001.KVT RING2.KVT
  "$lin/kvt-keys" sign -c gen/SAMPLE001.WUZ CRC.WUZ
  cp gen/SAMPLE001.KVT UNSIGNED.KVT
  "$lin/CONV-KVT" RING1.KVT >/dev/null && "$lin/CONV-KVT" CRC.WUZ >/dev/null
  size=$(stat -c %s BUILTIN.KVT)
  cp BUILTIN.KVT CHANGED.KVT && flip CHANGED.KVT $((size - 256 - 10 - 67 - 3))
  sed '0,/^B/s/^B\(.\)/B9/' RING1.IGC >CHANGED.IGC
  tr -d '\r' <CRC.IGC >LF.IGC
  printf 'just some text\r\n' >NOTES.TXT
  cp RING1.KVT dbg
  cp RING0.KVT sub/lower.kvt && cp CRC.WUZ sub/Mixed.Wuz && cp RING2.KVT sub/.hidden.KVT
  rm -r gen
  # Names outside every ANSI code page (Cyrillic, Polish, CJK, German), one in a folder whose
  # name is Cyrillic too.
  mkdir -p names/Полёты
  cp RING1.KVT names/Иван.KVT && cp RING1.IGC 'names/Łukasz Żółć.igc'
  cp CRC.IGC 'names/Jörg Müller.igc' && cp RING2.KVT names/飛行記録.KVT
  cp CHANGED.IGC names/Полёты/Ärger.igc && cp CRC.WUZ names/Полёты/Öl.WUZ
  cp RING0.KVT names/plain.KVT
  # A folder path of more than 300 characters (more than the plain form of a Windows path
  # holds), with a flight in it.
  long=long/$(printf 'a%.0s' {1..100})/$(printf 'b%.0s' {1..100})/$(printf 'c%.0s' {1..100})
  mkdir -p "$long" && cp RING1.KVT "$long/LONG.KVT" && cp CRC.WUZ "$long/Łódź.WUZ"
)
long=long/$(printf 'a%.0s' {1..100})/$(printf 'b%.0s' {1..100})/$(printf 'c%.0s' {1..100})

# run_case NAME WIN_SLASHES ARGS...: runs both programs in copies of the input folder.
# WIN_SLASHES 1: the Windows run gets every '/' of the arguments as '\', and its output is
# compared after turning '\' back into '/' (the programs echo the pattern as given, show a
# backslash as '\\', and a folder given alone gets the system's '\' before its names).
run_case() {
  local name=$1 slashes=$2
  shift 2
  local d=$work/$name
  rm -rf "$d"; mkdir -p "$d"
  cp -a "$in" "$d/lin"; cp -a "$in" "$d/win"
  local wargs=("$@")
  if [ "$slashes" = 1 ]; then wargs=("${@//\//\\}"); fi
  local lrc=0 wrc=0
  (cd "$d/lin" && "$lin/$prog" "$@" >"$d/lin.out" 2>/dev/null) || lrc=$?
  (cd "$d/win" && timeout 120 wine "$win/$prog.exe" "${wargs[@]}" >"$d/win.out" 2>"$d/win.err") || wrc=$?
  if [ "$slashes" = 1 ]; then
    sed 's/\\\\/\\/g' "$d/win.out" | tr '\\' '/' >"$d/win.cmp"
    # The message files name the files and arguments as given, with '\' as well.
    local f
    while IFS= read -r f; do sed -i 's/\\\\/\\/g; s#\\#/#g' "$f"; done < <(find "$d/win" -name '*.TXT' -type f)
  else
    cp "$d/win.out" "$d/win.cmp"
  fi
  local bad=""
  [ "$lrc" = "$wrc" ] || bad+=" exit status $wrc, Linux $lrc;"
  cmp -s "$d/lin.out" "$d/win.cmp" || bad+=" stdout differs;"
  local tree
  tree=$(diff -rq "$d/lin" "$d/win" 2>&1) || bad+=" files differ: ${tree//$'\n'/ | };"
  if [ -z "$bad" ]; then
    echo "ok   $name (exit $lrc)"
  else
    echo "FAIL $name ($*):$bad"
    diff <(od -c "$d/lin.out") <(od -c "$d/win.cmp") | head -20
    head -5 "$d/win.err"
    failures=$((failures + 1))
  fi
}

if [ "$table" = vali ]; then
  run_case usage            0
  run_case help             0 --help
  run_case version          0 --version
  run_case foreign_last_arg 0 '*.KVT' NOTES.TXT
  run_case all_binary       0 '*.KVT'
  run_case everything       0 '*.*'
  run_case ring_pattern     0 'RING?.KVT'
  run_case igc_files        0 '*.igc'
  run_case tampered         0 'CHANGED.*'
  run_case lf_line_ends     0 LF.IGC
  run_case crc_lower_case   0 crc.wuz
  run_case no_match         0 'NONE*.KVT'
  run_case not_a_flight     0 NOTES.TXT
  run_case builtin_dbg      0 BUILTIN.KVT
  run_case dump_is_checked  0 dbg
  run_case unsigned         0 UNSIGNED.KVT
  run_case message_file     0 '*.KVT' REPORT.TXT
  run_case expanded_args    0 CRC.WUZ RING0.KVT CHANGED.IGC
  run_case flight_last      0 RING0.KVT RING1.IGC
  run_case sub_folder       0 'sub/*.*'
  run_case backslash_folder 1 'sub/*.KVT'
  run_case backslash_msg    1 'sub/*.wuz' sub/MSG.TXT
  run_case why              0 --why '*.*'
  run_case own_outputs      0 '*.*' REPORT.TXT
  run_case json             0 --json '*.*'
  run_case json_message     0 --json --require-rsa '*.KVT' REPORT.JSONL
  run_case folder_pattern   1 sub
  run_case folder_slash     1 sub/
  run_case end_of_switches  0 --why -- '*.IGC' REPORT.TXT
  run_case no_dump          0 --no-dump '*.KVT'
  run_case names_all        0 'names/*'
  run_case name_alone       0 names/Иван.KVT
  run_case name_patterns    0 'names/Ł*.igc' 'names/*記録.KVT' 'names/*ü*' 'names/J?rg*'
  run_case name_folder      1 'names/Полёты/*.*'
  run_case name_message     0 'names/*.KVT' names/Отчёт.txt
  run_case names_why        0 --why 'names/*.*'
  run_case names_json       0 --json 'names/*' names/Отчёт.jsonl
  run_case long_path        0 "$long/*.*"
  run_case long_path_back   1 "$long/LONG.KVT" "$long/REPORT.TXT"
  run_case name_folder_only 1 names/Полёты
else
  run_case usage            0
  run_case help             0 --help
  run_case version          0 --version
  run_case foreign_last_arg 0 '*.WUZ' NOTES.TXT
  run_case all_binary       0 '*.KVT'
  run_case crc_message_file 0 '*.WUZ' LOG.TXT
  run_case igc_not_input    0 '*.IGC'
  run_case no_match         0 NOPE.KVT
  run_case sub_folder       0 'sub/*.*'
  run_case backslash_folder 1 'sub/*.kvt'
  run_case expanded_args    0 RING0.KVT RING2.KVT CRC.WUZ
  run_case tampered         0 CHANGED.KVT UNSIGNED.KVT
  run_case names_convert    0 'names/*.KVT'
  run_case name_folder      0 'names/Полёты/*.WUZ' names/Полёты/Журнал.txt
  run_case long_path        0 "$long/*.*"
  run_case folder_pattern   1 sub
  run_case folder_message   1 sub sub/LOG.TXT
fi

# On the console (Wine's, in tmux) the names show as the same characters as on Linux.
if command -v tmux >/dev/null; then
  sock="kvt-wincompare-$$"
  mkdir -p "$work/console" && cp -a "$in/names" "$work/console/"
  tmux -L "$sock" -f /dev/null new-session -d -x 120 -y 30 -s c \
    "cd '$work/console' && LANG=C.UTF-8 LC_ALL=C.UTF-8 wine '$win/$prog.exe' 'names/*.KVT'; echo EXIT=\$?; sleep 60"
  pane=""
  for _ in $(seq 600); do
    pane=$(tmux -L "$sock" capture-pane -p -t c)
    grep -q 'EXIT=' <<<"$pane" && break
    sleep 0.1
  done
  tmux -L "$sock" kill-server 2>/dev/null
  if grep -q 'Иван' <<<"$pane" && grep -q '飛行記録' <<<"$pane"; then
    echo "ok   console_names"
  else
    echo "FAIL console_names:"; echo "$pane"
    failures=$((failures + 1))
  fi
fi

# "/?", the usual request for help on Windows, prints what --help prints (on Linux "/?" is
# a name).
"$lin/$prog" --help >"$work/help.lin"
wrc=0
(cd "$in" && timeout 120 wine "$win/$prog.exe" '/?' >"$work/help.win" 2>/dev/null) || wrc=$?
if [ "$wrc" = 0 ] && cmp -s "$work/help.lin" "$work/help.win"; then
  echo "ok   help_slash_question"
else
  echo "FAIL help_slash_question: exit status $wrc"
  diff <(od -c "$work/help.lin") <(od -c "$work/help.win") | head -10
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || { echo "$failures case(s) differ"; exit 1; }
