#!/usr/bin/env bash
# The unit tests of the Windows platform files (kvt-windows-tests.exe) under Wine: on a
# pseudo-terminal, so that Wine gives the program a console, and with Wine's COM6 linked to a
# pseudo-terminal whose far end echoes every byte (KVT_TEST_PORT=COM6).
# Usage: windows_units.sh TESTS_EXE   (WINE_PREFIX_DIR: the prefix)
set -uo pipefail
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/wine_env.sh" "$exe"
command -v script >/dev/null || { echo "SKIP: script (util-linux) is not installed"; exit 77; }
work=$(mktemp -d)
echo_pid=""
cleanup() {
  if [ -n "$echo_pid" ]; then kill "$echo_pid" 2>/dev/null; wait "$echo_pid" 2>/dev/null; fi
  rm -f "$WINEPREFIX/dosdevices/com6"
  rm -rf "$work"
}
trap cleanup EXIT

# The echoing far end: a raw pseudo-terminal; it keeps its own slave descriptor open, so the
# line never hangs up while the tests open and close it.
python3 -u - >"$work/echo.out" 2>&1 <<'PY' &
import os, pty, select, tty
master, slave = pty.openpty()
tty.setraw(slave)
print(os.ttyname(slave))
while True:
    select.select([master], [], [])
    os.write(master, os.read(master, 4096))
PY
echo_pid=$!
dev=""
for _ in $(seq 100); do
  dev=$(head -n 1 "$work/echo.out" 2>/dev/null)
  [ -n "$dev" ] && break
  sleep 0.05
done
[ -n "$dev" ] || { echo "FAIL: no echo line: $(cat "$work/echo.out")"; exit 1; }
ln -sfn "$dev" "$WINEPREFIX/dosdevices/com6"

export KVT_TEST_PORT=COM6
# Wine draws the console on the pseudo-terminal, so the results come from GoogleTest's XML.
cd "$work" || exit 1
# Wine runs in the pseudo-terminal's foreground process group: the shell that script starts
# (whatever SHELL names, /bin/sh when it is unset) execs it. A command started below it in a
# group of its own, as timeout makes one, is stopped by the terminal (SIGTTIN) as soon as the
# console reads its input. A run normally takes a few seconds; one that stalls fails with the
# test it stalled in.
timeout 120 script -qefc "exec wine '$exe' --gtest_color=no --gtest_output=xml:result.xml" \
  /dev/null </dev/null >out.txt 2>&1
rc=$?
if [ "$rc" -eq 124 ]; then
  echo "FAIL: the test program stalled for 120 s; last test started:" \
    "$(tr -d '\r' <out.txt | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | grep -ao 'RUN *\][A-Za-z0-9_./]*' | tail -1)"
  exit 1
fi
[ -s result.xml ] || { echo "FAIL: no test results (status $rc)"; tr -d '\r' <out.txt | tail -20; exit 1; }
# Every test must have run: a skip here means the console or the echo line was missing.
python3 - result.xml <<'PY'
import sys, xml.etree.ElementTree as ET
bad = 0
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    name = case.get("classname") + "." + case.get("name")
    failures = case.findall("failure")
    skipped = case.find("skipped") is not None or case.get("result") == "skipped"
    if failures or skipped:
        bad += 1
        print("FAIL", name, "(skipped)" if skipped else "")
        for f in failures:
            print("    " + (f.get("message") or "").replace("\n", "\n    "))
    else:
        print("ok  ", name)
sys.exit(1 if bad else 0)
PY
