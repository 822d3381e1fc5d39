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

banner=$'CONV-KVT  binary flight file to IGC converter, version 1.0.0\r\n          for KVT, PMW and WUZ flight recorder files\r\n'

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
check "usage lines" "$banner"$'\r\nUsage:    CONV-WUZ <filename> <textfile>\r\nExamples: CONV-WUZ 19950715.WUZ\r\n          CONV-WUZ 19950715.WUZ MESSAGE.TXT\r\n' "$out"
check "usage exit status" 0 "$rc"

# One file: the messages of a single conversion and the golden IGC text.
cp "$fixtures/19950715.WUZ" "$work/a/"
run "$work/a" 19950715.WUZ
check "one file messages" "$banner"$'\r\nConverting to IGC format 19950715.WUZ:\r\n\r\nInput file: 19950715.WUZ\r\ngenerating .... 19950715.IGC\r\n' "$out"
check "one file exit status" 0 "$rc"
cmp -s "$work/a/19950715.IGC" "$fixtures/19950715.IGC"; check "golden IGC" 0 $?

# A pattern matches in name order, without regard to case; the IGC goes beside each file.
mkdir -p "$work/a/sub dir"
cp "$work/a/SAMPLE002.KVT" "$work/a/sub dir/b.kvt"
cp "$work/a/SAMPLE001.KVT" "$work/a/sub dir/A.KVT"
cp "$work/a/SAMPLE001.KVT" "$work/a/sub dir/.hidden.KVT"
mkdir "$work/a/sub dir/DIR.KVT"
run "$work/a" "sub dir/*.KVT"
check "pattern with folder" "$banner"$'\r\nConverting to IGC format sub dir/*.KVT:\r\n\r\nInput file: A.KVT\r\ngenerating .... A.IGC\r\n\r\nInput file: b.kvt\r\ngenerating .... b.IGC\r\n' "$out"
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

# The message text file: messages go there, the banner stays on stdout; an existing
# text file is replaced.
echo "old text" > LOG.TXT
run "$work/a" "SAMPLE00?.KVT" LOG.TXT
check "text file: stdout has the banner only" "$banner" "$out"
content LOG.TXT
check "text file: messages" $'\r\nConverting to IGC format SAMPLE00?.KVT:\r\n\r\nInput file: SAMPLE001.KVT\r\ngenerating .... SAMPLE001.IGC\r\n\r\nInput file: SAMPLE002.KVT\r\ngenerating .... SAMPLE002.IGC\r\n\r\nInput file: SAMPLE003.KVT\r\ngenerating .... SAMPLE003.IGC\r\n' "$text"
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

# A full disk: the conversion is reported as failed and no partial IGC file is left.
mkdir "$work/c" && cp SAMPLE001.KVT "$work/c/F.KVT" && ln -s /dev/full "$work/c/F.IGC"
run "$work/c" F.KVT
check "full device reported" " Can't write F.IGC" "$(printf '%s' "$out" | tr -d '\r' | grep "Can't")"
check "full device: exit status" 1 "$rc"
rm "$work/c/F.IGC"
out=$(cd "$work/c" && trap '' XFSZ && ulimit -f 4 && "$conv" F.KVT; echo "rc=$?")
check "file size limit reported" " Can't write F.IGC" "$(printf '%s' "$out" | tr -d '\r' | grep "Can't")"
check "partial IGC removed" "F.KVT" "$(cd "$work/c" && echo *)"

# A pattern that finds IGC files never converts one onto itself.
mkdir "$work/d" && cp SAMPLE001.IGC "$work/d/OLD.IGC"
run "$work/d" "*"
check "own input skipped" " Skipped: OLD.IGC would overwrite its own input" "$(printf '%s' "$out" | tr -d '\r' | grep Skipped)"
cmp -s "$work/d/OLD.IGC" SAMPLE001.IGC; check "own input kept" 0 $?

# Files nobody here wrote: other makers' IGC files given as binary flight files. Each one is
# read to its end and gets an IGC file, and the run reports every one of them.
corpus="$fixtures/../../../../shared/corpus/igc"
if [ -d "$corpus" ]; then
  mkdir "$work/e"
  n=0
  for f in "$corpus"/*.igc; do n=$((n + 1)); cp "$f" "$work/e/$(printf 'F%03d' $n).KVT"; done
  run "$work/e" "*.KVT"
  check "outside files: exit status" 0 "$rc"
  check "outside files: all converted" "$n" "$(printf '%s' "$out" | grep -c 'generating')"
  check "outside files: IGC files" "$n" "$(ls "$work/e" | grep -c '\.IGC$')"
fi

[ "$failures" -eq 0 ] && echo "all CONV-KVT checks passed" || echo "$failures CONV-KVT checks failed"
[ "$failures" -eq 0 ]
