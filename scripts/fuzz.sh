#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/ (the fuzz preset: clang, ASan, UBSan).
#
#   bash scripts/fuzz.sh SECONDS   every target for SECONDS, in parallel on the
#                                  cores available (ORVANE_FUZZ_JOBS bounds them);
#                                  reports execs/s, total execs and each finding
#                                  with its reproducer; non-zero on a finding
#   bash scripts/fuzz.sh --seeds   every target over its seeds once, no new inputs
#                                  (what scripts/test.sh runs)
#   bash scripts/fuzz.sh --build   configure and build the targets, nothing else
#
# ORVANE_FUZZ_PRESET=fuzz32 runs the 32-bit build of the same targets instead.
#
# Corpora grow in build/fuzz-corpus/<target> (both presets share them),
# reproducers go to build/<preset>-findings/<target>/. Replay one with
# build/<preset>/fuzz/fuzz_<target> FILE.
set -uo pipefail
cd "$(dirname "$0")/.."
# Absolute paths throughout: the script target works in a scratch folder of its own.
root=$PWD

mode=${1:-}
if [ "$mode" != --seeds ] && [ "$mode" != --build ] && ! [[ "$mode" =~ ^[0-9]+$ ]]; then
  echo "usage: bash scripts/fuzz.sh SECONDS | --seeds | --build" >&2
  exit 2
fi

preset=${ORVANE_FUZZ_PRESET:-fuzz}
if [ "${ORVANE_FUZZ_NO_BUILD:-}" != 1 ]; then
  bash scripts/setup.sh >/dev/null || { echo "fuzz: setup failed"; exit 1; }
  # A folder whose cache CMake reset when the compiler changed lost the
  # preset's settings, and with them the targets: start it afresh.
  cache=build/$preset/CMakeCache.txt
  if [ -f "$cache" ] && ! grep -q '^ORVANE_FUZZ:BOOL=ON' "$cache"; then rm -rf "build/$preset"; fi
  mkdir -p build
  { cmake --preset "$preset" >"build/$preset-configure.log" 2>&1 && cmake --build --preset "$preset"; } ||
    { cat "build/$preset-configure.log"; echo "fuzz: the build failed"; exit 1; }
fi
[ "$mode" = --build ] && exit 0

bin=$root/build/$preset/fuzz
logs=build/$preset
targets=()
for program in "$bin"/fuzz_*; do
  [ -x "$program" ] && targets+=("$(basename "$program" | sed 's/^fuzz_//')")
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets in $bin"; exit 1; }

# Seeds: the examples, the benches and the tests' scripts; the script and
# bench targets get the files of their own kind, the others every one (their
# bytes are choices, and these bytes hold the words that matter).
seeds() {
  case "$1" in
    script) find "$root"/{examples,tests,benchmarks} -name '*.rbs' ;;
    bench) find "$root"/{simdriver/bench,benchmarks,tests,examples,fuzz/benches} -name '*.toml' ;;
    recording) find "$root"/fuzz/recordings -name '*.jsonl' ;;
    capture) find "$root"/fuzz/captures -type f ;;
    *) find "$root"/{examples,tests,benchmarks,simdriver/bench} -name '*.rbs' -o -name '*.toml' ;;
  esac | sort
}
dictionary() {
  case "$1" in
    script) echo "$root/fuzz/dictionaries/script.dict" ;;
    bench) echo "$root/fuzz/dictionaries/bench.dict" ;;
    recording) echo "$root/fuzz/dictionaries/recording.dict" ;;
    *) echo "$root/fuzz/dictionaries/scpi.dict" ;;
  esac
}
# Reads may ask the class for 2 GB, which it allocates and the host never
# touches; the limits of the sanitizers stay above that.
export LIMITS="-malloc_limit_mb=4096 -rss_limit_mb=2048 -timeout=30"
# A bench's patterns and headers match in time linear in the unit: an input
# that takes seconds there is a finding, though others may take longer.
limits() {
  case "$1" in
    bench) echo "${LIMITS/-timeout=30/-timeout=10}" ;;
    *) echo "$LIMITS" ;;
  esac
}
# An allocation the system cannot give is null, as the module expects of
# malloc (a 32-bit process has no room for 2 GB).
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1}

if [ "$mode" = --seeds ]; then
  failed=()
  total=0
  for target in "${targets[@]}"; do
    mapfile -t files < <(seeds "$target")
    total=$((total + ${#files[@]}))
    if ! "$bin/fuzz_$target" $(limits "$target") "${files[@]}" >"$logs/seeds-$target.log" 2>&1; then
      cat "$logs/seeds-$target.log"
      failed+=("$target")
    fi
  done
  if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz: FAILED on their seeds: ${failed[*]}"
    exit 1
  fi
  echo "${#targets[@]} targets ran over their seeds (${total} inputs), no finding"
  exit 0
fi

seconds=$mode
jobs=${ORVANE_FUZZ_JOBS:-$(nproc)}
[ "$jobs" -ge 1 ] || jobs=1
echo "fuzz: ${#targets[@]} targets, ${seconds}s each, at most $jobs at a time"

run_target() {
  local target=$1
  local corpus=$root/build/fuzz-corpus/$target findings=$root/build/$preset-findings/$target
  mkdir -p "$corpus" "$findings"
  local seed_dir=$root/$logs/seeds/$target
  rm -rf "$seed_dir" && mkdir -p "$seed_dir"
  seeds "$target" | while read -r file; do cp "$file" "$seed_dir/$(echo "${file#"$root"/}" | tr / _)"; done
  touch "$logs/run-$target.log.start"
  "$bin/fuzz_$target" $(limits "$target") -max_total_time="$seconds" -print_final_stats=1 \
    -dict="$(dictionary "$target")" -artifact_prefix="$findings/" "$corpus" "$seed_dir" \
    >"$logs/run-$target.log" 2>&1
  echo $? >"$logs/run-$target.rc"
}
export -f run_target seeds dictionary limits
export bin seconds root logs preset

for target in "${targets[@]}"; do rm -f "$logs/run-$target.rc"; done
printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'run_target "$@"' _ {}

findings=0
printf '%-12s %12s %14s  %s\n' target execs/s "total execs" result
for target in "${targets[@]}"; do
  log=$logs/run-$target.log
  execs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || echo 0)
  rate=$(grep -Eo 'stat::average_exec_per_sec: *[0-9]+' "$log" | grep -Eo '[0-9]+$' || echo 0)
  found=$(find "build/$preset-findings/$target" -type f -newer "$log.start" 2>/dev/null)
  result="no finding"
  rc=$(cat "$logs/run-$target.rc" 2>/dev/null || echo 1)
  if [ "$rc" != 0 ] || [ -n "$found" ]; then
    findings=$((findings + 1))
    result="FINDING (exit $rc): $(find "build/$preset-findings/$target" -type f -newer "$log.start" | tr '\n' ' ')"
    grep -E 'ERROR|target: |SUMMARY' "$log" | head -5 | sed 's/^/    /'
  fi
  printf '%-12s %12s %14s  %s\n' "$target" "${rate:-0}" "${execs:-0}" "$result"
done
[ "$findings" -eq 0 ] || { echo "fuzz: $findings target(s) found faults; the reproducers are saved as shown"; exit 1; }
echo "fuzz: no finding"
