#!/usr/bin/env bash
# Differential run of two builds of the programs: the old and the new programs run side by
# side on the same inputs, each side in its own fresh copy of the input folders, and
# everything they produce is compared byte for byte: standard output, standard error, exit
# status, the files left in the folder (IGC files, downloads, message files, the dump "dbg"
# after every check), the emulator's log and the screens of the logbook window.
#
# Usage: scripts/differential.sh [-k] [-r] [-g GROUP,...] OLD_BIN_DIR NEW_BIN_DIR
#   -k  keep the work folder (its path is printed) to look at the outputs afterwards
#   -r  the old kvt-recorder serves both sides' downloads (by default each side has its own,
#       so a change of the emulator shows too; -r tells it apart from one of DATA-KVT)
#   -g  run only these case groups (conv, vali, score, data, window, tools; default all)
# Prints one line per case group and, for a group with differences, a unified diff of its
# first few differing outputs (text as cat -A shows it, so that CR and trailing blanks are
# seen; binary files as a hex dump). Exit status 0 when every output is identical, 1 when an
# output differs, 2 when the run could not be made (a program or tmux missing, an old program
# that hung or an emulator that did not start on the old side).
#
# Case groups (about a minute in all; the sides and the groups run side by side):
#   conv    CONV-KVT --summary on each flight shape, the fixture, cut and garbage files; its
#           patterns, folders, message files, "--", names, a folder or a link where the IGC
#           file goes, a full disk; every tampered file
#   vali    VALI-KVT --why on each file (with its dump), on the IGC files with other line
#           ends and on about 530 tampered files; folder and pattern runs with --json,
#           --require-rsa, --no-dump and message files; other makers' files
#   score   kvt-score plain and --json on the IGC and binary files, the tampered files and
#           other makers' files
#   data    DATA-KVT in batch mode against kvt-recorder: all, last, a day, already here,
#           names, message files, empty recorder, types, two ranges, a wrapped flight, faults
#           and refusals, silence, a full disk, a 10-hour flight, 60 flights, SIGTERM
#   window  DATA-KVT's logbook window in tmux: mark, download, flight window, leave; all
#           flights and a file that exists; a refused range and a block asked for again
#   tools   kvt-flightgen, kvt-keys and kvt-recorder of each side on the same switches
#
# The inputs are made once by the OLD tools (kvt-flightgen, kvt-keys, CONV-KVT for the IGC
# files), so both sides read the same bytes. Programs are called by name through PATH, so
# argv[0] is the same on both sides, and every path given to them is relative and the same
# text on both sides. The emulator's device is reached through a link beside the case
# folder, "../tty", so the device path shown is the same for both sides too.
# The whole script is one brace group, read to its end before it starts: a run goes on as it
# began while the file is changed under it (by a checkout or a merge).
{
set -uo pipefail
export LC_ALL=C
keep=0
old_recorder=0
groups=(conv vali score data window tools)
while [ $# -gt 2 ]; do
  case $1 in
    -k) keep=1; shift ;;
    -r) old_recorder=1; shift ;;
    -g) IFS=, read -r -a groups <<<"$2"; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -ne 2 ]; then
  echo "Usage: $0 [-k] [-r] [-g GROUP,...] OLD_BIN_DIR NEW_BIN_DIR" >&2
  exit 2
fi
for g in "${groups[@]}"; do
  case $g in
    conv|vali|score|data|window|tools) ;;
    *) echo "differential: no case group $g (conv, vali, score, data, window, tools)" >&2; exit 2 ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(cd "$1" 2>/dev/null && pwd) || { echo "differential: no folder $1" >&2; exit 2; }
new=$(cd "$2" 2>/dev/null && pwd) || { echo "differential: no folder $2" >&2; exit 2; }
programs=(CONV-KVT DATA-KVT VALI-KVT kvt-recorder kvt-keys kvt-flightgen kvt-score)
for d in "$old" "$new"; do
  for p in "${programs[@]}"; do
    [ -x "$d/$p" ] || { echo "differential: $d/$p missing" >&2; exit 2; }
  done
done
for t in tmux perl timeout setsid; do
  command -v "$t" >/dev/null || { echo "differential: $t not installed" >&2; exit 2; }
