#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over the C++ files of the dev
# build (configured and built first: some of the headers they include are
# generated), and exits non-zero on any finding.
#
#   bash scripts/tidy.sh           every file of the build
#   bash scripts/tidy.sh REGEX...  the files whose paths match
#
# ORVANE_JOBS=N bounds the clang-tidy runs at once (default: every core). A
# whole run costs about ten minutes of CPU time, so the test command leaves it out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh >/dev/null || { echo "tidy: setup failed"; exit 1; }
jobs=${ORVANE_JOBS:-$(nproc)}
mkdir -p build
cmake --preset dev >build/tidy-configure.log 2>&1 || { cat build/tidy-configure.log; exit 1; }
cmake --build --preset dev -j "$jobs" >/dev/null || { echo "tidy: the dev build failed"; exit 1; }
# The build's compile commands, without the options of GCC's that clang does not know.
mkdir -p build/tidy
sed -E 's/ -fno-gnu-unique| -falign-(loops|functions|jumps)=[0-9]+//g' build/dev/compile_commands.json \
  >build/tidy/compile_commands.json
run-clang-tidy -clang-tidy-binary clang-tidy -p build/tidy -j "$jobs" -quiet "$@"
