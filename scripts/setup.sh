#!/usr/bin/env bash
# Installs what the three builds and their tests need, from Debian's packages
# only: the 32-bit Wine needs the i386 architecture. Does nothing when all is
# there; otherwise updates the package lists once and installs what is missing.
# Then the browser tests' driver, puppeteer-core, from the npm registry with
# npm ci (tests/browser/package-lock.json), when its lock file changed.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

packages=(
  cmake ninja-build g++ g++-multilib
  g++-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
  wine wine32:i386
  libtomlplusplus-dev googletest
  libedit-dev  # line editing at orvane-host's prompt (64-bit builds; the 32-bit one has a plain prompt)
  util-linux  # flock and setsid for the Wine launcher
  time bsdextrautils  # the benchmarks: peak memory of a run, the table
  clang libclang-rt-14-dev  # the fuzz targets: libFuzzer with ASan and UBSan
  chromium nodejs  # the trace viewer's tests: the browser, and node to drive it
  python3 cmark-gfm  # the release's HTML pages and the checks of the pages
  clang-format  # the house style of the C++ files, checked by the tests
  clang-tidy  # the checks of .clang-tidy (scripts/tidy.sh)
)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

# The browser tests' node modules: puppeteer-core, which downloads no browser
# (the tests use Debian's chromium). Reinstalled when the lock file changes.
install_browser_driver() {
  local folder=tests/browser stamp=tests/browser/node_modules/.orvane-lock
  cd "$(dirname "$0")/.."
  if [ -f "$stamp" ] && cmp -s "$folder/package-lock.json" "$stamp"; then return; fi
  echo "setup: npm ci in $folder"
  (cd "$folder" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$folder/package-lock.json" "$stamp"
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
# Node.js from elsewhere than Debian may bring its own npm; Debian's needs its package.
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages are installed"
  install_browser_driver
  exit 0
fi

as_root=()
if [ "$(id -u)" -ne 0 ]; then as_root=(sudo); fi

echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
install_browser_driver
