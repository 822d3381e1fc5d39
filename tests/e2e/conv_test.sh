#!/usr/bin/env bash
# End-to-end tests of CONV-KVT on a temporary folder: messages byte for byte, output names
# and folders, patterns, the message text file, shell-expanded arguments, write failures.
# Usage: conv_test.sh <bin dir> <fixture dir>
set -uo pipefail
bin=$(cd "$1" && pwd)
fixtures=$(cd "$2" && pwd)
conv="$bin/CONV-KVT"
gen="$bin/kvt-flightgen"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

version=${KVT_VERSION:?KVT_VERSION: the version the programs report (ctest sets it)}
banner=$'CONV-KVT  binary flight file to IGC converter, version '"$version"$'\r\n          for KVT, PMW and WUZ flight recorder files\r\n'
# The time of every run, for the "Run:" line of the message files.
export KVT_TEST_RUN_AT=1799064000

# check NAME EXPECTED ACTUAL
check() {
  if [ "$2" == "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1"
    echo "  expected: $(printf '%s' "$2" | od -c | head -20)"
    echo "  actual:   $(printf '%s' "$3" | od -c | head -20)"
    failures=$((failures + 1))
  fi
}

# content FILE: the file's bytes, trailing line ends included, into $text.
content() { text=$(cat "$1"; echo .); text=${text%.}; }

# run DIR ARGS...: runs CONV-KVT in DIR; stdout into $out (CR kept), exit status into $rc.
run() {
  local dir=$1; shift
  out=$(cd "$dir" && "$conv" "$@"; echo "rc=$?")
  rc=${out##*rc=}
  out=${out%rc=*}
}

mkdir "$work/a" && cd "$work/a"
"$gen" -n 3 -t 300 "$work/a" >/dev/null

# No argument: banner and the three usage lines.
run "$work/a"
check "usage lines" "$banner"$'\r\nUsage:    CONV-KVT <filename> <textfile>\r\nExamples: CONV-KVT 19950715.WUZ\r\n          CONV-KVT 19950715.WUZ MESSAGE.TXT\r\n' "$out"
check "usage exit status" 0 "$rc"

# One file: the messages of a single conversion and the golden IGC text.
cp "$fixtures/19950715.WUZ" "$work/a/"
run "$work/a" 19950715.WUZ
check "one file messages" "$banner"$'\r\nConverting to IGC format 19950715.WUZ:\r\n\r\nInput file: 19950715.WUZ\r\ngenerating .... 19950715.IGC\r\n' "$out"
check "one file exit status" 0 "$rc"
# "--" ends the switches: a switch after it is a name, and one name is no message file.
run "$work/a" -- --summary
check "-- then a switch: a name" "$banner"$'\r\nConverting to IGC format --summary: File NOT found!\r\n' "$out"
run "$work/a" --summary -- 19950715.WUZ
check "switch, --, a name" 1 "$(printf '%s' "$out" | grep -c '^ Summary: ')"
run "$work/a" -- NEW.TXT
check "-- and one name: not created" 1 "$([ -e NEW.TXT ]; echo $?)"
cmp -s "$work/a/19950715.IGC" "$fixtures/19950715.IGC"; check "golden IGC" 0 $?

# A pattern matches in name order, without regard to case; the IGC goes beside each file.
mkdir -p "$work/a/sub dir"
cp "$work/a/SAMPLE002.KVT" "$work/a/sub dir/b.kvt"
cp "$work/a/SAMPLE001.KVT" "$work/a/sub dir/A.KVT"
cp "$work/a/SAMPLE001.KVT" "$work/a/sub dir/.hidden.KVT"
mkdir "$work/a/sub dir/DIR.KVT"
run "$work/a" "sub dir/*.KVT"
check "pattern with folder" "$banner"$'\r\nConverting to IGC format sub dir/*.KVT:\r\n\r\nInput file: sub dir/A.KVT\r\ngenerating .... sub dir/A.IGC\r\n\r\nInput file: sub dir/b.kvt\r\ngenerating .... sub dir/b.IGC\r\n' "$out"
# A folder stands for every file in it (not its folders, not its hidden files).
rm "$work/a/sub dir/"*.IGC
run "$work/a" "sub dir"
check "folder as pattern" "$banner"$'\r\nConverting to IGC format sub dir:\r\n\r\nInput file: sub dir/A.KVT\r\ngenerating .... sub dir/A.IGC\r\n\r\nInput file: sub dir/b.kvt\r\ngenerating .... sub dir/b.IGC\r\n' "$out"
check "IGC files in the pattern's folder" "A.IGC A.KVT DIR.KVT b.IGC b.kvt" "$(cd "$work/a/sub dir" && echo *)"
"$conv" "$work/a/SAMPLE001.KVT" >/dev/null
cmp -s "$work/a/SAMPLE001.IGC" "$work/a/sub dir/A.IGC"; check "same flight, same IGC" 0 $?

# Names: no extension, two dots; an existing IGC file is replaced.
cp SAMPLE001.KVT FLIGHT
cp SAMPLE002.KVT TWO.DOTS.KVT
echo "old" > TWO.IGC
run "$work/a" FLIGHT
check "name without extension" "generating .... FLIGHT.IGC" "$(printf '%s' "$out" | tr -d '\r' | grep generating)"
run "$work/a" "TWO.DOTS.KVT"
check "name cut at the first dot" "generating .... TWO.IGC" "$(printf '%s' "$out" | tr -d '\r' | grep generating)"
cmp -s TWO.IGC SAMPLE002.IGC 2>/dev/null || "$conv" SAMPLE002.KVT >/dev/null
cmp -s TWO.IGC SAMPLE002.IGC; check "existing IGC overwritten" 0 $?

# Nothing matches.
run "$work/a" "*.PMW"
check "not found" "$banner"$'\r\nConverting to IGC format *.PMW: File NOT found!\r\n' "$out"

# The message text file: messages go there, the banner stays on stdout; an earlier message
# file is replaced (twice the same run, the same file).
messages=$'\r\nConverting to IGC format SAMPLE00?.KVT:\r\n\r\nInput file: SAMPLE001.KVT\r\ngenerating .... SAMPLE001.IGC\r\n\r\nInput file: SAMPLE002.KVT\r\ngenerating .... SAMPLE002.IGC\r\n\r\nInput file: SAMPLE003.KVT\r\ngenerating .... SAMPLE003.IGC\r\n'
for pass in new earlier; do
  run "$work/a" "SAMPLE00?.KVT" LOG.TXT
  check "text file ($pass): stdout has the banner only" "$banner" "$out"
  content LOG.TXT
  check "text file ($pass): messages" "$banner"$'Run: 2027-01-04 12:00:00 UTC, SAMPLE00?.KVT LOG.TXT\r\n'"$messages" "$text"
done
run "$work/a" SAMPLE001.KVT "no such dir/LOG.TXT"
check "text file cannot be created" "$banner"$'\r\nCan\'t open text file no such dir/LOG.TXT! Using stdout as output.\r\n\r\nConverting to IGC format SAMPLE001.KVT:\r\n\r\nInput file: SAMPLE001.KVT\r\ngenerating .... SAMPLE001.IGC\r\n' "$out"

# Shell-expanded arguments: every flight file is a pattern; a last argument that is no
# flight file is the text file. A flight file is never truncated as the text file.
cp SAMPLE003.KVT keep.kvt
run "$work/a" SAMPLE001.KVT keep.kvt
check "expanded: two flight files" 2 "$(printf '%s' "$out" | grep -c 'Input file')"
cmp -s keep.kvt SAMPLE003.KVT; check "expanded: last flight file kept" 0 $?
cp SAMPLE001.IGC keep.igc
run "$work/a" SAMPLE001.KVT keep.igc
cmp -s keep.igc SAMPLE001.IGC; check "expanded: last IGC file kept" 0 $?
run "$work/a" SAMPLE001.KVT SAMPLE002.KVT MSG.TXT
check "expanded: text file after patterns" "$banner" "$out"
check "expanded: both converted" 2 "$(grep -c 'Input file' MSG.TXT)"

# An IGC file that cannot be created.
mkdir "$work/b" && cp SAMPLE001.KVT "$work/b/X.KVT" && mkdir "$work/b/X.IGC"
run "$work/b" X.KVT
check "IGC cannot be created" " Can't open X.IGC" "$(printf '%s' "$out" | tr -d '\r' | grep "Can't")"
check "IGC cannot be created: exit status" 1 "$rc"

# A symbolic link at the IGC destination is replaced by the IGC file, never written through.
mkdir "$work/c" && cp SAMPLE001.KVT "$work/c/F.KVT" && echo victim >"$work/c/victim"
ln -s victim "$work/c/F.IGC"
run "$work/c" F.KVT
check "link at the destination: exit status" 0 "$rc"
check "link at the destination: its target kept" victim "$(cat "$work/c/victim")"
[ -f "$work/c/F.IGC" ] && [ ! -L "$work/c/F.IGC" ]; check "link replaced by the IGC file" 0 $?
cmp -s "$work/c/F.IGC" SAMPLE001.IGC; check "link replaced: the IGC text" 0 $?
# A write that fails half-way (the file size limit, as on a full disk): reported, the
# earlier IGC file stays as it was and no partial file is left.
out=$(cd "$work/c" && trap '' XFSZ && ulimit -f 4 && "$conv" F.KVT; echo "rc=$?")
check "file size limit reported" " Can't write F.IGC" "$(printf '%s' "$out" | tr -d '\r' | grep "Can't")"
check "file size limit: exit status" 1 "${out##*rc=}"
check "failed write: no partial file" "F.IGC F.KVT victim" "$(cd "$work/c" && echo *)"
cmp -s "$work/c/F.IGC" SAMPLE001.IGC; check "failed write: earlier IGC file kept" 0 $?

# Two matches whose IGC names are one file: the second writes nothing over the first, says
# so and fails, whether one pattern found both or two patterns spelled the folder apart.
mkdir "$work/h" && cp SAMPLE001.KVT "$work/h/A.1.KVT" && cp SAMPLE002.KVT "$work/h/A.2.KVT"
for args in "*.KVT" "A.1.KVT ./A.2.KVT"; do
  igc=A.IGC
  [ "$args" = "*.KVT" ] || igc=./A.IGC   # the IGC name with the folder of its pattern
  rm -f "$work/h/A.IGC"
  set -f   # the pattern goes to the program as it is
  # shellcheck disable=SC2086
  run "$work/h" $args
  set +f
  check "one IGC name ($args): exit status" 1 "$rc"
  check "one IGC name ($args): the line" " Not written: $igc was written from A.1.KVT in this run" "$(printf '%s' "$out" | tr -d '\r' | grep 'Not written')"
  cmp -s "$work/h/A.IGC" SAMPLE001.IGC; check "one IGC name ($args): the first conversion kept" 0 $?
done
# Run again, the IGC file of the last run is replaced as always (a new run).
run "$work/h" A.2.KVT
check "a new run replaces it" 0 "$rc"
cmp -s "$work/h/A.IGC" SAMPLE002.IGC; check "a new run replaces it: the IGC text" 0 $?

# A name as long as the file system allows converts: the temporary name does not add to it.
long=$(printf 'L%.0s' $(seq 251))
mkdir "$work/i" && cp SAMPLE001.KVT "$work/i/$long.KVT"
run "$work/i" "L*.KVT"
check "longest name: exit status" 0 "$rc"
cmp -s "$work/i/$long.IGC" SAMPLE001.IGC; check "longest name: the IGC file" 0 $?
check "longest name: no other file" 2 "$(ls -A "$work/i" | wc -l)"

# A binary flight file whose IGC name is itself is never converted onto itself.
mkdir "$work/d" && cp SAMPLE001.KVT "$work/d/OLD.IGC"
run "$work/d" "*"
check "own input skipped" " Skipped: OLD.IGC would overwrite its own input" "$(printf '%s' "$out" | tr -d '\r' | grep Skipped)"
check "own input skipped: exit status" 1 "$rc"
cmp -s "$work/d/OLD.IGC" SAMPLE001.KVT; check "own input kept" 0 $?

# Nothing matches: the line says so, and so does the status.
run "$work/a" "*.PMW"
check "not found: exit status" 1 "$rc"

# Only binary flight files are converted, recognised by content: random bytes and a text
# file named as flights get a line each, no IGC file, and a failing status; the flight
# beside them is still converted.
mkdir "$work/f" && cd "$work/f" || exit 1
head -c 20000 /dev/urandom >JUNK.KVT
printf 'just notes\r\n' >NOTES.KVT
cp "$work/a/SAMPLE001.KVT" GOOD.KVT
run "$work/f" "*.KVT"
check "junk: exit status" 1 "$rc"
check "junk: named" " Not a binary flight file, not converted: JUNK.KVT" "$(printf '%s' "$out" | tr -d '\r' | grep JUNK.KVT | tail -1)"
check "notes: named" " Not a binary flight file, not converted: NOTES.KVT" "$(printf '%s' "$out" | tr -d '\r' | grep NOTES.KVT | tail -1)"
check "junk: only the flight converted" "GOOD.IGC GOOD.KVT JUNK.KVT NOTES.KVT" "$(echo *)"

# A flight file cut inside a record converts as far as it goes, with a warning and a
# failing status; its IGC file is the start of the whole file's, every line ended. (A flight
# without unknown records: the cut file's last bytes are taken for its decrypt table.)
mkdir "$work/g" && "$gen" -n 1 -t 300 -y rsa "$work/g" >/dev/null && cp "$work/g/SAMPLE001.KVT" WHOLE.KVT
"$conv" WHOLE.KVT >/dev/null
size=$(stat -c %s WHOLE.KVT)
head -c $((size / 2 + 3)) WHOLE.KVT >CUT.KVT
run "$work/f" CUT.KVT
check "cut: exit status" 1 "$rc"
check "cut: warning" " Warning: CUT.KVT is cut short, converted as far as it goes" "$(printf '%s' "$out" | tr -d '\r' | grep Warning)"
lines=$(grep -c $'\r$' CUT.IGC)
check "cut: every line ended" "$(wc -l <CUT.IGC)" "$lines"
check "cut: a prefix of the whole conversion" "" "$(head -n "$lines" WHOLE.IGC | cmp - CUT.IGC 2>&1)"
rm CUT.* WHOLE.*

# Arguments never destroy a file. Each row: what, the arguments, the file that must stay
# byte for byte as it was ("-": none), and a text stdout must show.
cp GOOD.IGC FOREIGN.IGC
sed -i '1s/^A.../AXXX/' FOREIGN.IGC        # another maker's IGC file: not recognised
printf 'my notes\r\n' >zz-notes.txt
mkdir signed && cp GOOD.KVT signed/S.KVT
"$conv" GOOD.KVT REPORT.TXT >/dev/null     # an earlier report of this program
while IFS='|' read -r what args kept shows; do
  [ "$kept" = - ] || cp "$kept" "$work/before"
  set -f   # the arguments as a shell passes them after its expansion: patterns stay
  # shellcheck disable=SC2086
  run "$work/f" $args
  set +f
  [ "$kept" = - ] || { cmp -s "$work/before" "$kept"; check "$what: $kept kept" 0 $?; }
  case "$out" in *"$shows"*) check "$what: output" ok ok ;; *) check "$what: output" "$shows" "$out" ;; esac
