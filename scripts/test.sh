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
# Tries of a win32 test that Wine took down at its exit after it passed.
wine_tries=3
failed=()
mkdir -p build

# The failed tests of the last ctest run in build folder $1, one a line:
# "+ NAME" for those whose GoogleTest output says every test passed and
# none failed (the process went down at its exit), "- NAME" for the others.
failed_tests() {
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name)
                               passed = 0; failed = 0; outcome = ""; next }
    /^\[  PASSED  \] [1-9]/ { passed = 1 }
    /^\[  FAILED  \] / { failed = 1 }
    /^Test Fail/ { outcome = "failed" }
    /^"[^"]*" end time:/ { if (outcome == "failed") print ((passed && !failed) ? "+" : "-") " " name; outcome = "" }
  ' "$1/Testing/Temporary/LastTest.log"
}

# Under Wine (win32, release-win32): Wine itself now and then crashes while a
# test program exits, after GoogleTest has printed that all of its tests
# passed. Only such a test gets another try (up to $wine_tries in all), and
# each retried test is listed in build/<preset>-retried.txt; any other
# failure fails the run at once.
run_wine_tests() {
  local preset=$1
  local dir=build/$preset log=build/$preset-ctest.log retried=build/$preset-retried.txt
  : >"$retried"
  ctest --preset "$preset" -j "$jobs" >"$log" 2>&1
  local rc=$? try=1
  while [ "$rc" != 0 ] && [ "$try" -lt "$wine_tries" ]; do
    local list other crashed
    list=$(failed_tests "$dir")
    other=$(grep '^- ' <<<"$list")
    crashed=$(grep '^+ ' <<<"$list")
    # ctest's list of failures must hold these tests and no other.
    if [ -n "$other" ] || [ -z "$crashed" ] ||
       [ "$(grep -c . <<<"$crashed")" != "$(grep -c . "$dir/Testing/Temporary/LastTestsFailed.log")" ]; then break; fi
    try=$((try + 1))
    cut -d' ' -f2- <<<"$crashed" | sed "s/^/try $try: /" >>"$retried"
    echo "=== $preset: try $try of the tests Wine took down at exit after they passed" >>"$log"
    # By ctest's own list of the last run's failures: a run's positions are
    # not the tests' numbers once the preset filters by label. A retry that
    # finds no test is a failure, not a pass.
    ctest --preset "$preset" -j "$jobs" --rerun-failed --no-tests=error >>"$log" 2>&1
    rc=$?
  done
  echo "$rc" >"build/$preset-ctest.rc"
}

run_tests() {
  local preset=$1
  case "$preset" in
    win32 | release-win32)
      # Wine's first start and its services, detached from ctest's pipes.
      cmake/wine-run.sh "build/$preset/wine-prefix" cmd /c exit >/dev/null 2>&1
      # release-win32's test preset holds the archive check and the module's own suites.
      run_wine_tests "$preset"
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
  # Each run's line: the whole suite's, then those of its retries.
  result=$(grep -E 'tests passed|No tests were found|targets ran' "build/$preset-ctest.log" 2>/dev/null | paste -sd';' | sed 's/;/; then /g')
  echo "$preset: ${result:-no result}"
done
for preset in "${tested[@]}"; do
  if [ -s "build/$preset-retried.txt" ]; then
    echo "$preset: retried after Wine went down at the exit of a test that had passed:"
    sed 's/^/  /' "build/$preset-retried.txt"
  fi
done
elapsed=$((SECONDS - started))
if [ ${#failed[@]} -ne 0 ]; then
  echo "test: FAILED: ${failed[*]} (${elapsed}s)"
  exit 1
fi
echo "test: every build, the release archive and the fuzz targets on their seeds pass (${elapsed}s)"