done
corpus=$root/../shared/corpus/igc
[ -d "$corpus" ] || corpus=/work/shared/corpus/igc
[ -d "$corpus" ] || { echo "differential: no corpus folder $corpus" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kvt-differential.XXXXXX")
cleanup() {
  local p
  for p in "$work"/*/pids/*; do
    [ -e "$p" ] && kill "$(cat "$p")" 2>/dev/null
  done
  for p in "$work"/*/tmux/*; do
    [ -e "$p" ] && tmux -L "$(basename "$p")" kill-server 2>/dev/null
  done
  if [ "$keep" = 1 ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 2' INT TERM
started=$(date +%s)

# The time of every run, for the "Run:" line of the message files and JSON's run_at.
export KVT_TEST_RUN_AT=1799064000

# ---------------------------------------------------------------------------------------------
# Inputs, made once by the old tools into $work/in.

# Flight shapes: name, kvt-flightgen switches, signing switch of kvt-keys (empty: unsigned,
# every flight of the run kept as NAME_I.KVT). The tools group makes them again with each
# side's own generator.
shapes=(
  "plain|-n 3 -t 300|"
  "rsa_b|-n 1 -t 120 -y rsa -s 11|-b"
  "rsa_r0|-n 1 -t 120 -y rsa -s 12 -x 0 -k 0|-r 0021"
  "rsa_r1|-n 1 -t 120 -y rsa -s 13 -x 7fff -k 7fff|-r 1042"
  "rsa_r2|-n 1 -t 120 -y rsa -s 14 -k 4|-r 214C"
  "crc|-n 1 -t 120 -y crc -s 15 -e WUZ|-c"
  "crc_pad|-n 1 -t 600 -f 5 -y crc -s 16 -p -k 4 -e PMW|-c"
  "crc_ext|-n 1 -t 120 -y crc -s 17 -x 7fff -k 7fff|-c"
  "rsa_mid|-n 1 -t 120 -y rsa -s 18 -b 86340 -k 4|-r 1042"
  "crc_restart|-n 1 -t 120 -y crc -s 19 -b 86340 -r|-c"
  "rsa_day3|-n 1 -t 90 -y rsa -s 20 -b 190000|-b"
  "rsa_days|-n 1 -t 259200 -f 3000 -y rsa -s 21 -b 80000 -k 4|-r 2003"
  "rsa_long|-n 1 -t 10800 -y rsa -s 22|-r 1042"
  "crc_long|-n 1 -t 10800 -y crc -s 23 -e WUZ|-c"
  "none_mid|-n 2 -t 120 -b 86340 -r -s 24|"
)

# make_shape BIN SHAPE DIR: the shape's flight files in DIR (scratch files in DIR/.gen).
make_shape() {
  local bin=$1 name switches sign f i ext
  IFS='|' read -r name switches sign <<<"$2"
  mkdir -p "$3/.gen"
  # shellcheck disable=SC2086
  "$bin/kvt-flightgen" $switches "$3/.gen" >/dev/null || return 1
  i=0
  for f in "$3/.gen"/SAMPLE*; do
    i=$((i + 1))
    ext=${f##*.}
    if [ -n "$sign" ]; then
      # shellcheck disable=SC2086
      "$bin/kvt-keys" sign $sign "$f" "$3/$name.$ext" >/dev/null || return 1
    else
      mv "$f" "$3/${name}_$i.$ext"
    fi
  done
  rm -rf "$3/.gen"
}

# tamper FILE DIR: edits of FILE into DIR: a byte flipped at offsets spread over the file (64
# in a binary file, 24 in an IGC file) and at 6 in its last 330 bytes (signature and decrypt
# table), the file cut at a quarter, half and three quarters, a byte and a line appended;
# in a binary file a byte deleted at 8 places (the records after it shift), in an IGC file
# a line deleted and a line doubled at 8 places. Deterministic: the same files on every run.
tamper() {
  perl -e '
    use strict;
    my ($src, $dir) = @ARGV;
    open(my $fh, "<:raw", $src) or die "$src: $!";
    my $d = do { local $/; <$fh> };
    close $fh;
    my $n = length $d;
    my ($stem, $ext) = ($src =~ m{([^/]*)\.([^./]*)$});
    my $igc = uc($ext) eq "IGC";
    sub out { my ($name, $bytes) = @_; open(my $o, ">:raw", $name) or die "$name: $!"; print $o $bytes; close $o }
    my @masks = (0x01, 0x20, 0x80, 0x10);
    my $spread = $igc ? 23 : 63;
    my %offs;
    $offs{int($_ * ($n - 1) / $spread)} = 1 for 0 .. $spread;
    for my $k (1 .. 6) { my $o = $n - 1 - int($k * 330 / 6); $offs{$o} = 1 if $o >= 0 }
    my $i = 0;
    for my $o (sort { $a <=> $b } keys %offs) {
      my $t = $d;
      substr($t, $o, 1) = chr(ord(substr($t, $o, 1)) ^ $masks[$i++ % 4]);
      out(sprintf("%s/%s_f%06d.%s", $dir, $stem, $o, $ext), $t);
    }
    for my $k (1 .. 3) { my $c = int($k * $n / 4); out(sprintf("%s/%s_c%06d.%s", $dir, $stem, $c, $ext), substr($d, 0, $c)) }
    out("$dir/${stem}_a1.$ext", $d . "X");
    out("$dir/${stem}_a2.$ext", $d . "LXXXAPPENDED LINE\r\n");
    if ($igc) {
      my @lines = split(/(?<=\r\n)/, $d);
      for my $k (0 .. 7) {
        my $l = int($k * $#lines / 7);
        my @del = @lines; splice(@del, $l, 1);
        out(sprintf("%s/%s_dl%04d.%s", $dir, $stem, $l, $ext), join("", @del));
        my @dup = @lines; splice(@dup, $l, 0, $lines[$l]);
        out(sprintf("%s/%s_du%04d.%s", $dir, $stem, $l, $ext), join("", @dup));
      }
    } else {
      for my $k (0 .. 7) {
        my $o = int($k * ($n - 1) / 7);
        my $t = $d; substr($t, $o, 1) = "";
        out(sprintf("%s/%s_d%06d.%s", $dir, $stem, $o, $ext), $t);
      }
    }
  ' "$1" "$2"
}

# Random bytes from a fixed seed (perl's generator: the same bytes on every run here).
random_bytes() { perl -e 'srand($ARGV[0]); print map { chr(int(rand(256))) } 1 .. $ARGV[1]' "$1" "$2"; }

make_inputs() {
  local in=$work/in s f size
  mkdir -p "$in/flights" "$in/igc" "$in/bad" "$in/tamper" "$in/fixtures" "$in/corpus"
  for s in "${shapes[@]}"; do make_shape "$old" "$s" "$in/flights" || return 1; done
  cp "$root/tests/fixtures/conv/19950715.WUZ" "$root/tests/fixtures/conv/19950715.IGC" \
     "$in/fixtures/" || return 1
  # IGC files of the flights, as the old converter makes them.
  mkdir "$in/.conv"
  cp "$in/flights"/* "$in/.conv/"
  (cd "$in/.conv" && PATH=$old:$PATH CONV-KVT '*' >/dev/null)
  mv "$in/.conv"/*.IGC "$in/igc/"
  rm -rf "$in/.conv"
  # Cut and garbage binary files.
  for f in rsa_b.KVT crc.WUZ crc_pad.PMW; do
    size=$(stat -c %s "$in/flights/$f")
    for c in 1 7 64 $((size / 2)) $((size - 257)) $((size - 1)); do
      head -c "$c" "$in/flights/$f" >"$in/bad/cut${c}_$f"
    done
  done
  : >"$in/bad/empty.KVT"
  printf 'just some text\r\n' >"$in/bad/text.KVT"
  random_bytes 7 4000 >"$in/bad/garbage.KVT"
  { head -c 64 "$in/flights/crc.WUZ"; random_bytes 8 3000; } >"$in/bad/magic_garbage.WUZ"
  { head -c 2000 "$in/flights/rsa_b.KVT"; random_bytes 9 300; } >"$in/bad/tail_garbage.KVT"
  { head -n 20 "$in/igc/crc.IGC"; random_bytes 10 500; } >"$in/bad/garbage.IGC"
  head -n 30 "$in/igc/rsa_b.IGC" >"$in/bad/cut.IGC"
  # IGC files whose CR LF line ends became LF or CR alone (mail, web forms), and one that
  # mixes them.
  mkdir -p "$in/ends"
  for f in rsa_b rsa_r2 crc crc_pad; do
    tr -d '\r' <"$in/igc/$f.IGC" >"$in/ends/${f}_lf.IGC"
    tr -d '\n' <"$in/igc/$f.IGC" >"$in/ends/${f}_cr.IGC"
  done
  perl -pe 's/\r\n/\n/ if $. % 7 == 3' <"$in/igc/rsa_b.IGC" >"$in/ends/rsa_b_mixed.IGC"
  # Tampered signed files, binary and IGC.
  for f in flights/rsa_b.KVT flights/rsa_r1.KVT flights/crc.WUZ flights/crc_pad.PMW \
           igc/rsa_b.IGC igc/rsa_r2.IGC igc/crc.IGC igc/rsa_mid.IGC; do
    tamper "$in/$f" "$in/tamper" || return 1
  done
  cp "$corpus"/* "$in/corpus/"
}

# ---------------------------------------------------------------------------------------------
# Helpers of the cases. Each case runs in a function with $side (old or new), $bin (its
# programs), $group and $case set; its outputs go to $res, its folder is $run.

# fresh CASE INPUT...: a new case folder $run holding copies of the files of the input
# folders named, as the current folder; its results folder $res.
fresh() {
  case=$1
  shift
  # The case folder is run/GROUP/CASE/w: the emulator's link, its log, the sample flights
  # and the window's files lie beside it, in a folder of this case alone.
  run=$work/$side/run/$group/$case/w
  res=$work/$side/res/$group/$case
  mkdir -p "$run" "$res"
  local i
  for i in "$@"; do cp -a "$work/in/$i/." "$run/"; done
  cd "$run" || exit 2
}

# note TEXT: a failure of the harness on this side (a wait that never ended, an emulator that
# did not start). Kept as an output, so a new program that hangs shows as a difference; on
# the old side it means the run could not be made.
note() {
  echo "$*" >>"$res/harness-failure"
  echo "$group/$case: $*" >>"$work/$side/broken"
}

# x NAME COMMAND...: runs the command in the current folder, standard input empty, and keeps
# its standard output, standard error and exit status as NAME.out, NAME.err and NAME.rc.
x() {
  local name=$1 rc=0
  shift
  timeout 120 "$@" >"$res/$name.out" 2>"$res/$name.err" </dev/null || rc=$?
  echo "$rc" >"$res/$name.rc"
  [ "$rc" = 124 ] && note "$name: did not end within 120 s"
}

# dump NAME: a copy of the dump "dbg" the last check left (or a line saying there is none).
dump() {
  if [ -e dbg ] || [ -L dbg ]; then cp -P dbg "$res/$1.dbg"; else echo "no dbg" >"$res/$1.dbg"; fi
}

# snap NAME [DIR]: the folder's tree (type, mode, size, link target of every entry) and a
# copy of its files.
snap() {
  local dir=${2:-.}
  (cd "$dir" && find . -mindepth 1 \( -type f -printf 'f %m %s %p\n' \) -o \
     \( -type l -printf 'l %p -> %l\n' \) -o \( -type d -printf 'd %m %p\n' \) -o -printf '%y %p\n' |
     sort) >"$res/$1.tree"
  mkdir -p "$res/$1.files"
  cp -a "$dir/." "$res/$1.files/"
}

# wait_line FILE [SECONDS]: waits until FILE has a first line, at most SECONDS (default 30).
wait_line() {
  local i
  for i in $(seq $((${2:-30} * 20))); do
    [ -n "$(head -n 1 "$1" 2>/dev/null)" ] && return 0
    sleep 0.05
  done
  return 1
}

# recorder NAME SWITCHES...: starts the emulator of this side with -v, its device linked as
# ../tty; its log is kept as NAME.log when it is stopped. The log's SYN lines ("SYN: ACK",
# "SYN: no answer") are cut out: the host's keep-alive timer sends SYN whenever the line has
# been idle for a while (in the window while it waits for a key, in a batch run while it
# waits for a silent recorder), so how many come, and where among the commands, depends on
# how long the waits took on a loaded machine (two runs of one program differ there); the
# commands and their answers stay, in order.
rec_name=""
recorder() {
  stop_recorder
  rec_name=$1
  shift
  : >"$run/../rec.out"
  local rec_bin=$bin
  [ "$old_recorder" = 1 ] && rec_bin=$old
  "$rec_bin/kvt-recorder" -v "$@" >"$run/../rec.out" 2>"$run/../rec.err" &
  echo $! >"$work/$side/pids/$group-$case"
  if ! wait_line "$run/../rec.out"; then
    note "$rec_name: kvt-recorder did not start: $(head -c 300 "$run/../rec.err")"
    return 1
  fi
  ln -sfn "$(head -n 1 "$run/../rec.out")" "$run/../tty"
}
stop_recorder() {
  local pidfile=$work/$side/pids/$group-$case
  if [ -e "$pidfile" ]; then
    kill "$(cat "$pidfile")" 2>/dev/null
    wait "$(cat "$pidfile")" 2>/dev/null
    rm -f "$pidfile"
    [ -z "$rec_name" ] || grep -v '^kvt-recorder: SYN: ' "$run/../rec.err" >"$res/$rec_name.log"
  fi
}

# par FUNCTION...: runs the case functions side by side and waits for all of them.
par() {
  local f
  for f in "$@"; do ("$f") & done
  wait
}

# ---------------------------------------------------------------------------------------------
# CONV-KVT

conv_each() {
  # Every flight, fixture, cut and garbage file on its own, with --summary (figures and
  # contest score), then the folder as they left it.
  fresh each flights fixtures bad
  local f
  for f in *; do x "one-$f" CONV-KVT --summary "$f"; done
  snap after
}

conv_patterns() {
  fresh patterns flights fixtures
  x usage CONV-KVT
  x help CONV-KVT --help
  x version CONV-KVT --version
  x all-log CONV-KVT '*' LOG.TXT
  x all-log-again CONV-KVT '*.*' LOG.TXT
  x not-found CONV-KVT '*.XYZ'
  x dash-switch CONV-KVT -- --summary
  x dash-name CONV-KVT --summary -- crc.WUZ
  x dash-new CONV-KVT -- NEW.TXT
  x no-dir-log CONV-KVT crc.WUZ "no such dir/LOG.TXT"
  printf 'my notes\r\n' >NOTES.TXT
  x notes-last CONV-KVT rsa_b.KVT NOTES.TXT
  x flight-last CONV-KVT rsa_b.KVT rsa_r0.KVT
  x igc-last CONV-KVT rsa_b.KVT 19950715.IGC
  x expanded CONV-KVT rsa_b.KVT crc.WUZ MSG.TXT
  mkdir "sub dir" && cp plain_1.KVT "sub dir/A.KVT" && cp plain_2.KVT "sub dir/b.kvt"
  cp plain_1.KVT "sub dir/.hidden.KVT" && mkdir "sub dir/DIR.KVT"
  x sub-pattern CONV-KVT "sub dir/*.KVT"
  x sub-folder CONV-KVT "sub dir"
  x sub-question CONV-KVT "sub dir/?.kvt" "sub dir/LOG.TXT"
  cp plain_3.KVT FLIGHT && cp plain_2.KVT TWO.DOTS.KVT
  x no-ext CONV-KVT FLIGHT
  x two-dots CONV-KVT TWO.DOTS.KVT
  snap after
  # The IGC name taken by a folder, a link at the destination, a full disk, two matches of
  # one IGC name.
  mkdir -p dest && cp crc.WUZ dest/X.WUZ && mkdir dest/X.IGC && cp rsa_b.KVT dest/L.KVT
  echo victim >dest/victim && ln -s victim dest/L.IGC
  cp rsa_long.KVT dest/BIG.KVT && cp rsa_b.KVT dest/A.1.KVT && cp crc.WUZ dest/A.2.WUZ
  cd dest || exit 2
  x igc-folder CONV-KVT X.WUZ
  x igc-link CONV-KVT L.KVT
  x full-disk bash -c "trap '' XFSZ; ulimit -f 8; exec CONV-KVT BIG.KVT"
  x one-name CONV-KVT 'A.*'
  x one-name-two CONV-KVT A.1.KVT ./A.2.WUZ
  cd .. || exit 2
  snap dest dest
}

conv_tamper() {
  # Every tampered file, binary and IGC (the IGC files are named and left alone).
  fresh tamper tamper
  x all CONV-KVT '*' MSG.TXT
  x summary CONV-KVT --summary '*'
  snap after
}

group_conv() { par conv_each conv_patterns conv_tamper; }

# ---------------------------------------------------------------------------------------------
# VALI-KVT

# each_file PREFIX SWITCHES...: every file of the folder checked on its own, with the dump.
each_file() {
  local prefix=$1 f
  shift
  for f in *; do
    [ -f "$f" ] && [ "$f" != dbg ] || continue
    x "$prefix-$f" VALI-KVT "$@" "$f"
    dump "$prefix-$f"
  done
}

vali_each() {
  fresh each flights igc fixtures bad ends
  each_file why --why
  snap after
}

vali_folder() {
  fresh folder flights igc fixtures bad
  x usage VALI-KVT
  x help VALI-KVT --help
  x version VALI-KVT --version
  x all VALI-KVT '*' MSG.TXT
  dump all
  x all-again VALI-KVT '*' MSG.TXT
  x json VALI-KVT --json '*'
  x json-why VALI-KVT --json --why '*.IGC'
  x require-rsa VALI-KVT --require-rsa --why '*.*'
  x require-rsa-json VALI-KVT --require-rsa --json '*'
  x no-dump VALI-KVT --no-dump rsa_r2.KVT crc.WUZ
  x folder VALI-KVT --why .
  x not-found VALI-KVT '*.XYZ'
  printf 'just some text\r\n' >NOTES.TXT
  x notes-last VALI-KVT crc.WUZ NOTES.TXT
  x unrecognised VALI-KVT crc.WUZ text.KVT NONE.TXT
  x dash VALI-KVT -- --why
  x no-dir-log VALI-KVT crc.WUZ no/MSG.TXT
  x flight-last VALI-KVT rsa_b.KVT crc.WUZ
  snap after
  # A dump "dbg" that is a signed flight file, or a link, is never written over.
  mkdir d1 && cp crc.WUZ d1/dbg && cp rsa_b.KVT d1/
  (cd d1 && x dbg-flight VALI-KVT rsa_b.KVT)
  mkdir d2 && echo keep >d2/victim && ln -s victim d2/dbg && cp rsa_b.KVT d2/
  (cd d2 && x dbg-link VALI-KVT rsa_b.KVT)
  snap dbg-cases
}

vali_tamper() {
  fresh tamper tamper
  each_file why --why
  x all VALI-KVT '*' MSG.TXT
  x json VALI-KVT --json --why '*'
  snap after
}

vali_corpus() {
  # Other makers' IGC files: not recognised; the reason, the JSON and the letter compared.
  fresh corpus corpus
  x why VALI-KVT --why '*'
  x json VALI-KVT --json --why .
  x rsa VALI-KVT --require-rsa '*.igc' LOG.TXT
  snap after
}

group_vali() { par vali_each vali_folder vali_tamper vali_corpus; }

# ---------------------------------------------------------------------------------------------
# kvt-score

# seconds NAME: kvt-score --json gives the time its search took ("seconds"), which differs
# between two runs of one program: that number alone is replaced by S.
seconds() { sed -i 's/"seconds":[-+.0-9eE]*/"seconds":S/g' "$res/$1.out"; }

score_cases() {
  fresh score igc flights fixtures bad ends
  x usage kvt-score
  x help kvt-score --help
  x igc kvt-score ./*.IGC
  x igc-json kvt-score --json ./*.IGC
  seconds igc-json
  x ends kvt-score ./*_lf.IGC ./*_cr.IGC
  x binary kvt-score ./*.KVT ./*.WUZ ./*.PMW
  x binary-json kvt-score --json ./*.KVT ./*.WUZ ./*.PMW
  seconds binary-json
  x missing kvt-score no-such-file.IGC
  x bad-switch kvt-score --jsn rsa_b.IGC
  snap after
}

score_corpus() {
  fresh corpus corpus
  x plain kvt-score ./*
  x json kvt-score --json ./*
  seconds json
}

score_tamper() {
  # The track reader on every tampered file, binary and IGC.
  fresh tamper tamper
  x plain kvt-score ./*
  x json kvt-score --json ./*
  seconds json
}

group_score() { par score_cases score_corpus score_tamper; }

# ---------------------------------------------------------------------------------------------
# DATA-KVT in batch mode against the emulator (standard input no terminal).

# data NAME SWITCHES...: DATA-KVT without a controlling terminal (as under cron), so that a
# run is the same whether the harness was started from a terminal or not.
data() {
  local name=$1
  shift
  x "$name" setsid -w DATA-KVT "$@"
}

# The flights that kvt-flightgen writes for the cases: 15.07.26, serial 123, flight i of the
# day (SAMPLE00i), in ../src of the case folder.
samples() { mkdir -p ../src && "$old/kvt-flightgen" -n "$1" -t "${2:-60}" ../src >/dev/null; }

data_help() {
  fresh help
  data help -q -h
  data help2 _H
  data long-help --help
  data version --version
  data bad-switch -p2 -q -x -h
  data bad-port -q -p4
  data no-device -q -p no-such-device
  data not-serial -q -p /dev/null -d out
  recorder rec --flights 1 || return
  data bad-baud -q -b12345 -p ../tty
  data bad-day -q -p ../tty -s320726
  data bad-day2 -q -p ../tty -s2026-07-01
  stop_recorder
  snap after
}

data_quiet() {
  fresh quiet
  mkdir out
  samples 2
  recorder rec ../src/SAMPLE001.KVT ../src/SAMPLE002.KVT --flights 1 --flight-seconds 60 || return
  data all -q -p ../tty -d out
  data again -q -p ../tty -d out
  data overwrite -q -o -i -p ../tty -d out -b 38400
  data log -i -q -o -p ../tty -d out log.txt
  printf 'my notes\r\n' >notes.txt
  data notes -i -q -o -p ../tty -d out notes.txt
  data pattern -i -q -o -p ../tty -d out 'log?.txt'
  printf 'earlier' >out/67FK03F1.KVT
  rm out/67FK03F2.*
  data partly -q -p ../tty -d out
  stop_recorder
  snap after
}

data_select() {
  fresh select
  mkdir out day none
  samples 3
  recorder rec ../src/SAMPLE001.KVT ../src/SAMPLE002.KVT ../src/SAMPLE003.KVT --flights 2 --flight-seconds 30 || return
  data last -p ../tty -l -i -b 38400
  data day -s150726 -i -p ../tty -d day
  data other-day -s010726 -i -p ../tty -d out
  data no-day -s020726 -i -p ../tty -d none
  data names -i -q -p ../tty -n GLIDER.IGC -d out
  data long-name -i -q -p ../tty "-n  LONGNAMEX" -d out
  data no-terminal -p ../tty -d out
  stop_recorder
  snap after
}

data_empty() {
  fresh empty
  recorder rec --flights 0 || return
  data empty -p ../tty
  data empty-options -p ../tty -i -d " my flights " -s250598
  stop_recorder
  recorder types --type "ORBET GPS" --flights 1 --flight-seconds 20 || return
  data pmw -i -q -p ../tty
  stop_recorder
  recorder wuz --type "wuz 2000" --flights 1 --flight-seconds 20 || return
  data wuz -q -p ../tty
  stop_recorder
  snap after
}

data_ranges() {
  # A flight of more than sixteen 1000-byte blocks, read in two ranges; one that wraps
  # around the page ring; a checksum error in the second range.
  fresh ranges
  mkdir out wrap bad
  samples 1 1200
  recorder two --block-size 1000 --baud 0 ../src/SAMPLE001.KVT || return
  data two -q -p ../tty -d out -b 38400
  stop_recorder
  recorder wrap --block-size 1000 --baud 0 --pages 8-15 --start 15:30000 ../src/SAMPLE001.KVT || return
  data wrap -i -q -p ../tty -d wrap -b 38400
  stop_recorder
  recorder bad --block-size 1000 --baud 0 --fault E6:corrupt@2 ../src/SAMPLE001.KVT || return
  data bad -i -q -p ../tty -d bad -b 38400
  stop_recorder
  snap after
}

data_faults() {
  # A recorder that refuses a range, corrupts or cuts an answer, or sends no decrypt table.
  fresh faults
  samples 2
  local t fault n=0
  for t in select:refuse@1 E6:corrupt@1 E6:cut sizes:corrupt logbook:corrupt=2 \
           decrypt:silent decrypt:corrupt E7:corrupt; do
    n=$((n + 1))
    mkdir "out$n"
    fault=$t
    recorder "fault$n" --block-size 1000 --fault "$fault" ../src/SAMPLE001.KVT ../src/SAMPLE002.KVT || return
    data "fault$n" -q -p ../tty -d "out$n" -b 38400
    stop_recorder
  done
  snap after
}

data_silence() {
  # No answer at all, and none in the logbook: the run ends after the silence (shortened, as
  # the suite does).
  fresh silence
  mkdir out
  local fault
  for fault in syn:silent logbook:silent; do
    recorder "${fault%%:*}" --fault "$fault" || return
    KVT_TEST_SILENCE_MS=1500 data "${fault%%:*}" -q -p ../tty -d out
    stop_recorder
  done
  snap after
}

data_disk() {
  # The IGC file does not fit on the "disk" (a file size limit) while the flight file does.
  fresh disk
  mkdir out
  samples 1
  recorder rec ../src/SAMPLE001.KVT || return
  x full setsid -w bash -c "trap '' XFSZ; ulimit -f 2; exec DATA-KVT -q -p ../tty -d out"
  stop_recorder
  snap after
}

data_long() {
  # A 10-hour flight at one fix a second (580 KB, RSA-signed, eighteen 32 KB blocks: two
  # ranges), from a fast sender, converted.
  fresh long
  mkdir out
  mkdir -p ../src
  "$old/kvt-flightgen" -n 1 -t 36000 -b 32400 -s 22 -y rsa -e RSA ../src >/dev/null
  "$old/kvt-keys" sign -r 1042 ../src/SAMPLE001.RSA ../src/LONG.KVT >/dev/null
  recorder rec --baud 0 --pages 8-63 ../src/LONG.KVT || return
  data long -q -p ../tty -d out -b 38400
  stop_recorder
  snap after
}

data_logbook() {
  # 60 flights in the logbook: the last one, and a day of three.
  fresh logbook
  mkdir out day
  recorder rec --flights 60 --flight-seconds 5 --style none || return
  data last -l -i -p ../tty -d out -b38400
  data day -q -i -s020726 -p ../tty -d day -b38400
  stop_recorder
  # The recorder's own samples signed with a ring key, RSA and CRC by turns, converted.
  mkdir mixed
  recorder mixed --flights 3 --style mixed --key 1002 --flight-seconds 40 || return
  data mixed -q -p ../tty -d mixed -b38400
  data no-folder -q -p ../tty -d missing -b38400
  stop_recorder
  snap after
}

data_signal() {
  # SIGTERM in the middle of a download that would replace a file: the exit status and the
  # folder are compared (the earlier file stays, no part file is left), not the output,
  # whose last dots depend on the moment of the signal.
  fresh signal
  mkdir out
  samples 1 600
  printf 'earlier' >out/67FK03F1.KVT
  recorder rec ../src/SAMPLE001.KVT || return
  DATA-KVT -q -o -b2400 -p ../tty -d out >../signal.out 2>&1 </dev/null &
  local pid=$! i rc=0
  for i in $(seq 600); do
    grep -aqF "Downloading out/67FK03F1.KVT:" ../signal.out 2>/dev/null && [ "$(ls -A out | wc -l)" = 2 ] && break
    sleep 0.05
  done
  [ "$(ls -A out | wc -l)" = 2 ] || note "no download under way"
  kill -TERM "$pid"
  wait "$pid" || rc=$?
  echo "$rc" >"$res/term.rc"
  rec_name=""
  stop_recorder
  snap after
}

group_data() {
  par data_help data_quiet data_select data_empty data_ranges data_faults data_silence data_disk \
      data_long data_logbook data_signal
}

# ---------------------------------------------------------------------------------------------
# DATA-KVT's logbook window in tmux (80x25) against the emulator. Screens are captured only
# where the program waits for a key, so that they are the same on every run.

tmux_sock=""
screen() { tmux -L "$tmux_sock" capture-pane -p -t menu 2>/dev/null; }
# The screen with its colours and attributes (as escape sequences).
screen_e() { tmux -L "$tmux_sock" capture-pane -p -e -t menu 2>/dev/null; }
keys() { tmux -L "$tmux_sock" send-keys -t menu "$@"; }
# wait_for TEXT [SECONDS]: waits until the screen shows TEXT (at most 60 s by default).
wait_for() {
  local i
  for i in $(seq $((${2:-60} * 20))); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  note "the screen never showed: $1"
  screen >"$res/screen-at-failure"
  return 1
}
# wait_gone TEXT: waits until the screen no longer shows TEXT (at most 60 s).
wait_gone() {
  local i
  for i in $(seq 1200); do
    screen | grep -qF -- "$1" || return 0
    sleep 0.05
  done
  note "the screen still showed: $1"
  screen >"$res/screen-at-failure"
  return 1
}
# shot NAME: the screen, once two captures a tenth of a second apart agree (so that no
# capture lands in the middle of a redraw).
shot() {
  local prev="" cur i
  for i in $(seq 100); do
    cur=$(screen_e)
    [ "$cur" = "$prev" ] && break
    prev=$cur
    sleep 0.1
  done
  printf '%s\n' "$cur" >"$res/$1.screen"
}

# window SWITCHES...: DATA-KVT on the emulator in a tmux pane; the exit status goes to
# ../status, the end to the screen.
window() {
  tmux_sock=kvt-diff-$$-$side-$case
  : >"$work/$side/tmux/$tmux_sock"
  cat >"../run.sh" <<EOF
export PATH='$bin':"\$PATH" LC_ALL=C.UTF-8 KVT_TEST_RUN_AT=$KVT_TEST_RUN_AT
cd '$run' || exit 1
DATA-KVT -p ../tty $*
echo \$? >../status
echo PROGRAM-ENDED
sleep 120
EOF
  LC_ALL=C.UTF-8 tmux -L "$tmux_sock" -f /dev/null new-session -d -s menu -x 80 -y 25 "bash ../run.sh"
  tmux -L "$tmux_sock" set-option -t menu status off >/dev/null
  wait_for "Flight logbook"
}
end_window() {
  local name=$1
  keys Escape
  wait_for PROGRAM-ENDED 30 && shot "$name"
  cp ../status "$res/$name.status" 2>/dev/null
  tmux -L "$tmux_sock" kill-server 2>/dev/null
}

window_mark() {
  # Open, mark the first flight, download it (and convert it), look at it, leave.
  fresh mark
  export LC_ALL=C.UTF-8
  samples 3 300
  recorder rec ../src/SAMPLE001.KVT ../src/SAMPLE002.KVT ../src/SAMPLE003.KVT || return
  window || return
  wait_for "1/3   ║" && shot open
  keys IC
  wait_for "2/3   ║" && shot marked
  keys F2
  wait_for "1 downloaded" && shot downloaded
  keys Up
  wait_for "1/3   ║"
  keys F3
  wait_for "Flight 1: " && shot flight
  keys Escape
  wait_for "F3 Flight" && shot closed
  end_window end
  stop_recorder
  snap after
}

window_all() {
  # Every flight at once, no conversion; then the window again, where they are on disk.
  fresh all
  export LC_ALL=C.UTF-8
  samples 2 120
  recorder rec --flights 1 --flight-seconds 60 ../src/SAMPLE001.KVT ../src/SAMPLE002.KVT || return
  window -i || return
  wait_for "1/3   ║"
  keys +
  wait_for "[+]" && shot all-marked
  keys F2
  wait_for "3 downloaded" && shot downloaded
  end_window end
  window -i || return
  wait_for "1/3   ║" && shot again
  keys End
  keys F2
  wait_for "overwrite? (Y/N)" && shot exists
  keys n
  wait_gone "overwrite? (Y/N)" && shot declined
  end_window end-again
  stop_recorder
  snap after
}

window_faults() {
  # A range the recorder refuses three times (the error box waits for a key), then a download
  # whose first block comes with a bad checksum and is asked for again.
  fresh faults
  export LC_ALL=C.UTF-8
  samples 2 120
  recorder rec --fault select:refuse@1-3 --fault E6:corrupt@1 ../src/SAMPLE001.KVT ../src/SAMPLE002.KVT || return
  window -o || return
  wait_for "1/2   ║"
  keys F2
  wait_for "Flight not read OK!" && shot refused
  keys Space
  wait_for "1 failed" && shot after-refused
  keys F2
  wait_for "1 downloaded" && shot downloaded
  end_window end
  stop_recorder
  snap after
}

group_window() { par window_mark window_all window_faults; }

# ---------------------------------------------------------------------------------------------
# The tools: each side's kvt-flightgen, kvt-keys and kvt-recorder on the same switches.

tools_cases() {
  fresh tools flights
  local p s name switches
  for p in "${programs[@]}"; do
    x "help-$p" "$p" --help
    x "version-$p" "$p" --version
  done
  x keys-usage kvt-keys
  x sign-help kvt-keys sign --help
  x score-usage kvt-score
  x flightgen-bad kvt-flightgen -y square
  for s in "${shapes[@]}"; do
    name=${s%%|*}
    mkdir -p "gen-$name"
    x "shape-$name" bash -c "$(declare -f make_shape); make_shape '$bin' '$s' 'gen-$name'"
    switches=${s#*|}
    mkdir "info-$name"
    # shellcheck disable=SC2086
    x "info-$name" kvt-flightgen -i ${switches%|*} "info-$name"
  done
  x keyset kvt-keys -s 7 keyset
  x sign-c kvt-keys sign -c plain_1.KVT signed-c.KVT
  x sign-b kvt-keys sign -b plain_1.KVT signed-b.KVT
  x sign-r kvt-keys sign -r 0101 plain_1.KVT signed-r.KVT
  x sign-k kvt-keys sign -k keyset/private-keys.txt -r 1001 plain_1.KVT signed-k.KVT
  x sign-wrong kvt-keys sign -r 0101 crc.WUZ signed-wrong.KVT
  x rec-not-flight kvt-recorder rsa_b.IGC
  x rec-bad-fault kvt-recorder --fault E6:melt
  snap after
}

group_tools() { tools_cases; }

# ---------------------------------------------------------------------------------------------

# side NAME BIN: every group of one side, side by side.
run_side() {
  side=$1 bin=$2
  export PATH=$bin:$PATH
  mkdir -p "$work/$side/pids" "$work/$side/tmux" "$work/$side/res" "$work/$side/run"
  local g
  for g in "${groups[@]}"; do (group=$g; "group_$g") & done
  wait
}

if ! make_inputs >"$work/inputs.log" 2>&1; then
  echo "differential: the inputs could not be made by the old tools:" >&2
  tail -n 20 "$work/inputs.log" >&2
  exit 2
fi
run_side old "$old" &
run_side new "$new" &
wait

# view FILE: the file as text (cat -A: CR as ^M, line ends as $) or, holding a NUL byte or
# most bytes outside ASCII, as a hex dump.
view() {
  if [ -L "$1" ]; then
    echo "link to $(readlink "$1")"
  elif [ -f "$1" ] && perl -e 'local $/; $_ = <STDIN>; exit((/\0/ || tr/\x80-\xff// * 4 > length) ? 0 : 1)' <"$1"; then
    od -Ax -tx1z -v "$1"
  elif [ -f "$1" ]; then
    cat -A "$1"
  else
    echo "(missing)"
  fi
}

present() { [ -e "$1" ] || [ -L "$1" ]; }

status=0
for g in "${groups[@]}"; do
  a=$work/old/res/$g b=$work/new/res/$g
  total=$( (cd "$a" 2>/dev/null && find . -type f -o -type l) | wc -l)
  mapfile -t differing < <(
    { (cd "$a" 2>/dev/null && find . -type f -o -type l); (cd "$b" 2>/dev/null && find . -type f -o -type l); } |
      sort -u | while IFS= read -r f; do
        if [ -L "$a/$f" ] || [ -L "$b/$f" ]; then
          [ "$(readlink "$a/$f" 2>&1)" = "$(readlink "$b/$f" 2>&1)" ] || echo "$f"
        else
          cmp -s "$a/$f" "$b/$f" || echo "$f"
        fi
      done)
  if [ "${#differing[@]}" = 0 ]; then
    printf '%-8s identical (%d files compared)\n' "$g" "$total"
    continue
  fi
  status=1
  printf '%-8s DIFFERENT: %d of %d files compared\n' "$g" "${#differing[@]}" "$total"
  # The first two differences of the group in full, the names of the next ten.
  shown=0
  for f in "${differing[@]}"; do
    f=${f#./}
    shown=$((shown + 1))
    if [ "$shown" -le 2 ] && ! present "$a/$f"; then
      echo "  only in new: $f"
    elif [ "$shown" -le 2 ] && ! present "$b/$f"; then
      echo "  only in old: $f"
    elif [ "$shown" -le 2 ]; then
      diff -u --label "old/$g/$f" --label "new/$g/$f" <(view "$a/$f") <(view "$b/$f") |
        head -n 40 | cut -c 1-200
    elif [ "$shown" -le 12 ]; then
      echo "  also differs: $f"
    else
      echo "  ... and $(( ${#differing[@]} - 12 )) more"
      break
    fi
  done
done
if [ -s "$work/old/broken" ]; then
  echo "differential: the old programs could not be run through every case:"
  sed 's/^/  /' "$work/old/broken"
  status=2
fi
if [ -s "$work/new/broken" ]; then
  echo "differential: the new programs did not get through every case:"
  sed 's/^/  /' "$work/new/broken"
  [ "$status" = 2 ] || status=1
fi
echo "differential: $(( $(date +%s) - started )) s, $([ "$status" = 0 ] && echo identical || echo "exit status $status")"
exit "$status"
}
