#!/usr/bin/env bash
# Makes the release archive from the release preset (optimised, no debug
# information, stripped), building only what ships:
#   bash scripts/package.sh                   build/release-win32/package/Orvane-<version>-win32.zip
#   bash scripts/package.sh release-linux32   the same for Linux, as a tar.gz
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-release-win32}
mkdir -p build
log=build/$preset-package.log

if ! cmake --preset "$preset" >"$log" 2>&1; then
  cat "$log"
  echo "package: configuring $preset failed" >&2
  exit 1
fi
cmake --build --preset "$preset" --target orvane_release
cpack --config "build/$preset/CPackConfig.cmake" >>"$log" 2>&1 || {
  cat "$log"
  echo "package: cpack failed" >&2
  exit 1
}
archive=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$log" | tail -1)
[ -f "$archive" ] || { cat "$log"; echo "package: no archive was made" >&2; exit 1; }
echo "package: $archive"
