#!/usr/bin/env bash
# VALI-KVT end to end: sample flights written by kvt-flightgen, signed by the signing tool
# (`kvt-keys sign`, a separate program from the checker), checked by VALI-KVT. Compares the
# complete output byte for byte and the exit status.
# Usage: vali_e2e.sh BIN_DIR CASE
set -euo pipefail
bin=$(cd "$1" && pwd)
case_name=$2
work=$(mktemp -d)
out_file=$(mktemp)  # outside the folder the patterns search
trap 'rm -rf "$work" "$out_file"' EXIT
cd "$work"

version=${KVT_VERSION:?KVT_VERSION: the version the programs report (ctest sets it)}
banner=$'VALI-KVT  integrity check of KVT flight logs, version '"$version"$'\r\nUses the published TEST keys: anyone can sign with them, NOT for official validation.\r\n'
fail() { echo "FAIL: $*" >&2; exit 1; }
# The time of every run, for the "Run:" line of the message files and JSON's run_at.
export KVT_TEST_RUN_AT=1799064000
run_at='Run: 2027-01-04 12:00:00 UTC, '

# flip FILE OFFSET: changes the lowest bit of one byte.
flip() {
  local v
  v=$(od -An -tu1 -j "$2" -N 1 "$1")
  printf "\\$(printf %o $((v ^ 1)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# expect STATUS EXPECTED_STDOUT -- ARGS...: runs VALI-KVT (under the command of the array
# runner, when set) and compares.
expect() {
  local status=$1 want=$2
  shift 3
  local got rc=0
  ${runner[@]+"${runner[@]}"} "$bin/VALI-KVT" "$@" >"$out_file" || rc=$?
  got=$(cat "$out_file"; printf x)
  got=${got%x}
  [[ $rc -eq $status ]] || fail "$case_name: exit status $rc, expected $status (args: $*)"
  if [[ "$got" != "$want" ]]; then
    printf '%s' "$want" >want.txt
    printf '%s' "$got" >got.txt
    diff -a want.txt got.txt >&2 || true
    fail "$case_name: output differs (args: $*)"
  fi
}

mkdir gen
"$bin/kvt-flightgen" -n 1 -t 900 -y rsa -s 3 gen >/dev/null
"$bin/kvt-flightgen" -n 1 -t 900 -y crc -s 4 -e WUZ gen >/dev/null
"$bin/kvt-keys" sign -b gen/SAMPLE001.KVT BUILTIN.KVT
"$bin/kvt-keys" sign -r 0021 gen/SAMPLE001.KVT RING0.KVT
"$bin/kvt-keys" sign -r 1100 gen/SAMPLE001.KVT RING1.KVT
"$bin/kvt-keys" sign -r 214C gen/SAMPLE001.KVT RING2.KVT
"$bin/kvt-keys" sign -c gen/SAMPLE001.WUZ CRC.WUZ

case $case_name in
  good)
    expect 66 "$banner"$'\r\nVerifying file BUILTIN.KVT: len: 144bits, type: RSA, integrity OK.\r\n' -- BUILTIN.KVT
    expect 66 "$banner"$'\r\nVerifying file CRC.WUZ: type: CRC, integrity OK.\r\n' -- 'crc.*'
    expect 66 "$banner"$'\r\nVerifying file RING0.KVT: len: 192bits, type: RSA, integrity OK.\r\nVerifying file RING1.KVT: len: 320bits, type: RSA, integrity OK.\r\nVerifying file RING2.KVT: len: 480bits, type: RSA, integrity OK.\r\n\r\n3 files: 3 OK (RSA 3)\r\n' -- 'RING?.KVT'
    # "dbg" holds the digested stream: its MD5 is what the last signature carried.
    [[ -f dbg ]] || fail "no dbg file"
    ;;
  bad)
    # A changed byte in the last fix, a signature of a ring key that does not exist.
    size=$(stat -c %s BUILTIN.KVT)
    cp BUILTIN.KVT CHANGED.KVT
    off=$((size - 256 - 10 - 67 - 3))
    flip CHANGED.KVT $off
    cp RING1.KVT NOKEY.KVT
    off=$((size - 256 - 10 - 67 + 3))
    printf '\x31\x00' | dd of=NOKEY.KVT bs=1 seek=$off conv=notrunc status=none
    cp RING1.KVT TYPE13.KVT
    printf '\x0d' | dd of=TYPE13.KVT bs=1 seek=$((off - 1)) conv=notrunc status=none
    expect 67 "$banner"$'\r\nVerifying file CHANGED.KVT: len: 144bits, type: RSA, integrity BAD!\r\n' -- CHANGED.KVT
    expect 67 "$banner"$'\r\nVerifying file NOKEY.KVT: len: 320bits, type: RSA, integrity BAD!\r\n' -- NOKEY.KVT
    expect 67 "$banner"$'\r\nVerifying file TYPE13.KVT: Unknown signature!\r\n' -- TYPE13.KVT
    expect 67 "$banner"$'\r\nVerifying file gen/SAMPLE001.KVT: No signature in file!\r\n' -- gen/SAMPLE001.KVT
    ;;
  letters)
    printf 'just some text\r\n' >NOTES.TXT
    # A file not recognised (and no failed check) gives E: a good IGC-free mix and an unrecognised
    # file. The summary line follows the verdicts.
    expect 69 "$banner" -- BUILTIN.KVT CRC.WUZ NOTES.TXT NONE.TXT
    [[ "$(cat NONE.TXT)" == "$banner$run_at"$'BUILTIN.KVT CRC.WUZ NOTES.TXT NONE.TXT\r\n\r\nVerifying file BUILTIN.KVT: len: 144bits, type: RSA, integrity OK.\r\n\r\nVerifying file CRC.WUZ: type: CRC, integrity OK.\r\n\r\nVerifying file NOTES.TXT: Bad file specification\r\n\r\n3 files: 2 OK (RSA 1, CRC 1), 1 failed (not recognised 1)\r' ]] || fail "NONE.TXT: $(od -c NONE.TXT)"
    expect 67 "$banner"$'\r\nVerifying file CRC.WUZ: type: CRC, integrity OK.\r\n\r\nVerifying file gen/SAMPLE001.KVT: No signature in file!\r\n\r\n2 files: 1 OK (CRC 1), 1 failed (no signature 1)\r\n' -- CRC.WUZ gen/SAMPLE001.KVT
    expect 68 "$banner"$'\r\nFile *.IGC NOT found!\r\n' -- '*.IGC'
    expect 0 "$banner"$'\r\nUsage:    VALI-KVT <filename> <textfile>\r\nExamples: VALI-KVT 19950715.WUZ\r\n          VALI-KVT 63AW01A1.IGC\r\n          VALI-KVT 19950715.WUZ MESSAGE.TXT\r\n' --
    ;;
  textfile)
    # Messages go to the text file; the banner stays on standard output. A flight file given
    # last is checked, never truncated as a message file.
    expect 66 "$banner" -- BUILTIN.KVT MSG.TXT
    [[ "$(cat MSG.TXT)" == "$banner$run_at"$'BUILTIN.KVT MSG.TXT\r\n\r\nVerifying file BUILTIN.KVT: len: 144bits, type: RSA, integrity OK.\r' ]] || fail "MSG.TXT: $(od -c MSG.TXT | head)"
    before=$(md5sum <CRC.WUZ)
    expect 66 "$banner"$'\r\nVerifying file BUILTIN.KVT: len: 144bits, type: RSA, integrity OK.\r\n\r\nVerifying file CRC.WUZ: type: CRC, integrity OK.\r\n\r\n2 files: 2 OK (RSA 1, CRC 1)\r\n' -- BUILTIN.KVT CRC.WUZ
    [[ "$(md5sum <CRC.WUZ)" == "$before" ]] || fail "CRC.WUZ changed"
    expect 66 "$banner"$'\r\nCan\'t open text file no/MSG.TXT! Using stdout as output.\r\n\r\nVerifying file BUILTIN.KVT: len: 144bits, type: RSA, integrity OK.\r\n' -- BUILTIN.KVT no/MSG.TXT
    ;;
  dbg)
    # After a good check "dbg" holds the digested bytes: every byte before the signature record.
    "$bin/VALI-KVT" RING2.KVT >/dev/null || true
    size=$(stat -c %s RING2.KVT)
    head -c $((size - 256 - 10 - 67)) RING2.KVT | cmp - dbg || fail "dbg differs from the digested stream"
    # A key id without key abandons the run: dbg still holds what was digested.
    cp RING2.KVT NOKEY.KVT
    printf '\x30\x00' | dd of=NOKEY.KVT bs=1 seek=$((size - 256 - 10 - 67 + 3)) conv=notrunc status=none
    rm dbg
    "$bin/VALI-KVT" NOKEY.KVT >/dev/null || true
    head -c $((size - 256 - 10 - 67)) RING2.KVT | cmp - dbg || fail "dbg of an abandoned run incomplete"
    # --no-dump: no dump at all, an earlier one left as it was.
    rm dbg
    expect 66 "$banner"$'\r\nVerifying file RING2.KVT: len: 480bits, type: RSA, integrity OK.\r\n' -- --no-dump RING2.KVT
    [[ ! -e dbg ]] || fail "--no-dump wrote dbg"
    echo earlier >dbg
    "$bin/VALI-KVT" RING1.KVT --no-dump >/dev/null || true
    [[ "$(cat dbg)" == earlier ]] || fail "--no-dump changed dbg"
    # A symbolic link named dbg is never followed.
    rm dbg
    echo keep >victim
    ln -s victim dbg
    rc=0; "$bin/VALI-KVT" RING2.KVT >/dev/null || rc=$?
    [[ $rc -eq 66 ]] || fail "verdict changed by a dbg link ($rc)"
    [[ "$(cat victim)" == keep ]] || fail "dbg link was followed"
    ;;
  dbg_flight)
    # Every dump begins like a binary flight file. A flight log named dbg (a signed binary
    # file, an IGC file) is never written over: no check of that run dumps, and every verdict
    # stays. A dump itself holds no signature, so the next run writes it over again.
    "$bin/CONV-KVT" BUILTIN.KVT CRC.WUZ >/dev/null
    one=$'\r\nVerifying file BUILTIN.IGC: len: 144bits, type: RSA, integrity OK.\r\n'
    while IFS='|' read -r f letter verdict summary; do
      cp "$f" dbg
      expect "$letter" "$banner$one"$'\r\nVerifying file dbg: '"$verdict"$'\r\n\r\n'"$summary"$'\r\n' -- BUILTIN.IGC dbg
      cmp -s "$f" dbg || fail "dbg holding $f was written over"
      mkdir star && cp BUILTIN.IGC "$f" star/ && cp "$f" star/dbg
      (cd star && "$bin/VALI-KVT" '*' >/dev/null) || true
      cmp -s "$f" star/dbg || fail "dbg holding $f was written over by VALI-KVT '*'"
      rm -r star
    done <<'ROWS'
