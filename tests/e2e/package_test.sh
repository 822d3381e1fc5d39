#!/usr/bin/env bash
# Installation and packaging end to end: what a packager and a user of the installed
# programs get.
# Usage: package_test.sh CASE BUILD_DIR SOURCE_DIR VERSION
#   install      cmake --install into a temporary prefix: the file list, the programs
#                component alone, and the installed programs at work (download from the
#                installed emulator, convert, validate) away from the source tree
#   man          every installed manual page renders without a warning of man, and names
#                every switch that its program's help lists
#   deb          the two Debian packages from the build's CPack configuration (kvt-tools,
#                kvt-tools-testkit): names, metadata, contents, lintian without an error or
#                a warning, and every program of the unpacked packages runs with --version
#   no_testing   a configure with -DBUILD_TESTING=OFF and GoogleTest unfindable; a program
#                builds and there are no tests
#   own_keys     a validator built with a key set of its own (kvt-keys -s SEED), testing
#                off: it verifies files signed with that set and refuses files signed with
#                the test keys, and the reverse for the test build; its banner carries no
#                test-key notice, it holds no private key, and a set that shares a file
#                with the test set gets the notice back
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

user_programs=(DATA-KVT CONV-KVT VALI-KVT kvt-score)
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
        share/doc/kvt-tools/changelog.gz share/doc/kvt-tools/docs/real-recorder.md \
        share/doc/kvt-tools-testkit/copyright share/doc/kvt-tools-testkit/changelog.gz \
        share/doc/kvt-tools-testkit/kvt-recorder.md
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
    command -v lintian >/dev/null || fail "lintian is not installed (make deps installs it)"
    arch=$(dpkg --print-architecture)
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >cpack.log 2>&1 ||
      { cat cpack.log; fail "cpack"; }
    main=kvt-tools_${version}_${arch}.deb
    kit=kvt-tools-testkit_${version}_${arch}.deb
    same "$(printf '%s\n' "$kit" "$main")" "$(cd out && ls ./*.deb | sed 's|^\./||' | LC_ALL=C sort)" \
      "packages written"
    # Package | the libraries its Depends must name | its files besides the doc folder's
    # copyright and changelog.gz.
    packages=(
      "kvt-tools|libc6 libgmp10 libncursesw6 libnettle8|$(
        for p in "${user_programs[@]}"; do
          echo "usr/bin/$p"; echo "usr/share/man/man1/$p.1.gz"
          echo "usr/share/bash-completion/completions/$p"
        done
        printf '%s\n' usr/share/doc/kvt-tools/README.md usr/share/doc/kvt-tools/docs/real-recorder.md)"
      "kvt-tools-testkit|libc6 libgmp10|$(
        for p in "${tools[@]}"; do echo "usr/bin/$p"; echo "usr/share/man/man1/$p.1.gz"; done
        echo usr/share/doc/kvt-tools-testkit/kvt-recorder.md)"
    )
    for entry in "${packages[@]}"; do
      IFS='|' read -r name libs files <<<"${entry//$'\n'/ }"
      deb=$work/out/${name}_${version}_${arch}.deb
      [ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "$name: package name"
      [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$name: package version"
      [ "$(dpkg-deb -f "$deb" Source)" = kvt-tools ] || fail "$name: source package"
      [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "$name: no maintainer"
      # The dependencies come from the shared libraries the programs use.
      depends=$(dpkg-deb -f "$deb" Depends)
      for lib in $libs; do
        [[ $depends == *"$lib "* || $depends == *"$lib,"* || $depends == *"$lib" ]] ||
          fail "$name: Depends lacks $lib: $depends"
      done
      want=$(printf '%s\n' $files "usr/share/doc/$name/copyright" "usr/share/doc/$name/changelog.gz")
      dpkg-deb -x "$deb" "root-$name"
      same "$(LC_ALL=C sort <<<"$want")" "$(file_list "root-$name")" "files of $name"
      # The changelog's newest entry is this version.
      head=$(gzip -dc "root-$name/usr/share/doc/$name/changelog.gz" | head -n 1)
      [[ $head == "kvt-tools ($version) "* ]] || fail "$name: changelog begins with: $head"
      rc=0; out=$(lintian --fail-on error,warning "$deb" 2>&1) || rc=$?
      [ "$rc" -eq 0 ] || fail "$name: lintian (status $rc): $out"
      # The programs parse untrusted uploads: built hardened (PIE, RELRO with BIND_NOW,
      # FORTIFY_SOURCE, stack protector), so lintian names none of its hardening tags, not
      # even at its informational level. Sanitizer builds instrument instead.
      if [ "${KVT_HARDENED:-ON}" = ON ]; then
        hard=$(lintian -I "$deb" 2>&1 | grep -E 'hardening-' || true)
        [ -z "$hard" ] || fail "$name: not hardened: $hard"
      fi
    done
    # Installing the validator brings no signer along: the programs' package does not ask
    # for the test kit.
    relations=$(dpkg-deb -f "$work/out/$main" Depends Pre-Depends Recommends)
    [[ $relations != *testkit* ]] || fail "kvt-tools pulls in the test kit: $relations"
    # Every program of the unpacked packages runs, from an empty folder.
    mkdir empty && cd empty
    for p in "${user_programs[@]}" "${tools[@]}"; do
      exe=$work/root-kvt-tools/usr/bin/$p
      [ -x "$exe" ] || exe=$work/root-kvt-tools-testkit/usr/bin/$p
      rc=0; out=$("$exe" --version 2>&1) || rc=$?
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

  own_keys)
    # The maker's official validator: a key set of its own, testing off (no test kit).
    "$build/bin/kvt-keys" -s 4711 own || fail "kvt-keys -s 4711 own"
    cmake -S "$src" -B "$work/b" -DBUILD_TESTING=OFF -DKVT_KEY_DIR="$work/own" \
      >configure.log 2>&1 || { cat configure.log; fail "configure with the own key set"; }
    cmake --build "$work/b" --target VALI-KVT -j 2 >build.log 2>&1 || { tail -n 30 build.log; fail "build"; }
    [ -z "$(find "$work/b" -name 'libkvt_testkit*')" ] || fail "the validator's build built the test kit"
    own=$work/b/bin/VALI-KVT
    test=$build/bin/VALI-KVT

    # An RSA-style sample, signed with the built-in key and a ring key of each set, and
    # the IGC file of each.
    mkdir files
    "$build/bin/kvt-flightgen" -n 1 -t 120 -y rsa -e RSA . >/dev/null
    "$build/bin/kvt-keys" sign -k own/private-keys.txt -b SAMPLE001.RSA files/OWNB.KVT
    "$build/bin/kvt-keys" sign -k own/private-keys.txt -r 1042 SAMPLE001.RSA files/OWNR.KVT
    "$build/bin/kvt-keys" sign -b SAMPLE001.RSA files/TESTB.KVT
    "$build/bin/kvt-keys" sign -r 1042 SAMPLE001.RSA files/TESTR.KVT
    "$build/bin/CONV-KVT" 'files/*.KVT' >/dev/null || fail "CONV-KVT"
    cd files
    # File | status from the own build | status from the test build.
    cases=(
      "OWNB.KVT 66 67" "OWNB.IGC 65 67" "OWNR.KVT 66 67" "OWNR.IGC 65 67"
      "TESTB.KVT 67 66" "TESTB.IGC 67 65" "TESTR.KVT 67 66" "TESTR.IGC 67 65"
    )
    for c in "${cases[@]}"; do
      read -r file want_own want_test <<<"$c"
      for build_of in own test; do
        want=want_$build_of
        rc=0; out=$("${!build_of}" "$file") || rc=$?
        [ "$rc" -eq "${!want}" ] || fail "$build_of build on $file: status $rc, expected ${!want}: $out"
        if [ "$rc" -eq 67 ]; then
          [[ $out != *"integrity OK."* ]] || fail "$build_of build on $file: $out"
        else
          [[ $out == *"integrity OK."* ]] || fail "$build_of build on $file: $out"
        fi
      done
    done
    banner=$("$own" 2>&1 | tr -d '\r' | head -n 2 | tail -n 1)
    same "Uses the maker's key set for official validation." "$banner" "banner of the own build"
    # The JSON report says which keys the program carries.
    [[ $("$own" --json OWNB.KVT) == *'"pass":true,"reason":null,'*'"test_keys":false}'* ]] ||
      fail "--json of the own build: $("$own" --json OWNB.KVT)"
    [[ $("$test" --json TESTB.KVT) == *'"pass":true,"reason":null,'*'"test_keys":true}'* ]] ||
      fail "--json of the test build: $("$test" --json TESTB.KVT)"
    cd ..

    # The program holds the set's built-in public key and no private exponent, neither as
    # bytes nor as the key file's text.
    read -r _ _ modulus _ private < <(grep '^builtin ' own/private-keys.txt)
    program=$(od -An -v -tx1 "$own" | tr -d ' \n')
    as_bytes() { printf '%036s' "${1,,}" | tr ' ' 0; }  # 144 bits: 18 bytes, 36 digits
    [[ $program == *"$(as_bytes "$modulus")"* ]] || fail "the own build lacks its built-in key"
    [[ $program != *"$(as_bytes "$private")"* ]] || fail "the own build holds the private key"
    ! grep -qaF "$private" "$own" || fail "the own build holds the private key file's text"

    # A set with one ring of the test set is no set of its own: the notice is back. A
    # configure with tests refuses a set of its own outright.
    cp -r own mixed && cp "$src/keys/test/pubring1.bin" mixed/
    cmake -S "$src" -B "$work/b" -DKVT_KEY_DIR="$work/mixed" >configure.log 2>&1 ||
      { cat configure.log; fail "configure with the mixed key set"; }
    cmake --build "$work/b" --target VALI-KVT -j 2 >build.log 2>&1 || { tail -n 30 build.log; fail "build"; }
    [[ $("$own" 2>&1) == *"Uses the published TEST keys"* ]] || fail "no test-key notice with a test ring"
    rc=0; cmake -S "$src" -B "$work/t" -DKVT_KEY_DIR="$work/own" >configure.log 2>&1 || rc=$?
    [ "$rc" -ne 0 ] && grep -q 'BUILD_TESTING=OFF' configure.log ||
      { cat configure.log; fail "a build with tests took a key set of its own (status $rc)"; }
    ;;

  make_plain)
    # Dry runs: only the commands are printed, recipes of sub-makes included.
    plain=$(make -n -C "$src" 2>&1)
    [[ $plain != *deps.sh* && $plain != *apt-get* ]] || fail "plain make installs packages: $plain"
    [[ $plain == *"cmake --build build"* ]] || fail "plain make does not build: $plain"
    for target in test demo deps; do
      [[ $(make -n -C "$src" "$target" 2>&1) == *deps.sh* ]] || fail "make $target installs nothing"
    done
    # The demo installs what the build and the demo need, not the test tool chain.
    demo=$(make -n -C "$src" demo 2>&1)
    [[ $demo == *"deps.sh build"* ]] || fail "make demo installs the test tools: $demo"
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
      "VALI-KVT c.Igc -|--help |--json |--no-dump |--require-rsa |--version |--why "
      "VALI-KVT --w|--why "
      "VALI-KVT -- --w|"
      "VALI-KVT --why -- c|c.Igc"
      "CONV-KVT n|"
      "CONV-KVT A.KVT -|--help |--summary |--version "
      "kvt-score |A.KVT|E.WUZ|b.kvt|c.Igc|d.pmw|sub"
      "kvt-score A.KVT --|--help |--json |--version "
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