done <<'ROWS'
notes file after a shell expansion|GOOD.KVT zz-notes.txt|zz-notes.txt|Can't open text file zz-notes.txt! Using stdout as output.
foreign IGC file as last match|GOOD.KVT FOREIGN.IGC|FOREIGN.IGC|Not a binary flight file, not converted: FOREIGN.IGC
a second pattern is no message file|GOOD.KVT signed/*.KVT|-|Converting to IGC format signed/*.KVT:
flight file as last argument|GOOD.KVT signed/S.KVT|signed/S.KVT|Input file: signed/S.KVT
ROWS
[ ! -e 'signed/*.KVT' ]; check "no file named after a pattern" 0 $?
run "$work/f" GOOD.KVT REPORT.TXT
check "earlier report replaced" "$banner" "$out"
check "earlier report: new messages" 1 "$(grep -c 'Input file: GOOD.KVT' REPORT.TXT)"

# A file name cannot end a line or send a terminal sequence: it is shown escaped.
hostile=$'X.KVT: converted OK.\r\n\033[8m'
cp GOOD.KVT "$hostile"
run "$work/f" "X.KVT*"
check "hostile name escaped" 'Input file: X.KVT: converted OK.\r\n\x1B[8m' "$(printf '%s' "$out" | tr -d '\r' | grep 'Input file')"
check "hostile name: no escape byte" 0 "$(printf '%s' "$out" | tr -cd '\033' | wc -c)"
rm -- "$hostile"*

# A flight across midnight (23:30 to 00:30): times of day go on at 00:00:00, and the file
# verifies with every line-end style.
mkdir "$work/m" && cd "$work/m" || exit 1
"$gen" -n 1 -t 3600 -b 84600 -y rsa . >/dev/null
"$bin/kvt-keys" sign -b SAMPLE001.KVT NIGHT.KVT
run "$work/m" NIGHT.KVT
check "midnight: exit status" 0 "$rc"
check "midnight: no hour past 23" 0 "$(grep -c '^[BK]2[4-9]\|^LKVTORIGIN2[4-9]' NIGHT.IGC)"
check "midnight: 23:59:59, the event at midnight, 00:00:00" "B235959 E000000PEV B000000" \
  "$(grep -A2 '^B235959' NIGHT.IGC | cut -c1-10 | tr -d '\r' | sed 's/^B\(......\).*/B\1/' | tr '\n' ' ' | sed 's/ $//')"