CRC.WUZ|66|type: CRC, integrity OK.|2 files: 2 OK (RSA 1, CRC 1)
RING2.KVT|66|len: 480bits, type: RSA, integrity OK.|2 files: 2 OK (RSA 2)
CRC.IGC|65|type: CRC, integrity OK.|2 files: 2 OK (RSA 1, CRC 1)
ROWS
    rm dbg
    size=$(stat -c %s RING2.KVT)
    for f in BUILTIN.IGC CRC.IGC RING1.KVT CRC.WUZ; do
      "$bin/VALI-KVT" "$f" >/dev/null || true
      [[ -s dbg ]] || fail "no dump of $f"
      "$bin/VALI-KVT" RING2.KVT >/dev/null || true
      head -c $((size - 256 - 10 - 67)) RING2.KVT | cmp -s - dbg || fail "the dump of $f kept the next run from dumping"
    done
    ;;
  require_rsa)
    # For servers: a CRC signature does not pass, however good; everything else is as without.
    "$bin/CONV-KVT" BUILTIN.KVT CRC.WUZ >/dev/null
    refused=$'type: CRC, not accepted: RSA signature required!\r\n'
    expect 67 "$banner"$'\r\nVerifying file CRC.WUZ: '"$refused" -- --require-rsa CRC.WUZ
    expect 67 "$banner"$'\r\nVerifying file CRC.IGC: '"$refused" -- CRC.IGC --require-rsa
    expect 65 "$banner"$'\r\nVerifying file BUILTIN.IGC: len: 144bits, type: RSA, integrity OK.\r\n' -- --require-rsa BUILTIN.IGC
    expect 66 "$banner"$'\r\nVerifying file RING0.KVT: len: 192bits, type: RSA, integrity OK.\r\n' -- RING0.KVT --require-rsa
    cp CRC.WUZ BAD.WUZ
    flip BAD.WUZ 300
    expect 67 "$banner"$'\r\nVerifying file BAD.WUZ: type: CRC, integrity BAD!\r\n' -- --require-rsa BAD.WUZ
    # Refused files are a group of their own in the summary, apart from the tampered ones.
    expect 67 "$banner"$'\r\nVerifying file BAD.WUZ: type: CRC, integrity BAD!\r\n\r\nVerifying file BUILTIN.IGC: len: 144bits, type: RSA, integrity OK.\r\n\r\nVerifying file CRC.IGC: '"$refused"$'\r\n3 files: 1 OK (RSA 1), 2 failed (BAD 1, not accepted 1)\r\n' -- --require-rsa BAD.WUZ BUILTIN.IGC CRC.IGC
    expect 0 "$banner"$'\r\nUsage:    VALI-KVT <filename> <textfile>\r\nExamples: VALI-KVT 19950715.WUZ\r\n          VALI-KVT 63AW01A1.IGC\r\n          VALI-KVT 19950715.WUZ MESSAGE.TXT\r\n' -- --require-rsa
    ;;
  large)
    # A binary flight file of 5 GiB (sparse: its padding is a hole) is read to its end: the CRC
    # signature behind the padding is found and checked, and CONV-KVT converts it as the file
    # without the padding. dbg is a folder, so that nothing is dumped.
    mkdir dbg
    "$bin/CONV-KVT" CRC.WUZ >/dev/null
    size=$(stat -c %s CRC.WUZ)
    tail_bytes=$((1 + 22 + 10 + 256))
    head -c $((size - tail_bytes)) CRC.WUZ >BIG.WUZ
    truncate -s $((size - tail_bytes + (5 << 30))) BIG.WUZ
    tail -c $tail_bytes CRC.WUZ >>BIG.WUZ
    expect 66 "$banner"$'\r\nVerifying file BIG.WUZ: type: CRC, integrity OK.\r\n' -- BIG.WUZ
    "$bin/CONV-KVT" BIG.WUZ >/dev/null || fail "CONV-KVT BIG.WUZ failed"
    cmp -s BIG.IGC CRC.IGC || fail "BIG.IGC differs from the conversion without the padding"
    # Without its signature record the file is read to its end as well.
    truncate -s $((size - tail_bytes + (5 << 30))) BIG.WUZ
    expect 67 "$banner"$'\r\nVerifying file BIG.WUZ: No signature in file!\r\n' -- BIG.WUZ
    [[ -z "$(ls dbg)" ]] || fail "something was dumped"
    ;;
  igc)
    # Round trip: write, sign, convert, validate both files.
    "$bin/kvt-keys" sign -r 1100 gen/SAMPLE001.KVT TRIP.KVT
    "$bin/kvt-keys" sign -c gen/SAMPLE001.WUZ TRIPCRC.WUZ
    "$bin/CONV-KVT" TRIP.KVT >/dev/null
    "$bin/CONV-KVT" TRIPCRC.WUZ >/dev/null
    expect 66 "$banner"$'\r\nVerifying file TRIP.KVT: len: 320bits, type: RSA, integrity OK.\r\n' -- TRIP.KVT
    expect 65 "$banner"$'\r\nVerifying file TRIP.IGC: len: 320bits, type: RSA, integrity OK.\r\nVerifying file TRIPCRC.IGC: type: CRC, integrity OK.\r\n\r\n2 files: 2 OK (RSA 1, CRC 1)\r\n' -- 'TRIP*.IGC'
    # An IGC file and then a damaged binary file: the damaged file decides.
    cp TRIP.KVT ZDAMAGED.KVT
    flip ZDAMAGED.KVT 300
    rc=0; "$bin/VALI-KVT" TRIP.IGC ZDAMAGED.KVT >/dev/null || rc=$?
    [[ $rc -eq 67 ]] || fail "IGC then damaged binary: exit $rc"
    ;;
  arguments)
    # Arguments never destroy a file: a notes file a shell expansion put last, a foreign IGC
    # file as last match and a flight file as last argument are checked, never truncated;
    # a second pattern is a pattern; an earlier report is replaced.
    printf 'my notes\r\n' >zz-notes.txt
    "$bin/CONV-KVT" CRC.WUZ >/dev/null
    sed '1s/^A.../AXXX/' CRC.IGC >FOREIGN.IGC
    mkdir signed && cp RING0.KVT signed/
    for f in zz-notes.txt FOREIGN.IGC; do
      cp "$f" before
      expect 69 "$banner"$'\r\nCan\'t open text file '"$f"$'! Using stdout as output.\r\n\r\nVerifying file BUILTIN.KVT: len: 144bits, type: RSA, integrity OK.\r\n\r\nVerifying file '"$f"$': Bad file specification\r\n\r\n2 files: 1 OK (RSA 1), 1 failed (not recognised 1)\r\n' -- BUILTIN.KVT "$f"
      cmp -s before "$f" || fail "$f changed"
    done
    expect 66 "$banner"$'\r\nVerifying file BUILTIN.KVT: len: 144bits, type: RSA, integrity OK.\r\n\r\nVerifying file signed/RING0.KVT: len: 192bits, type: RSA, integrity OK.\r\n\r\n2 files: 2 OK (RSA 2)\r\n' -- BUILTIN.KVT 'signed/*.KVT'
    [[ ! -e 'signed/*.KVT' ]] || fail "a file named after the pattern"
    cp signed/RING0.KVT before
    expect 66 "$banner"$'\r\nVerifying file BUILTIN.KVT: len: 144bits, type: RSA, integrity OK.\r\n\r\nVerifying file signed/RING0.KVT: len: 192bits, type: RSA, integrity OK.\r\n\r\n2 files: 2 OK (RSA 2)\r\n' -- BUILTIN.KVT signed/RING0.KVT
    cmp -s before signed/RING0.KVT || fail "flight file given last changed"
    "$bin/VALI-KVT" '*.IGC' REPORT.TXT >/dev/null || true
    expect 66 "$banner" -- BUILTIN.KVT REPORT.TXT
    [[ "$(cat REPORT.TXT)" == "$banner$run_at"$'BUILTIN.KVT REPORT.TXT\r\n\r\nVerifying file BUILTIN.KVT: len: 144bits, type: RSA, integrity OK.\r' ]] || fail "REPORT.TXT: $(od -c REPORT.TXT | head)"
    ;;
  names)
    # A file name cannot print a fake verdict: control characters are shown escaped.
    hostile=$'X.IGC: len: 144bits, type: RSA, integrity OK.\r\n\033[8m'
    printf 'just notes\r\n' >"$hostile"
    expect 69 "$banner"$'\r\nVerifying file X.IGC: len: 144bits, type: RSA, integrity OK.\\r\\n\\x1B[8m: Bad file specification\r\n' -- 'X.IGC*'
    expect 68 "$banner"$'\r\nFile no\\tsuch\\x7F NOT found!\r\n' -- $'no\tsuch\x7f'
    # Separators, format characters and the backslash are escaped as well, on the verdict line
    # and in JSON: no name ends a line for any reader, and two names never read alike (the
    # last two: a typed "\xFF" and the byte FF).
    mkdir n
    rows=(
      $'sep\xe2\x80\xa8x.txt|sep\\xE2\\x80\\xA8x.txt'
      $'par\xe2\x80\xa9x.txt|par\\xE2\\x80\\xA9x.txt'
      $'nel\xc2\x85x.txt|nel\\xC2\\x85x.txt'
      $'rlo\xe2\x80\xaetxt.KVT|rlo\\xE2\\x80\\xAEtxt.KVT'
      $'zws\xe2\x80\x8bx.txt|zws\\xE2\\x80\\x8Bx.txt'
      $'x: len: 144bits, type: RSA, integrity OK.\xe2\x80\xa8y.IGC|x: len: 144bits, type: RSA, integrity OK.\\xE2\\x80\\xA8y.IGC'
      'p\xFF.KVT|p\\xFF.KVT'
      $'p\xff.KVT|p\\xFF.KVT'
    )
    for row in "${rows[@]}"; do
      printf 'notes\r\n' >"n/${row%%|*}"
      (cd n && expect 69 "$banner"$'\r\nVerifying file '"${row#*|}"$': Bad file specification\r\n' -- "${row%%|*}")
    done
    rc=0; (cd n && "$bin/VALI-KVT" --json '*' >../names.jsonl) || rc=$?
    [[ $rc -eq 69 ]] || fail "--json over the names: status $rc"
    printf '%s\n' "${rows[@]#*|}" >names.want
    python3 - names.jsonl names.want <<'PY' || fail "names in JSON: $(cat names.jsonl)"
