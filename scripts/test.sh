#!/usr/bin/env bash
# Installs what is missing, then configures, builds and tests every build:
# win32 under Wine, linux32, linux64 with ASan and UBSan, tsan (the threaded
# suites under ThreadSanitizer), release-win32 (the release archive, checked
# unpacked under a fresh Wine prefix, and the module's own suites on the
# optimised build), and the fuzz targets of fuzz and fuzz32 over their seeds.
# Exits non-zero on any failure, and on a build whose tests left no result.
# The builds run one after another with every core; each build's tests run
# while the next one compiles.
set -uo pipefail
cd "$(dirname "$0")/.."
started=$SECONDS

bash scripts/setup.sh || { echo "test: setup failed"; exit 1; }

presets=(win32 linux32 linux64 tsan release-win32 fuzz fuzz32)
jobs=${ORVANE_JOBS:-$(nproc)}
# ORVANE_JOBS bounds the builds too: every `cmake --build`, here and in the
# scripts this one runs. Without it the builds take ninja's own number.
if [ -n "${ORVANE_JOBS:-}" ]; then export CMAKE_BUILD_PARALLEL_LEVEL=$ORVANE_JOBS; fi
# Every Windows program runs through cmake/wine-run.sh, which tries a program
# again when Wine itself dies (up to three tries) and lists each retry in the
# log the build's ORVANE_WINE_RETRY_LOG names, build/<preset>-retried.txt.
# More retries than this in the whole run fail it.
max_wine_retries=10
failed=()
mkdir -p build

run_tests() {
  local preset=$1
  case "$preset" in
    win32 | release-win32)
      # Wine's first start and its services, detached from ctest's pipes.
      cmake/wine-run.sh "build/$preset/wine-prefix" cmd /c exit >/dev/null 2>&1
      # release-win32's test preset holds the archive check and the module's own suites.
      ctest --preset "$preset" -j "$jobs" >"build/$preset-ctest.log" 2>&1
      echo $? >"build/$preset-ctest.rc"
      WINEPREFIX="$PWD/build/$preset/wine-prefix" wineserver -k 2>/dev/null || true
      ;;
    fuzz | fuzz32)
      ORVANE_FUZZ_PRESET=$preset ORVANE_FUZZ_NO_BUILD=1 bash scripts/fuzz.sh --seeds >"build/$preset-ctest.log" 2>&1
      echo $? >"build/$preset-ctest.rc"
      ;;
    *)
      ctest --preset "$preset" -j "$jobs" >"build/$preset-ctest.log" 2>&1
      echo $? >"build/$preset-ctest.rc"
      ;;
  esac
}

build_preset() {
  case "$1" in
    release-win32)
      bash scripts/package.sh && cmake --build --preset release-win32 --target orvane_suite_release ;;
    fuzz | fuzz32)
      ORVANE_FUZZ_PRESET=$1 bash scripts/fuzz.sh --build ;;
    *)
      cmake --preset "$1" >"build/$1-configure.log" 2>&1 && cmake --build --preset "$1" ||
        { cat "build/$1-configure.log"; return 1; } ;;
  esac
}

tested=()
test_jobs=()
for preset in "${presets[@]}"; do
  rm -f "build/$preset-ctest.log" "build/$preset-ctest.rc" "build/$preset-retried.txt"
  # Its build runs Windows programs too (the tests' discovery).
  export ORVANE_WINE_RETRY_LOG=$PWD/build/$preset-retried.txt
  echo "=== $preset: configure and build"
  if build_preset "$preset"; then
    run_tests "$preset" &
    test_jobs+=($!)
    tested+=("$preset")
  else
    failed+=("$preset (build)")
  fi
done
wait "${test_jobs[@]}" 2>/dev/null

for preset in "${tested[@]}"; do
  echo "=== $preset: tests"
  cat "build/$preset-ctest.log" 2>/dev/null
  if [ ! -f "build/$preset-ctest.rc" ]; then
    failed+=("$preset (its tests left no result)")
  elif [ "$(cat "build/$preset-ctest.rc")" != 0 ]; then
    failed+=("$preset (tests)")
  fi
done

echo "=== summary"
for preset in "${tested[@]}"; do
  result=$(grep -E 'tests passed|No tests were found|targets ran' "build/$preset-ctest.log" 2>/dev/null | paste -sd';' | sed 's/;/; /g')
  echo "$preset: ${result:-no result}"
done
retries=0
for preset in "${presets[@]}"; do
  if [ -s "build/$preset-retried.txt" ]; then
    echo "$preset: programs run again after Wine died:"
    sed 's/^/  /' "build/$preset-retried.txt"
    retries=$((retries + $(grep -c . "build/$preset-retried.txt")))
  fi
done
if [ "$retries" -gt "$max_wine_retries" ]; then
  failed+=("$retries retries after Wine died, more than $max_wine_retries")
fi
elapsed=$((SECONDS - started))
if [ ${#failed[@]} -ne 0 ]; then
  echo "test: FAILED: ${failed[*]} (${elapsed}s)"
  exit 1
fi
echo "test: every build, the release archive and the fuzz targets on their seeds pass (${elapsed}s)"
