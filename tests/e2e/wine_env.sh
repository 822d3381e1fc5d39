# Sourced by the tests that run the Windows programs under Wine, with the Windows programs the
# test runs as arguments: source wine_env.sh PROGRAM.exe... Ends the test with status 77
# (skipped) and the reason when one of them is not built (a plain build makes only the Linux
# programs; make test builds both), before anything of Wine is started. Then sets WINEPREFIX
# to a prefix of the test run (WINE_PREFIX_DIR, inside the build folder), creates it once
# (the first start of Wine writes the prefix; concurrent tests wait on a lock), and ends the
# test with status 77 and the reason when Wine cannot start at all. Wine's own diagnostics
# are off.
for program in "$@"; do
  if [ ! -f "$program" ]; then
    echo "SKIP: $program is not built (make windows-build builds the Windows programs;" \
      "make test builds and runs them)"
    exit 77
  fi
done
export WINEDEBUG=-all
# Wine turns the names of the Linux file system into the Windows programs' wide names by the
# locale's character set: UTF-8, whatever locale (or none) the test run was started with, so
# that names outside ASCII reach the programs as they are.
export LC_ALL=C.UTF-8
export WINEPREFIX=${WINE_PREFIX_DIR:?WINE_PREFIX_DIR must name the test prefix}
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko installer prompts in the prefix
if ! command -v wine >/dev/null 2>&1; then
  echo "SKIP: the wine command is not installed (Debian package wine)"
  exit 77
fi
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.kvt-ready" ]; then
    if timeout 300 wine cmd /c exit >"$WINEPREFIX.log" 2>&1 || [ -f "$WINEPREFIX/system.reg" ]; then
      # The first start leaves Wine's own services finishing the prefix in the background;
      # the tests start once they are done and the prefix's server has ended.
      timeout 60 wineserver -w >>"$WINEPREFIX.log" 2>&1
      touch "$WINEPREFIX/.kvt-ready"
    fi
  fi
) 9>"$WINEPREFIX.lock"
if [ ! -f "$WINEPREFIX/.kvt-ready" ]; then
  echo "SKIP: Wine cannot start here (prefix $WINEPREFIX):"
  tail -5 "$WINEPREFIX.log" 2>/dev/null
  exit 77
fi