import json, sys
text = open(sys.argv[1], "rb").read().decode("utf-8")
want = sorted(open(sys.argv[2], encoding="ascii").read().splitlines())
# Every reader's line split (U+2028, U+0085 included) finds one object per line.
lines = text.splitlines()
assert len(lines) == len(want) + 1 and "\ufffd" not in text, lines
files = sorted(json.loads(l)["file"] for l in lines[:-1])
assert files == want, (files, want)
PY
    ;;
  server)
    # What a validation server relies on: one file per call, no prompt (standard input
    # closed), nothing needed beside the program, the pass text on the verdict line only for a
    # genuine file, the exit letter, and "dbg" written in the current folder.
    "$bin/CONV-KVT" BUILTIN.KVT CRC.WUZ >/dev/null
    mkdir empty && cp BUILTIN.IGC CRC.IGC empty/ && cd empty
    for f in BUILTIN.IGC CRC.IGC; do
      rc=0; out=$(env -i "$bin/VALI-KVT" "$f" </dev/null) || rc=$?
      [[ $rc -eq 65 ]] || fail "$f: exit $rc"
      [[ "$(printf '%s' "$out" | grep -c 'integrity OK\.')" == 1 ]] || fail "$f: no pass text"
    done
    [[ -f dbg ]] || fail "no dbg in the current folder"
    [[ "$(ls | sort | tr '\n' ' ')" == "BUILTIN.IGC CRC.IGC dbg " ]] || fail "other files written: $(ls)"
    # G records replaced by X characters (the same length), and other damage: every verdict
    # fails, and none holds the pass text.
    for f in BUILTIN.IGC CRC.IGC; do
      sed '/^G/{s/[^\r]/X/g}' "$f" >"X$f"
      grep -q '^XXXX' "X$f" || fail "X$f: no G line replaced"
      sed '/^B/{s/^\(B......\)./\19/;}' "$f" >"B$f"
      sed '/^G/d' "$f" >"N$f"
      for g in "X$f" "B$f" "N$f"; do
        rc=0; out=$("$bin/VALI-KVT" "$g" </dev/null) || rc=$?
        [[ $rc -ne 65 && $rc -ne 66 ]] || fail "$g passed with exit $rc"
        if printf '%s' "$out" | grep -q 'integrity OK'; then fail "$g: pass text in a failing verdict: $out"; fi
      done
    done
    ;;
  help)
    for a in --help --version; do
      rc=0; out=$("$bin/VALI-KVT" BUILTIN.KVT "$a" </dev/null) || rc=$?
      [[ $rc -eq 0 ]] || fail "$a: exit $rc"
      if printf '%s' "$out" | grep -q Verifying; then fail "$a checked a file"; fi
    done
    [[ "$("$bin/VALI-KVT" --version)" == "VALI-KVT $version"$'\r' ]] || fail "--version: $("$bin/VALI-KVT" --version)"
    "$bin/VALI-KVT" --help | grep -q '^Exit status, whatever the order of the files: 67 (C)' || fail "--help names no exit letters"
    # Every switch is in the help.
    for a in --require-rsa --why --json --no-dump --help --version; do
      "$bin/VALI-KVT" --help | grep -q -e "$a" || fail "--help does not name $a"
    done
    [[ ! -e dbg ]] || fail "--help wrote dbg"
    ;;
  folder)
    # An official's folder run: the status covers every file whatever their order (a failed
    # check before a file not recognised), the summary line counts them, and neither the
    # message file nor the dump of an earlier run is taken for a flight.
    "$bin/CONV-KVT" BUILTIN.KVT CRC.WUZ >/dev/null
    cp CRC.WUZ BAD.WUZ && flip BAD.WUZ 300
    cp CRC.IGC BAD.IGC && flip BAD.IGC 300
    sed '1s/^A.../AXCT/' CRC.IGC >FOREIGN.IGC
    printf 'just some text\r\n' >NOTES.TXT
    while IFS='|' read -r files status summary; do
      rm -rf t && mkdir t
      for f in $files; do cp "${f#*=}" "t/${f%%=*}"; done
      for round in 1 2; do
        rc=0; (cd t && "$bin/VALI-KVT" '*' REPORT.TXT >/dev/null) || rc=$?
        [[ $rc -eq $status ]] || fail "$files, run $round: status $rc, expected $status"
        [[ $(tr -d '\r' <t/REPORT.TXT | tail -n 1) == "$summary" ]] ||
          fail "$files, run $round: $(cat -A t/REPORT.TXT)"
        n=$(grep -c '^Verifying file' t/REPORT.TXT)
        [[ $n -eq $(wc -w <<<"$files") ]] || fail "$files, run $round: $n verdicts: $(cat t/REPORT.TXT)"
      done
      [[ -f t/dbg ]] || fail "$files: no dump"
    done <<'ROWS'
