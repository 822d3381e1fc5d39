#!/usr/bin/env bash
# Installation and packaging end to end: what a packager and a user of the installed
# programs get.
# Usage: package_test.sh CASE BUILD_DIR SOURCE_DIR VERSION
#   install      cmake --install into a temporary prefix: the file list, the programs
#                component alone, and the installed programs at work (download from the
#                installed emulator, convert, validate) away from the source tree
#   man          every installed manual page renders without a warning of man, and names
#                every switch that its program's help lists
#   deb          the Debian package from the build's CPack configuration: name, metadata,
#                contents, and every program of the unpacked package runs with --version
#   no_testing   a configure with -DBUILD_TESTING=OFF and GoogleTest unfindable; a program
#                builds and there are no tests
#   make_plain   a plain `make` installs no packages; `make test` and `make demo` do
#   completion   the bash completion sourced in bash, over a table of command lines
set -euo pipefail
case_name=$1
build=$(cd "$2" && pwd)
src=$(cd "$3" && pwd)
version=$4
work=$(mktemp -d)
rec_pid=""
cleanup() {
  if [ -n "$rec_pid" ]; then kill "$rec_pid" 2>/dev/null || true; wait "$rec_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

fail() { echo "FAIL: $case_name: $*" >&2; exit 1; }

user_programs=(DATA-KVT CONV-KVT VALI-KVT)
tools=(kvt-recorder kvt-keys kvt-flightgen)
programs=("${user_programs[@]}" "${tools[@]}")

# same WANT GOT WHAT: compares two texts, showing the difference.
same() {
  [[ "$1" == "$2" ]] && return 0
  diff <(printf '%s\n' "$1") <(printf '%s\n' "$2") >&2 || true
  fail "$3 differs (< expected, > got)"
}

# Relative paths of the files and links under a folder, sorted.
file_list() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort); }

