# Sourced by the tests that run an npm package: npm_lock_install SOURCE DEST PACKAGE installs
# the package.json and package-lock.json of SOURCE into DEST, once: a DEST that holds PACKAGE
# from the same lock file never asks npm again. The install takes npm's cache first without
# any network, and only then asks the registry, briefly: an unreachable registry ends the
# test as skipped (status 77) within about a minute instead of npm's minutes of retries.
npm_lock_install() {
  local src=$1 dest=$2 package=$3
  if [ -f "$dest/node_modules/$package/package.json" ] &&
     cmp -s "$src/package-lock.json" "$dest/package-lock.json"; then
    return 0
  fi
  mkdir -p "$dest"
  cp "$src/package.json" "$src/package-lock.json" "$dest/"
  : >"$dest/npm.log"
  local try
  for try in "--offline" "--prefer-offline --fetch-retries=1 --fetch-timeout=15000 --fetch-retry-maxtimeout=15000"; do
    # shellcheck disable=SC2086 # the switches of one try, split on purpose
    (cd "$dest" && timeout 90 npm ci --no-audit --no-fund --loglevel=error $try >>npm.log 2>&1) &&
      return 0
  done
  echo "SKIP: npm could not install $package (registry unreachable?); see $dest/npm.log"
  exit 77
}