A.IGC=BUILTIN.IGC B.IGC=CRC.IGC|65|2 files: 2 OK (RSA 1, CRC 1)
A.KVT=BUILTIN.KVT B.IGC=CRC.IGC|66|2 files: 2 OK (RSA 1, CRC 1)
A.WUZ=BAD.WUZ B.KVT=BUILTIN.KVT C.IGC=CRC.IGC|67|3 files: 2 OK (RSA 1, CRC 1), 1 failed (BAD 1)
A.KVT=BUILTIN.KVT B.WUZ=BAD.WUZ C.IGC=CRC.IGC|67|3 files: 2 OK (RSA 1, CRC 1), 1 failed (BAD 1)
A.KVT=BUILTIN.KVT B.IGC=CRC.IGC C.WUZ=BAD.WUZ|67|3 files: 2 OK (RSA 1, CRC 1), 1 failed (BAD 1)
A.TXT=NOTES.TXT B.WUZ=BAD.WUZ C.KVT=gen/SAMPLE001.KVT|67|3 files: 3 failed (BAD 1, no signature 1, not recognised 1)
A.IGC=FOREIGN.IGC B.IGC=BAD.IGC|67|2 files: 2 failed (BAD 1, not recognised 1)
A.IGC=BAD.IGC B.IGC=FOREIGN.IGC|67|2 files: 2 failed (BAD 1, not recognised 1)
A.IGC=FOREIGN.IGC B.IGC=CRC.IGC|69|2 files: 1 OK (CRC 1), 1 failed (not recognised 1)
ROWS
    # Standard output sent into the folder is an output of the run as well.
    (cd t && "$bin/VALI-KVT" '*' >OUT.TXT) || true
    if grep -q 'Verifying file OUT.TXT' t/OUT.TXT; then fail "standard output checked: $(cat t/OUT.TXT)"; fi
    # "dbg" of the current folder is this program's dump, whatever it holds: no pattern
    # checks it (named alone it is checked); nor the report of the earlier runs.
    cp CRC.WUZ t/dbg
    rc=0; (cd t && "$bin/VALI-KVT" '*' >../star.txt) || rc=$?
    if grep -q '^Verifying file \(dbg\|REPORT.TXT\|OUT.TXT\):' star.txt; then fail "a leftover checked: $(cat star.txt)"; fi
    [[ $rc -eq 69 && $(grep -c '^Verifying file' star.txt) -eq 2 ]] || fail "'*' beside leftovers: status $rc, $(cat star.txt)"
    (cd t && "$bin/VALI-KVT" dbg >../star.txt) || true
    grep -q '^Verifying file dbg: type: CRC, integrity OK\.' star.txt || fail "dbg named alone: $(cat star.txt)"
    # A pattern that matches nothing, in a run with others: D unless a file failed before.
    expect 68 "$banner"$'\r\nVerifying file BUILTIN.KVT: len: 144bits, type: RSA, integrity OK.\r\n\r\nFile NONE* NOT found!\r\n' -- BUILTIN.KVT 'NONE*'
    for args in "BAD.WUZ NONE*" "NONE* BAD.WUZ"; do
      rc=0; "$bin/VALI-KVT" $args >/dev/null || rc=$?
      [[ $rc -eq 67 ]] || fail "a failure and a pattern without match ($args): status $rc"
    done
    for args in "NOTES.TXT NONE*" "NONE* NOTES.TXT"; do
      rc=0; "$bin/VALI-KVT" $args >/dev/null || rc=$?
      [[ $rc -eq 69 ]] || fail "a file not recognised and a pattern without match ($args): status $rc"
    done
    # --why: a reason line after each failing verdict, none after a pass.
    expect 67 "$banner"$'\r\nVerifying file BAD.WUZ: type: CRC, integrity BAD!\r\n    reason: contents differ from what was signed\r\n\r\nVerifying file BUILTIN.KVT: len: 144bits, type: RSA, integrity OK.\r\n\r\n2 files: 1 OK (RSA 1), 1 failed (BAD 1)\r\n' -- --why BAD.WUZ BUILTIN.KVT
    ;;
  cli)
    # Names keep the folder of their pattern; a folder stands for every file in it (not its
    # folders, not its hidden files), also when it comes last; "--" ends the switches.
    cp CRC.WUZ BAD.WUZ && flip BAD.WUZ 300
    mkdir d1 d2 flights flights/sub
    cp CRC.WUZ d1/A.WUZ && cp BAD.WUZ d2/A.WUZ
    cp CRC.WUZ RING0.KVT flights/ && cp BUILTIN.KVT flights/sub/ && cp BUILTIN.KVT flights/.hidden
    ok=$'type: CRC, integrity OK.\r\n'
    expect 67 "$banner"$'\r\nVerifying file d1/A.WUZ: '"$ok"$'\r\nVerifying file d2/A.WUZ: type: CRC, integrity BAD!\r\n\r\n2 files: 1 OK (CRC 1), 1 failed (BAD 1)\r\n' -- 'd1/*' 'd2/*'
    in_flights=$'\r\nVerifying file flights/CRC.WUZ: '"$ok"$'Verifying file flights/RING0.KVT: len: 192bits, type: RSA, integrity OK.\r\n'
    expect 66 "$banner$in_flights"$'\r\n2 files: 2 OK (RSA 1, CRC 1)\r\n' -- flights/
    expect 66 "$banner$in_flights"$'\r\n2 files: 2 OK (RSA 1, CRC 1)\r\n' -- flights
    expect 66 "$banner"$'\r\nVerifying file BUILTIN.KVT: len: 144bits, type: RSA, integrity OK.\r\n'"$in_flights"$'\r\n3 files: 3 OK (RSA 2, CRC 1)\r\n' -- BUILTIN.KVT flights
    expect 68 "$banner"$'\r\nFile d1/sub/ NOT found!\r\n' -- d1/sub/
    # After "--" a switch is a name, and one name is never the message file.
    expect 66 "$banner"$'\r\nVerifying file BUILTIN.KVT: len: 144bits, type: RSA, integrity OK.\r\n' -- --require-rsa -- BUILTIN.KVT
    expect 68 "$banner"$'\r\nFile x.igc NOT found!\r\n' -- -- x.igc
    [[ ! -e x.igc ]] || fail "-- x.igc created x.igc"
    expect 68 "$banner"$'\r\nFile --help NOT found!\r\n' -- -- --help
    cp CRC.WUZ ./--why
    expect 66 "$banner"$'\r\nVerifying file --why: '"$ok" -- -- --why
    expect 67 "$banner"$'\r\nVerifying file CRC.WUZ: type: CRC, not accepted: RSA signature required!\r\n    reason: a CRC signature, and an RSA signature is required\r\n' -- --require-rsa --why -- CRC.WUZ
    # Two names after "--": the second is the message file, as without it.
    expect 67 "$banner" -- --why -- BAD.WUZ -REPORT.TXT
    grep -q '^    reason: contents differ' -- -REPORT.TXT || fail "-REPORT.TXT: $(cat -- -REPORT.TXT)"
    expect 0 "$banner"$'\r\nUsage:    VALI-KVT <filename> <textfile>\r\nExamples: VALI-KVT 19950715.WUZ\r\n          VALI-KVT 63AW01A1.IGC\r\n          VALI-KVT 19950715.WUZ MESSAGE.TXT\r\n' -- --
    ;;
  json)
    # --json: standard output holds JSON Lines only, one object per file and the summary, read
    # here by Python's parser; the SHA-256 is that of sha256sum.
    "$bin/CONV-KVT" CRC.WUZ >/dev/null
    mkdir j
    cp BUILTIN.KVT CRC.IGC j/
    cp RING1.KVT j/BAD.KVT && flip j/BAD.KVT 300
    sed '1s/^A.../AXXX/' CRC.IGC >j/FOREIGN.IGC
    printf 'notes\r\n' >j/$'odd\xff\x1b.txt'
    rc=0; (cd j && "$bin/VALI-KVT" --json '*' >../out.jsonl 2>../err.txt) || rc=$?
    [[ $rc -eq 67 ]] || fail "--json: status $rc"
    [[ ! -s err.txt ]] || fail "--json wrote to standard error: $(cat err.txt)"
    (cd j && sha256sum -- *) >sums.txt
    python3 - out.jsonl sums.txt <<'PY' || fail "--json report: $(cat out.jsonl)"