case $case_name in
  install)
    cmake --install "$build" --prefix "$work/usr" >install.log 2>&1 || { cat install.log; fail "install"; }
    want=$(
      for p in "${programs[@]}"; do echo "bin/$p"; echo "share/man/man1/$p.1.gz"; done
      for p in "${user_programs[@]}"; do echo "share/bash-completion/completions/$p"; done
      printf '%s\n' share/doc/kvt-tools/README.md share/doc/kvt-tools/copyright \
        share/doc/kvt-tools/docs/real-recorder.md share/doc/kvt-tools/kvt-recorder.md
    )
    same "$(LC_ALL=C sort <<<"$want")" "$(file_list usr)" "installed files"
    for p in "${programs[@]}"; do [ -x "usr/bin/$p" ] || fail "usr/bin/$p is not executable"; done

    cmake --install "$build" --prefix "$work/programs" --component programs >/dev/null
    same "$(printf '%s\n' "${user_programs[@]}" | LC_ALL=C sort)" "$(file_list programs/bin)" \
      "bin of the programs component"

    # The installed programs at work, in a folder away from the build and the source tree.
    bin=$work/usr/bin
    mkdir -p run/flights && cd run
    "$bin/kvt-recorder" --flights 2 --flight-seconds 300 >recorder.out 2>&1 &
    rec_pid=$!
    device=""
    for _ in $(seq 100); do
      device=$(head -n 1 recorder.out 2>/dev/null || true)
      [ -n "$device" ] && break
      sleep 0.05
    done
    [ -n "$device" ] || { cat recorder.out; fail "the installed kvt-recorder printed no device"; }
    rc=0
    "$bin/DATA-KVT" -q -b38400 -p "$device" -d flights </dev/null >data.out 2>&1 || rc=$?
    [ "$rc" -eq 0 ] || { tr '\r' '\n' <data.out; fail "DATA-KVT exit status $rc"; }
    kill "$rec_pid"; wait "$rec_pid" 2>/dev/null || true; rec_pid=""
    # The emulator's samples are signed CRC, then RSA: both files of each validate.
    mapfile -t flights < <(cd flights && ls ./*.KVT)
    [ "${#flights[@]}" -eq 2 ] || fail "downloaded ${#flights[@]} flights, expected 2"
    for f in "${flights[@]}"; do
      f=${f#./}
      rc=0; out=$(cd flights && "$bin/VALI-KVT" "$f") || rc=$?
      [ "$rc" -eq 66 ] && [[ $out == *"integrity OK."* ]] || fail "VALI-KVT $f: status $rc: $out"
      rm "flights/${f%.KVT}.IGC"
      "$bin/CONV-KVT" "flights/$f" >/dev/null || fail "CONV-KVT $f"
      rc=0; out=$(cd flights && "$bin/VALI-KVT" "${f%.KVT}.IGC") || rc=$?
      [ "$rc" -eq 65 ] && [[ $out == *"integrity OK."* ]] || fail "VALI-KVT ${f%.KVT}.IGC: status $rc: $out"
    done
    # The tools sign with the built-in test keys; the signature verifies.
    "$bin/kvt-flightgen" -n 1 -t 120 -y rsa -e RSA . >/dev/null
    "$bin/kvt-keys" sign -r 2001 SAMPLE001.RSA RING.KVT
    rc=0; "$bin/VALI-KVT" RING.KVT >/dev/null || rc=$?
    [ "$rc" -eq 66 ] || fail "VALI-KVT on a file signed by the installed kvt-keys: status $rc"
    # man finds the installed pages by the prefix.
    [ "$(man -M "$work/usr/share/man" -w VALI-KVT)" = "$work/usr/share/man/man1/VALI-KVT.1.gz" ] ||
      fail "man does not find the installed VALI-KVT page"
    ;;

  man)
    cmake --install "$build" --prefix "$work/usr" >/dev/null
    for p in "${programs[@]}"; do
      page=$work/usr/share/man/man1/$p.1.gz
      warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
      [ -z "$warnings" ] || fail "$p(1): $warnings"
      text=$(MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null | col -b)
      for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES; do
        grep -q "^$section\$" <<<"$text" || fail "$p(1) has no $section section"
      done
      [[ $text == *"kvt-tools $version"* ]] || fail "$p(1) does not show version $version"
      # Every switch the program's own help lists is described on its page.
      help=$("$build/bin/$p" --help 2>&1 || true)
      [ "$p" = DATA-KVT ] && help=$("$build/bin/$p" -h 2>&1 || true)
      [ "$p" = kvt-keys ] && help=$("$build/bin/$p" sign 2>&1 || true)$'\n'$("$build/bin/$p" 2>&1 || true)
      while read -r switch; do
        grep -qF -e "$switch" <<<"$text" || fail "$p(1) does not describe $switch"
      done < <(grep -oE '(^|[[ (|,])--?[a-zA-Z?][a-z-]*' <<<"$help" | sed 's/^[[ (|,]//' | sort -u)
    done
    ;;

  deb)
    arch=$(dpkg --print-architecture)
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >cpack.log 2>&1 ||
      { cat cpack.log; fail "cpack"; }
    deb=$work/out/kvt-tools_${version}_${arch}.deb
    [ -f "$deb" ] || { ls out; fail "no package kvt-tools_${version}_${arch}.deb"; }
    [ "$(dpkg-deb -f "$deb" Package)" = kvt-tools ] || fail "package name"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
    # The dependencies come from the shared libraries the programs use.
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libc6 libgmp10 libncursesw6; do
      [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] ||
        fail "Depends lacks $lib: $depends"
    done
    dpkg-deb -x "$deb" root
    for p in "${programs[@]}"; do
      [ -x "root/usr/bin/$p" ] || fail "no /usr/bin/$p in the package"
      [ -f "root/usr/share/man/man1/$p.1.gz" ] || fail "no manual page of $p in the package"
    done
    [ -s root/usr/share/doc/kvt-tools/copyright ] || fail "no copyright file in the package"
    for p in "${user_programs[@]}"; do
      [ -f "root/usr/share/bash-completion/completions/$p" ] || fail "no completion for $p"
    done
    # Every program of the unpacked package runs, from an empty folder.
    mkdir empty && cd empty
    for p in "${programs[@]}"; do
      rc=0; out=$("$work/root/usr/bin/$p" --version 2>&1) || rc=$?
      [ "$rc" -eq 0 ] || fail "$p --version: exit status $rc: $out"
      [[ $out == *"$version"* ]] || fail "$p --version does not show $version: $out"
      [ -z "$(ls -A)" ] || fail "$p --version left files: $(ls -A)"
    done
    ;;

  no_testing)
    cmake -S "$src" -B "$work/b" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
      >configure.log 2>&1 || { cat configure.log; fail "configure"; }
    cmake --build "$work/b" --target CONV-KVT -j 2 >build.log 2>&1 || { tail -n 30 build.log; fail "build"; }
    [ -x "$work/b/bin/CONV-KVT" ] || fail "no CONV-KVT"
    ! cmake --build "$work/b" --target help | grep -E '_test$|_fuzz$' || fail "test programs are configured"
    (cd "$work/b" && ctest -N) | grep -q 'Total Tests: 0' || fail "ctest finds tests"
    ;;

  make_plain)
    # Dry runs: only the commands are printed, recipes of sub-makes included.
    plain=$(make -n -C "$src" 2>&1)
    [[ $plain != *deps.sh* && $plain != *apt-get* ]] || fail "plain make installs packages: $plain"
    [[ $plain == *"cmake --build build"* ]] || fail "plain make does not build: $plain"
    for target in test demo deps; do
      [[ $(make -n -C "$src" "$target" 2>&1) == *deps.sh* ]] || fail "make $target installs nothing"
    done
    [[ $(make -n -C "$src" package 2>&1) == *"cpack -G DEB"* ]] || fail "make package runs no cpack"
    ;;

  completion)
    mkdir -p flights/sub dev/by-id
    touch flights/A.KVT flights/b.kvt flights/c.Igc flights/d.pmw flights/E.WUZ \
      flights/notes.txt flights/FLIGHT flights/x.kvt.bak
    touch dev/by-id/usb-Maker_Adapter_A1-if00-port0 dev/ttyUSB0 dev/ttyUSB3 \
      "dev/pci-0000:00:14.0-usb-0:2:1.0-port0"
    # Each case: command line | expected replies, sorted, joined by '|'.
    cases=(
      "CONV-KVT |A.KVT|E.WUZ|b.kvt|d.pmw|sub"
      "VALI-KVT |A.KVT|E.WUZ|b.kvt|c.Igc|d.pmw|sub"
      "VALI-KVT c|c.Igc"
      "VALI-KVT --r|--require-rsa "
      "VALI-KVT c.Igc -|--help |--require-rsa |--version "
      "CONV-KVT n|"
      "DATA-KVT -b |19200 |2400 |38400 |4800 |9600 "
      "DATA-KVT -q -b3|-b38400 "
      "DATA-KVT -b 1|19200 "
      "DATA-KVT -p |$work/dev/by-id/usb-Maker_Adapter_A1-if00-port0 |$work/dev/pci-0000:00:14.0-usb-0:2:1.0-port0 |$work/dev/ttyUSB0 |$work/dev/ttyUSB3 "
      "DATA-KVT -p $work/dev/t|$work/dev/ttyUSB0 |$work/dev/ttyUSB3 "
      "DATA-KVT -p$work/dev/ttyUSB3|-p$work/dev/ttyUSB3 "
      "DATA-KVT -p $work/dev/pci-0000:00:14.0-usb|14.0-usb-0:2:1.0-port0 "
      "DATA-KVT -d s|sub/"
      "DATA-KVT -q -|--help |--version |-b |-d |-h |-i |-l |-n |-o |-p |-q |-s "
      "DATA-KVT -n |"
      "DATA-KVT -q no|notes.txt"
    )
    cd flights
    for c in "${cases[@]}"; do
      line=${c%%|*}
      want=${c#*|}
      got=$(bash --norc --noprofile -c '
        source "$1"
        # Serial devices from the test folder instead of /dev; ttyACM matches nothing.
        _kvt_serial_patterns=("$2/dev/by-id/*" "$2/dev/pci-*" "$2/dev/ttyUSB*" "$2/dev/ttyACM*")
        COMP_LINE=$3; COMP_POINT=${#3}
        read -r -a words <<<"$3"
        registered=$(complete -p "${words[0]}") || exit 3
        func=${registered#*-F }; func=${func%% *}
        "$func" "${words[0]}"
        printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd "|"
      ' _ "$src/scripts/kvt-completion.bash" "$work" "$line") || fail "completion of '$line' failed"
      same "$want" "$got" "completion of '$line'"
    done
    ;;

  *) fail "unknown case" ;;
esac
