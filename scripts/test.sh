#!/usr/bin/env bash
# Installs what is missing, then configures, builds and tests the three builds
# (win32 under Wine, linux32, linux64 with ASan and UBSan), then makes the
# release archive and checks it unpacked under a fresh Wine prefix, and runs
# the fuzz targets over their seeds. Exits
# non-zero on any failure. The builds run one after another with every core;
# each build's tests run while the next one compiles.
set -uo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

bash scripts/setup.sh || { echo "test: setup failed"; exit 1; }

# release-win32 builds only what ships, and its one test is the archive's.
# fuzz builds the libFuzzer targets, and its test runs each over its seeds.
presets=(win32 linux32 linux64 release-win32 fuzz)
jobs=${ORVANE_JOBS:-$(nproc)}
failed=()
mkdir -p build

run_tests() {
  local preset=$1
  if [ "$preset" = win32 ]; then
    # Wine's first start and its services, detached from ctest's pipes.
    cmake/wine-run.sh "build/win32/wine-prefix" cmd /c exit >/dev/null 2>&1
  fi
  if [ "$preset" = fuzz ]; then
    ORVANE_FUZZ_NO_BUILD=1 bash scripts/fuzz.sh --seeds >"build/$preset-ctest.log" 2>&1
    echo $? >"build/$preset-ctest.rc"
    return
  fi
  local retry=() only=()
  if [ "$preset" = release-win32 ]; then only=(-L release --verbose); fi
  # Under load, Wine itself now and then crashes while a test program exits,
  # after every test in it has passed; a real failure fails every try.
  if [ "$preset" = win32 ]; then retry=(--repeat until-pass:3); fi
  ctest --preset "$preset" -j "$jobs" "${retry[@]}" "${only[@]}" >"build/$preset-ctest.log" 2>&1
  echo $? >"build/$preset-ctest.rc"
  if [ "$preset" = win32 ]; then
    WINEPREFIX="$PWD/build/win32/wine-prefix" wineserver -k 2>/dev/null || true
  fi
}

build_preset() {
  if [ "$1" = release-win32 ]; then
    bash scripts/package.sh
  elif [ "$1" = fuzz ]; then
    bash scripts/fuzz.sh --build
  else
    cmake --preset "$1" >"build/$1-configure.log" 2>&1 && cmake --build --preset "$1" ||
      { cat "build/$1-configure.log"; return 1; }
  fi
}

test_jobs=()
for preset in "${presets[@]}"; do
  rm -f "build/$preset-ctest.log" "build/$preset-ctest.rc"
  echo "=== $preset: configure and build"
  if build_preset "$preset"; then
    run_tests "$preset" &
    test_jobs+=($!)
  else
    failed+=("$preset (build)")
  fi
done
wait "${test_jobs[@]}" 2>/dev/null

for preset in "${presets[@]}"; do
  [ -f "build/$preset-ctest.rc" ] || continue
  echo "=== $preset: tests"
  cat "build/$preset-ctest.log"
  [ "$(cat "build/$preset-ctest.rc")" = 0 ] || failed+=("$preset (tests)")
done

echo "=== summary"
for preset in "${presets[@]}"; do
  [ -f "build/$preset-ctest.log" ] || continue
  echo "$preset: $(grep -E 'tests passed|No tests were found|targets ran' "build/$preset-ctest.log" | tail -1)"
done
elapsed=$((SECONDS - started))
if [ ${#failed[@]} -ne 0 ]; then
  echo "test: FAILED: ${failed[*]} (${elapsed}s)"
  exit 1
fi
echo "test: all three builds, the release archive and the fuzz targets on their seeds pass (${elapsed}s)"