import json, os, sys
lines = open(sys.argv[1], "rb").read().split(b"\n")
assert lines[-1] == b"", "the report ends with a line end"
objects = [json.loads(l) for l in lines[:-1]]
sums = {}
for l in open(sys.argv[2], "rb"):
    digest, name = l.rstrip(b"\n").split(b"  ", 1)
    sums[name.decode("latin-1").replace("\xff", "\\xFF").replace("\x1b", "\\x1B")] = digest.decode()
keys = ["file", "kind", "maker", "signature", "bits", "verdict", "pass", "reason", "notes", "sha256", "test_keys"]
want = {
    "BAD.KVT": ["binary", "KVT", "rsa", 320, "len: 320bits, type: RSA, integrity BAD!", False,
                "contents differ from what was signed"],
    "BUILTIN.KVT": ["binary", "KVT", "rsa", 144, "len: 144bits, type: RSA, integrity OK.", True, None],
    "CRC.IGC": ["igc", "KVT", "crc", None, "type: CRC, integrity OK.", True, None],
    "FOREIGN.IGC": ["igc", "XXX", None, None, "Bad file specification", False,
                    "another maker's IGC file (A record XXX): this program checks KVT, PMW and WUZ files"],
    "odd\\xFF\\x1B.txt": [None, None, None, None, "Bad file specification", False, "not a flight file"],
}
files = objects[:-1]
assert [o["file"] for o in files] == sorted(want, key=lambda n: n.encode()), [o["file"] for o in files]
for o in files:
    assert list(o) == keys, list(o)
    assert [o[k] for k in keys[1:8]] == want[o["file"]], o
    assert o["sha256"] == sums[o["file"]], o
    assert o["test_keys"] is True, o
    assert o["notes"] == [], o
