#!/usr/bin/env bash
# Installs what the three builds and their tests need, from Debian's packages
# only: the 32-bit Wine needs the i386 architecture. Does nothing when all is
# there; otherwise updates the package lists once and installs what is missing.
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
  python3 cmark-gfm  # the release's HTML pages and the checks of the pages
)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages are installed"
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