tr -d '\r' <NIGHT.IGC >NIGHTLF.IGC
tr -d '\n' <NIGHT.IGC >NIGHTCR.IGC
for f in NIGHT.IGC NIGHTLF.IGC NIGHTCR.IGC; do
  "$bin/VALI-KVT" "$f" >vali.txt
  check "midnight: $f verifies" 65 $?
done
cd "$work/f" || exit 1

# --help and --version as whole arguments: stdout, status 0, nothing converted.
before=$(ls -l)
for a in --help --version; do
  run "$work/f" GOOD.KVT "$a"
  check "$a: exit status" 0 "$rc"
done
check "--help: usage and exit codes" 2 "$("$conv" --help | grep -c 'Usage:    CONV-KVT\|Exit status: 0 every match converted')"
check "--version" "CONV-KVT $version" "$("$conv" --version | tr -d '\r')"
check "--help and --version touch nothing" "$before" "$(ls -l)"

# --summary (anywhere on the line): after each converted file's messages a line with its
# figures and one with its score, a file cut short included; no line for a file that was not converted.
mkdir "$work/s" && cd "$work/s"
"$gen" -n 2 -t 1800 "$work/s" >/dev/null
# Cut short, without its decrypt table: a flight without unknown records still reads.
mkdir crc && "$gen" -n 1 -t 1800 -y crc "$work/s/crc" >/dev/null
head -c 20000 crc/SAMPLE001.KVT >CUT.KVT
echo "no flight" >NOTE.KVT
run "$work/s" '*.KVT' --summary
summary=' Summary: take-off 10:00:[0-9][0-9], landing 10:[0-5][0-9]:[0-9][0-9], duration 0:[0-5][0-9]:[0-9][0-9], max altitude [0-9]+ m \(GNSS [0-9]+ m\), gain [0-9]+ m, track [0-9]+\.[0-9] km, farthest [0-9]+\.[0-9] km'
score=' Score: (Free Flight|Free Triangle|FAI Triangle|Closed Free Triangle|Closed FAI Triangle) [0-9]+\.[0-9]{2} km, [0-9]+\.[0-9]{2} points \(XContest\)'
got=$(printf '%s' "$out" | tr -d '\r' | grep -v '^ *$' | sed -n '/^Converting/,$p' | sed -E "s/^$summary\$/SUMMARY/; s/^$score\$/SCORE/")
check "--summary: a line after each converted file" "Converting to IGC format *.KVT:
Input file: CUT.KVT
generating .... CUT.IGC
 Warning: CUT.KVT is cut short, converted as far as it goes