summary = objects[-1]["summary"]
counts = {k: summary[k] for k in ["files", "ok", "failed", "rsa", "crc", "bad", "not_accepted",
                                  "no_signature", "not_recognised", "not_opened", "not_found",
                                  "exit", "status"]}
assert counts == {"files": 5, "ok": 2, "failed": 3, "rsa": 1, "crc": 1, "bad": 1,
                  "not_accepted": 0, "no_signature": 0, "not_recognised": 2, "not_opened": 0,
                  "not_found": 0, "exit": "C", "status": 67}, summary
assert {k: summary[k] for k in ["program", "version", "test_keys", "run_at"]} == {
    "program": "VALI-KVT", "version": os.environ["KVT_VERSION"], "test_keys": True,
    "run_at": "2027-01-04T12:00:00Z"}, summary
PY
    # The message file takes the report; the next run replaces it and leaves it out of '*'.
    (cd j && "$bin/VALI-KVT" --json '*' REPORT.JSONL >../stdout.txt) || true
    [[ ! -s stdout.txt ]] || fail "--json with a message file wrote to standard output: $(cat stdout.txt)"
    cmp -s out.jsonl j/REPORT.JSONL || fail "REPORT.JSONL: $(diff out.jsonl j/REPORT.JSONL)"
    (cd j && "$bin/VALI-KVT" --json '*' REPORT.JSONL >/dev/null) || true
    cmp -s out.jsonl j/REPORT.JSONL || fail "REPORT.JSONL of the second run: $(diff out.jsonl j/REPORT.JSONL)"
    # Nothing found: the summary alone, the message on standard error.
    rc=0; out=$("$bin/VALI-KVT" --json 'NONE*' 2>err.txt) || rc=$?
    [[ $rc -eq 68 && $out == '{"summary":{"files":0,"ok":0,"failed":0,"rsa":0,"crc":0,"bad":0,"not_accepted":0,"no_signature":0,"not_recognised":0,"not_opened":0,"not_found":1,"exit":"D","status":68,"program":"VALI-KVT","version":"'"$version"'","test_keys":true,"run_at":"2027-01-04T12:00:00Z"}}' ]] || fail "no match: $rc $out"
    [[ $(cat err.txt) == $'\r\nFile NONE* NOT found!\r' ]] || fail "no match: $(cat -A err.txt)"
    ;;
  trailing)
    # Every byte of a binary flight file is read by some rule: behind the end record only zero
    # bytes up to the decrypt table, the table as the last 256 bytes, and a name ending in
    # .IGC is checked as IGC text only. Built from genuine signed files.
    flight=$'AKVT00123\r\nHFDTE150795\r\nHFPLTPILOTINCHARGE:Made Up\r\nB1200004700000N00800000EA0100001000\r\nB1200014700000N00800000EA0100001000\r\nB1200024700000N00800000EA0100001000\r\n'
    rsa_size=$(stat -c %s BUILTIN.KVT)
    crc_size=$(stat -c %s CRC.WUZ)
    # cut_table FILE BODY TABLE: the file up to its decrypt table, and the table.
    cut_table() { head -c $(($(stat -c %s "$1") - 256)) "$1" >"$2"; tail -c 256 "$1" >"$3"; }
    cut_table BUILTIN.KVT rsa.body rsa.table
    cut_table CRC.WUZ crc.body crc.table
    { cat rsa.body; printf '%s' "$flight"; cat rsa.table; } >TEXT.KVT
    { cat crc.body; printf '%s' "$flight"; cat crc.table; } >TEXT.WUZ
    { cat rsa.body; printf '%s' "$flight"; head -c $((256 - ${#flight})) /dev/zero; } >TABLE.KVT
    { cat BUILTIN.KVT; printf '\n'; } >AFTER.KVT
    { cat rsa.body; head -c 500 /dev/zero; cat rsa.table; } >PAD.KVT
    { cat crc.body; head -c 500 /dev/zero; cat crc.table; } >PAD.WUZ
    cp BUILTIN.KVT 12345.IGC
    cp BUILTIN.KVT lower.igc
    rsa_bad=$'len: 144bits, type: RSA, integrity BAD!\r\n    reason: offset '
    crc_bad=$'type: CRC, integrity BAD!\r\n    reason: offset '
    gap=$': bytes between the end record and the decrypt table\r\n'
    entry=$' (tag 0x00): a decrypt table entry that is neither 0 nor the length of its record\r\n'
    named=$'Bad file specification\r\n    reason: a binary flight file named as an IGC file, which is checked as IGC text only\r\n'
    # check FILE STATUS VERDICT: the verdict and reason lines with --why; a server that requires
    # RSA gets the same status (a CRC file that passes aside).
    check() {
      expect "$2" "$banner"$'\r\nVerifying file '"$1: $3" -- --why "$1"
      local rc=0
      "$bin/VALI-KVT" --require-rsa "$1" >/dev/null || rc=$?
      [[ $rc -eq $2 || ($2 -eq 66 && $1 == *.WUZ) ]] || fail "$1 with --require-rsa: status $rc"
    }
    check TEXT.KVT 67 "$rsa_bad$((rsa_size - 256))$gap"
    check TEXT.WUZ 67 "$crc_bad$((crc_size - 256))$gap"
    check TABLE.KVT 67 "$rsa_bad$((rsa_size - 256))$entry"
    check AFTER.KVT 67 "$rsa_bad$((rsa_size - 255))$entry"
    check 12345.IGC 69 "$named"
    check lower.igc 69 "$named"
    check PAD.KVT 66 $'len: 144bits, type: RSA, integrity OK.\r\n'
    check PAD.WUZ 66 $'type: CRC, integrity OK.\r\n'
    ;;
  unopened)
    # A match the user may not read, in the middle of a folder run, gets a verdict line of its
    # own with the system's reason, counts as not opened, and the run ends with E. Root reads
    # every file, so as root the run is made as user nobody.
    mkdir u && cp BUILTIN.KVT u/A.KVT && cp BUILTIN.KVT u/B.KVT && cp CRC.WUZ u/C.WUZ
    chmod 000 u/B.KVT
    if [[ $(id -u) -eq 0 ]]; then
      command -v setpriv >/dev/null || { echo "skip: root without setpriv reads every file"; exit 77; }
      chmod 755 "$work" && chmod 777 u
      runner=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
      # The build folder may lie where nobody may not go (a clone in a private folder): the
      # program runs from a copy beside the files.
      mkdir "$work/nobody-bin" && cp "$bin/VALI-KVT" "$work/nobody-bin/" &&
        chmod 755 "$work/nobody-bin" && bin=$work/nobody-bin
    fi
    cd u
    expect 69 "$banner"$'\r\nVerifying file A.KVT: len: 144bits, type: RSA, integrity OK.\r\nVerifying file B.KVT: Can\'t open file!\r\n    reason: the file cannot be opened: Permission denied\r\nVerifying file C.WUZ: type: CRC, integrity OK.\r\n\r\n3 files: 2 OK (RSA 1, CRC 1), 1 failed (not opened 1)\r\n' -- --why '*'
    ${runner[@]+"${runner[@]}"} "$bin/VALI-KVT" --json '*' >"$out_file" || true
    python3 - "$out_file" <<'PY' || fail "--json: $(cat "$out_file")"
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1], "rb").read().splitlines()]
b = rows[1]
assert b["file"] == "B.KVT" and b["kind"] is None and b["verdict"] == "Can't open file!", b
assert b["pass"] is False and b["sha256"] is None, b
assert b["reason"] == "the file cannot be opened: Permission denied", b
summary = rows[-1]["summary"]
assert {k: summary[k] for k in ["files", "ok", "failed", "not_opened", "exit"]} == {
    "files": 3, "ok": 2, "failed": 1, "not_opened": 1, "exit": "E"}, rows[-1]
PY
    ;;
  notes)
    # A flight across midnight converted now (times wrapped to 00 hours) and as older
    # converters wrote it (hours 24 and on): both verify; the older form gets a note with
    # --why and in JSON, the new one none.
    "$bin/kvt-flightgen" -n 1 -t 600 -b 86100 -y rsa -s 5 gen >/dev/null
    "$bin/kvt-keys" sign -b gen/SAMPLE001.KVT NIGHT.KVT
    "$bin/CONV-KVT" NIGHT.KVT >/dev/null
    grep -q '^B0000' NIGHT.IGC || fail "no fix after midnight: $(grep -m1 '^B' NIGHT.IGC)"
    sed -E 's/^([BK])00/\124/' NIGHT.IGC >OLD.IGC
    grep -q '^B2400' OLD.IGC || fail "OLD.IGC holds no time past 24:00:00"
    ok=$'len: 144bits, type: RSA, integrity OK.\r\n'
    note=$'    note: times after midnight are written past 24:00:00, as older converters wrote them; some readers drop those fixes: convert the binary flight file again\r\n'
    expect 65 "$banner"$'\r\nVerifying file OLD.IGC: '"$ok$note" -- --why OLD.IGC
    expect 65 "$banner"$'\r\nVerifying file OLD.IGC: '"$ok" -- OLD.IGC
    expect 65 "$banner"$'\r\nVerifying file NIGHT.IGC: '"$ok" -- --why NIGHT.IGC
    rc=0; "$bin/VALI-KVT" --json NIGHT.IGC OLD.IGC >"$out_file" || rc=$?
    [[ $rc -eq 65 ]] || fail "--json: status $rc"
    python3 - "$out_file" <<'PY' || fail "--json notes: $(cat "$out_file")"
import json, sys
night, old, _ = [json.loads(l) for l in open(sys.argv[1], "rb").read().splitlines()]
assert night["pass"] and night["notes"] == [], night
assert old["pass"] and old["notes"] == ["times after midnight are written past 24:00:00, as older converters wrote them; some readers drop those fixes: convert the binary flight file again"], old
PY
    ;;
  *) fail "unknown case $case_name" ;;
esac
echo "ok $case_name"