SUMMARY
SCORE
Input file: NOTE.KVT
 Not a binary flight file, not converted: NOTE.KVT
Input file: SAMPLE001.KVT
generating .... SAMPLE001.IGC
SUMMARY
SCORE
Input file: SAMPLE002.KVT
generating .... SAMPLE002.IGC
SUMMARY
SCORE" "$got"
check "--summary: exit status" 1 "$rc"
run "$work/s" --summary SAMPLE001.KVT LOG.TXT
check "--summary into the message file" 1 "$(tr -d '\r' <LOG.TXT | grep -cE "^$summary\$")"
check "--summary, the score into the message file" 1 "$(tr -d '\r' <LOG.TXT | grep -cE "^$score\$")"
check "--summary, the IGC file as without it" "$(cd "$work/s" && "$conv" SAMPLE001.KVT >/dev/null; md5sum <SAMPLE001.IGC)" "$(md5sum <SAMPLE001.IGC)"
run "$work/s" --summary
check "--summary alone: the usage lines" 1 "$(printf '%s' "$out" | grep -c 'Usage:')"
cd "$work" || exit 1

# A match the user may not read, between two others: named with " Can't open", not
# converted, a failure; the others are converted. Root reads every file, so as root the run
# is made as user nobody (skipped without setpriv).
mkdir "$work/u" && "$gen" -n 2 -t 300 "$work/u" >/dev/null && mv "$work/u/SAMPLE002.KVT" "$work/u/C.KVT"
cp "$work/u/SAMPLE001.KVT" "$work/u/B.KVT" && mv "$work/u/SAMPLE001.KVT" "$work/u/A.KVT"
chmod 000 "$work/u/B.KVT"
reader=()
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null && reader=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  chmod 755 "$work" && chmod 777 "$work/u"
fi
if [ "$(id -u)" != 0 ] || [ ${#reader[@]} -gt 0 ]; then
  out=$(cd "$work/u" && "${reader[@]}" "$conv" '*.KVT'; echo "rc=$?")
  rc=${out##*rc=}
  out=${out%rc=*}
  check "unreadable match: named" "$banner"$'\r\nConverting to IGC format *.KVT:\r\n\r\nInput file: A.KVT\r\ngenerating .... A.IGC\r\n\r\nInput file: B.KVT\r\n Can\'t open B.KVT\r\n\r\nInput file: C.KVT\r\ngenerating .... C.IGC\r\n' "$out"
  check "unreadable match: exit status" 1 "$rc"
  check "unreadable match: the others converted" "A.IGC A.KVT B.KVT C.IGC C.KVT" "$(cd "$work/u" && echo *)"
else
  echo "skip unreadable match: root without setpriv reads every file"
fi

[ "$failures" -eq 0 ] && echo "all CONV-KVT checks passed" || echo "$failures CONV-KVT checks failed"
[ "$failures" -eq 0 ]
