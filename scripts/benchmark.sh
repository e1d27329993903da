#!/usr/bin/env bash
# Builds the release presets (the builds as they ship: win32, run under Wine,
# and linux32; and linux64, where the capture driver's figures are wanted
# too), runs the benchmarks of benchmarks/ and prints one table: each figure,
# its baseline measured in the same run, their ratio, and the spread.
#
#   bash scripts/benchmark.sh            the three builds
#   ORVANE_BENCH_PRESETS=release-linux32 bash scripts/benchmark.sh
#   ORVANE_BENCH_ROUNDS=9 ...            rounds of the script timings (default 5)
#
# On each Linux build it also times orvane-trace: the viewer's page of 10^5
# calls until interactive in headless Chromium, and summary over 10^6 calls.
#
# The machine is noisy: read the ratios, not the absolute times.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh >/dev/null || { echo "benchmark: setup failed"; exit 1; }

read -r -a presets <<<"${ORVANE_BENCH_PRESETS:-release-win32 release-linux32 release-linux64}"
rounds=${ORVANE_BENCH_ROUNDS:-5}
jobs=${ORVANE_JOBS:-$(nproc)}
calls=5000000           # passes of the script loops
trips=100000            # round trips of the script on the simulated bus
many_calls=10000000     # the memory check: this many calls ...
few_calls=100000        # ... against this many
recorded_calls=1000000  # the recording the tools convert and compare ...
fewer_recorded=100000   # ... against one of this many calls
round_trip_bench=$root/benchmarks/round-trip-bench.toml
out=$root/build/benchmarks
mkdir -p "$out"
rows=$out/rows.tsv
: >"$rows"
# Failures are noted in a file: some happen in subshells.
failures=$out/failures
: >"$failures"

python=""
if command -v python3 >/dev/null && python3 -c pass 2>/dev/null; then python=python3; fi

now_ns() { echo $((${EPOCHREALTIME/./} * 1000)); }

# One row: build, what, figure, baseline's what, baseline, ratio, spread.
row() { printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$rows"; }

# The script templates with the loop count filled in, under $1.
write_scripts() {
  local folder=$1 count name
  mkdir -p "$folder"
  for template in benchmarks/scripts/*; do
    name=$(basename "$template")
    case "$name" in
      round-trip.rbs) count=$trips ;;
      *) count=$calls ;;
    esac
    sed "s/@COUNT@/$count/g" "$template" >"$folder/$name"
  done
  sed "s/@COUNT@/$many_calls/g" benchmarks/scripts/string-calls.rbs >"$folder/many-calls.rbs"
  sed "s/@COUNT@/$few_calls/g" benchmarks/scripts/string-calls.rbs >"$folder/few-calls.rbs"
  sed "s/@COUNT@/0/g" benchmarks/scripts/sum-loop.py >"$folder/no-loop.py"
  sed "s/@COUNT@/0/g" benchmarks/scripts/call-loop.py >"$folder/no-call-loop.py"
  sed "s/@COUNT@/0/g" benchmarks/scripts/round-trip.rbs >"$folder/no-trips.rbs"
}

# The peak resident memory of a run, in KiB: peak_memory PRESET NAME COMMAND...
peak_memory() {
  local name=$1-$2
  shift 2
  if ! /usr/bin/time -o "$out/$name.memory" -f %M "$@" >"$out/$name.out" 2>&1 || grep -q 'no answer' "$out/$name.out"; then
    echo "benchmark: $name failed:" >&2
    cat "$out/$name.out" >&2
    echo x >>"$failures"
  fi
  tail -1 "$out/$name.memory"
}

bench_preset() {
  local preset=$1 build=$root/build/$1 launcher=() suffix=.so exe=""
  if [[ $preset == *win32* ]]; then
    launcher=("$root/cmake/wine-run.sh" "$build/wine-prefix")
    suffix=.dll exe=.exe
  fi
  echo "=== $preset: configure and build" >&2
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } >"$out/$preset-build.log" 2>&1; then
    cat "$out/$preset-build.log" >&2
    echo "benchmark: $preset does not build" >&2
    echo x >>"$failures"
    return
  fi
  local module=$build/Orvane$suffix host=("${launcher[@]}" "$build/orvane-host$exe")
  local stub=$build/drivers/stub sim=$build/drivers/sim capture=$build/drivers/capture
  local module_bench=("${launcher[@]}" "$build/benchmarks/module_bench$exe" --module "$module")
  export ORVANE_SIM_BENCH=$round_trip_bench

  echo "=== $preset: the module" >&2
  local lines
  lines=$("${module_bench[@]}" --driver-dir "$stub" --mode stub &&
          "${module_bench[@]}" --driver-dir "$sim" --mode bus --label "simulated driver")
  if [ -f "$capture/GPIB-32.DLL" ]; then
    # The capture driver in front of the simulated one, recording every call.
    local real=$sim/GPIB-32.DLL
    if [[ $preset == *win32* ]]; then real="Z:${real//\//\\}"; fi
    lines+=$'\n'$(ORVANE_CAPTURE_DRIVER=$real ORVANE_CAPTURE_FILE=$out/$preset-capture.trace \
                   "${module_bench[@]}" --driver-dir "$capture" --mode bus --label "capture driver")
    rm -f "$out/$preset-capture.trace"
    # What recording adds to one call, against the capture driver passing it on.
    lines+=$'\n'$("${launcher[@]}" "$build/benchmarks/capture_bench$exe" --capture "$capture/GPIB-32.DLL" \
                   --real "$real" --work "$out/$preset-capture-bench")
    rm -rf "$out/$preset-capture-bench"
  fi
  while IFS=$'\t' read -r kind what figure baseline_what baseline ratio spread _; do
    case "$kind" in
      row) row "$preset" "$what" "$figure" "$baseline_what" "$baseline" "$ratio" "$spread" ;;
      value) row "$preset" "$what" "$figure /s" - - - - ;;
    esac
  done <<<"$lines"
  local handler direct_trip sim_trip capture_trip
  handler=$(awk -F'\t' '$2 == "ibclr through the module" { print $3 + 0 }' <<<"$lines")
  direct_trip=$(awk -F'\t' '$2 ~ /round trip through the module \(simulated/ { print $5 + 0 }' <<<"$lines")
  sim_trip=$(awk -F'\t' '$2 ~ /round trip through the module \(simulated/ { print $3 + 0 }' <<<"$lines")
  capture_trip=$(awk -F'\t' '$2 ~ /round trip through the module \(capture/ { print $3 + 0 }' <<<"$lines")

  echo "=== $preset: scripts in orvane-host, $rounds rounds" >&2
  local scripts=$out/$preset-scripts times=$out/$preset-times.tsv
  write_scripts "$scripts"
  : >"$times"
  local cases=(empty help loop-empty class-call property-read constant-read sum-loop round-trip no-trips)
  cases+=(double-loop call-loop)
  [ -n "$python" ] && cases+=(python-loop python-empty python-double-loop python-call-loop python-no-call-loop)
  for ((r = 1; r <= rounds; r++)); do
    for c in "${cases[@]}"; do
      local command=() start end
      case "$c" in
        help) command=("${host[@]}" --help) ;;
        round-trip | no-trips) command=("${host[@]}" --driver-dir "$sim" "$scripts/$c.rbs") ;;
        python-loop) command=("$python" "$scripts/sum-loop.py") ;;
        python-empty) command=("$python" "$scripts/no-loop.py") ;;
        python-double-loop) command=("$python" "$scripts/double-loop.py") ;;
        python-call-loop) command=("$python" "$scripts/call-loop.py") ;;
        python-no-call-loop) command=("$python" "$scripts/no-call-loop.py") ;;
        *) command=("${host[@]}" --driver-dir "$stub" "$scripts/$c.rbs") ;;
      esac
      start=$(now_ns)
      if ! "${command[@]}" >"$out/$preset-$c.out" 2>&1 || grep -q 'no answer' "$out/$preset-$c.out"; then
        echo "benchmark: $preset: $c failed:" >&2
        cat "$out/$preset-$c.out" >&2
        echo x >>"$failures"
      fi
      end=$(now_ns)
      printf '%s\t%s\n' "$c" "$((end - start))" >>"$times"
    done
  done

  awk -F'\t' -v preset="$preset" -v calls="$calls" -v trips="$trips" -v handler="$handler" \
      -v direct_trip="$direct_trip" -v python="$python" '
    function sort(a, n,   i, j, t) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    }
    function quantile(a, n, q,   at, low) {
      at = q * (n - 1) + 1; low = int(at)
      return low >= n ? a[n] : a[low] + (a[low + 1] - a[low]) * (at - low)
    }
    # Median and spread (half the interquartile range over the median) of v[1..n].
    function summary(v, n,   c, i, m) {
      for (i = 1; i <= n; i++) c[i] = v[i]
      sort(c, n); m = quantile(c, n, 0.5)
      median_ = m; spread_ = m > 0 ? (quantile(c, n, 0.75) - quantile(c, n, 0.25)) / 2 / m : 0
    }
    function emit(what, figure, unit, baseline_what, baseline,   ratio) {
      ratio = baseline > 0 ? sprintf("%.2f", figure / baseline) : "-"
      printf "%s\t%s\t%.1f %s\t%s\t%s\t%s\t%.0f%%\n", preset, what, figure, unit, baseline_what,
             (baseline > 0 ? sprintf("%.1f %s", baseline, unit) : "-"), ratio, spread_ * 100
    }
    { n[$1]++; t[$1, n[$1]] = $2 }
    END {
      rounds = n["empty"]
      for (r = 1; r <= rounds; r++) {
        call[r] = (t["class-call", r] - t["loop-empty", r]) / calls
        property[r] = (t["property-read", r] - t["loop-empty", r]) / calls
        constant[r] = (t["constant-read", r] - t["loop-empty", r]) / calls
        loop[r] = (t["sum-loop", r] - t["empty", r]) / calls
        trip[r] = (t["round-trip", r] - t["no-trips", r]) / trips
        start[r] = t["empty", r] / 1e6
        help[r] = t["help", r] / 1e6
        doubles[r] = (t["double-loop", r] - t["empty", r]) / calls
        calling[r] = (t["call-loop", r] - t["empty", r]) / calls
        if (python != "") {
          pyloop[r] = (t["python-loop", r] - t["python-empty", r]) / calls
          pydoubles[r] = (t["python-double-loop", r] - t["python-empty", r]) / calls
          pycalling[r] = (t["python-call-loop", r] - t["python-no-call-loop", r]) / calls
        }
      }
      summary(constant, rounds); constant_median = median_
      summary(help, rounds); help_median = median_
      if (python != "") {
        summary(pyloop, rounds); python_median = median_
        summary(pydoubles, rounds); python_doubles = median_
        summary(pycalling, rounds); python_calling = median_
      }
      summary(call, rounds); emit("script: one class call (ibclr)", median_, "ns", "the handler itself", handler)
      summary(property, rounds); emit("script: one property read (ibsta)", median_, "ns", "a class constant", constant_median)
      summary(loop, rounds)
      if (python != "") emit("script: one pass of x = x + i", median_, "ns", "python3, the same loop", python_median)
      else emit("script: one pass of x = x + i", median_, "ns", "(python3 not installed)", 0)
      summary(doubles, rounds)
      if (python != "") emit("script: one pass of x = x + i * 0.5 (Double)", median_, "ns", "python3, the same loop", python_doubles)
      else emit("script: one pass of x = x + i * 0.5 (Double)", median_, "ns", "(python3 not installed)", 0)
      summary(calling, rounds)
      if (python != "") emit("script: one pass of x = Add(x, i), a Function", median_, "ns", "python3, the same loop", python_calling)
      else emit("script: one pass of x = Add(x, i), a Function", median_, "ns", "(python3 not installed)", 0)
      summary(trip, rounds); emit("script: *IDN? round trip", median_, "ns", "the driver called directly", direct_trip)
      printf "%s\tround trips per second, simulated driver, through a script\t%.0f /s\t-\t-\t-\t-\n", preset, 1e9 / median_
      summary(start, rounds); emit("host start-up, empty script", median_, "ms", "orvane-host --help", help_median)
    }' "$times" >>"$rows"

  if [ -n "$capture_trip" ] && [ -n "$sim_trip" ]; then
    row "$preset" "capture driver: round trip through the module" "$capture_trip ns" \
        "the simulated driver alone" "$sim_trip ns" "$(awk -v a="$capture_trip" -v b="$sim_trip" 'BEGIN { printf "%.2f", a / b }')" -
  fi

  echo "=== $preset: memory over $many_calls calls" >&2
  local many few
  many=$(peak_memory "$preset" many-calls "${host[@]}" --driver-dir "$stub" "$scripts/many-calls.rbs")
  few=$(peak_memory "$preset" few-calls "${host[@]}" --driver-dir "$stub" "$scripts/few-calls.rbs")
  row "$preset" "peak memory, script of $many_calls ibrd calls" "$many KiB" "the same script, $few_calls calls" "$few KiB" \
      "$(awk -v a="$many" -v b="$few" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" -

  bench_recording_tools "$preset" "$build" "$exe" "${launcher[@]}"
}

# The tools that read recordings, on a recording of $recorded_calls calls:
# orvane-bench from-trace and orvane-trace diff (the recording with itself),
# their time and peak memory against a recording of $fewer_recorded calls.
bench_recording_tools() {
  local preset=$1 build=$2 exe=$3
  shift 3
  local launcher=("$@") big=$out/$preset-recording-big.jsonl small=$out/$preset-recording-small.jsonl
  echo "=== $preset: from-trace and diff of $recorded_calls calls" >&2
  if ! "${launcher[@]}" "$build/benchmarks/make_recording$exe" "$recorded_calls" "$big" ||
     ! "${launcher[@]}" "$build/benchmarks/make_recording$exe" "$fewer_recorded" "$small"; then
    echo "benchmark: $preset cannot make the recordings" >&2
    echo x >>"$failures"
    return
  fi
  local tool what figure_time baseline_time figure_memory baseline_memory start
  for tool in from-trace diff; do
    local command=()
    case "$tool" in
      from-trace) command=("${launcher[@]}" "$build/orvane-bench$exe" from-trace) what="orvane-bench from-trace" ;;
      diff) command=("${launcher[@]}" "$build/orvane-trace$exe" diff) what="orvane-trace diff" ;;
    esac
    local arguments_big=("$big") arguments_small=("$small")
    if [ "$tool" = diff ]; then arguments_big+=("$big"); arguments_small+=("$small"); fi
    if [ "$tool" = from-trace ]; then arguments_big+=(-o "$big.toml"); arguments_small+=(-o "$small.toml"); fi
    start=$(now_ns)
    figure_memory=$(peak_memory "$preset" "$tool-big" "${command[@]}" "${arguments_big[@]}")
    figure_time=$(( $(now_ns) - start ))
    start=$(now_ns)
    baseline_memory=$(peak_memory "$preset" "$tool-small" "${command[@]}" "${arguments_small[@]}")
    baseline_time=$(( $(now_ns) - start ))
    row "$preset" "$what, recording of $recorded_calls calls" \
        "$(awk -v t="$figure_time" 'BEGIN { printf "%.2f s", t / 1e9 }')" "$fewer_recorded calls" \
        "$(awk -v t="$baseline_time" 'BEGIN { printf "%.2f s", t / 1e9 }')" \
        "$(awk -v a="$figure_time" -v b="$baseline_time" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" -
    row "$preset" "peak memory, $what of $recorded_calls calls" "$figure_memory KiB" "$fewer_recorded calls" \
        "$baseline_memory KiB" "$(awk -v a="$figure_memory" -v b="$baseline_memory" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" -
  done
  rm -f "$big" "$small" "$big.toml" "$small.toml"

  # Shapes whose cost once grew with their square: a replayed sweep (a
  # dialogue for each distinct unit) and a recording of as many descriptors
  # as calls. Linear, each ratio is about 10.
  echo "=== $preset: a sweep of $recorded_calls units, $recorded_calls descriptors" >&2
  local sweep_big sweep_small
  if sweep_big=$("${launcher[@]}" "$build/benchmarks/sweep_bench$exe" "$recorded_calls") &&
     sweep_small=$("${launcher[@]}" "$build/benchmarks/sweep_bench$exe" "$fewer_recorded"); then
    row "$preset" "a replayed sweep, $recorded_calls distinct units" "$sweep_big s" "$fewer_recorded units" \
        "$sweep_small s" "$(awk -v a="$sweep_big" -v b="$sweep_small" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" -
  else
    echo "benchmark: $preset: the sweep failed" >&2
    echo x >>"$failures"
  fi
  if "${launcher[@]}" "$build/benchmarks/make_recording$exe" "$recorded_calls" "$big" descriptors &&
     "${launcher[@]}" "$build/benchmarks/make_recording$exe" "$fewer_recorded" "$small" descriptors; then
    start=$(now_ns)
    "${launcher[@]}" "$build/orvane-trace$exe" summary "$big" >/dev/null || echo x >>"$failures"
    figure_time=$(( $(now_ns) - start ))
    start=$(now_ns)
    "${launcher[@]}" "$build/orvane-trace$exe" summary "$small" >/dev/null || echo x >>"$failures"
    baseline_time=$(( $(now_ns) - start ))
    row "$preset" "orvane-trace summary, $recorded_calls descriptors" \
        "$(awk -v t="$figure_time" 'BEGIN { printf "%.2f s", t / 1e9 }')" "$fewer_recorded descriptors" \
        "$(awk -v t="$baseline_time" 'BEGIN { printf "%.2f s", t / 1e9 }')" \
        "$(awk -v a="$figure_time" -v b="$baseline_time" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" -
  else
    echo "benchmark: $preset cannot make the recordings of descriptors" >&2
    echo x >>"$failures"
  fi
  rm -f "$big" "$small"
}

# orvane-trace on recordings of round trips (the simulated driver's trace):
# the viewer's page in headless Chromium, and summary's throughput and memory.
# Native builds only; the page is the same whichever build made it.
bench_trace() {
  local preset=$1 build=$root/build/$1 traces=$out/$1-traces
  local tool=$build/orvane-trace host=$build/orvane-host sim=$build/drivers/sim
  mkdir -p "$traces"
  echo "=== $preset: orvane-trace" >&2
  local trips
  for trips in 50 50000 500000 5000; do
    sed "s/@COUNT@/$trips/g" benchmarks/scripts/round-trip.rbs >"$traces/trips-$trips.rbs"
    if ! ORVANE_SIM_BENCH=$round_trip_bench ORVANE_SIM_TRACE=$traces/trips-$trips.jsonl \
        "$host" --driver-dir "$sim" "$traces/trips-$trips.rbs" \
        >"$traces/trips-$trips.out" 2>&1; then
      echo "benchmark: $preset: recording $trips round trips failed" >&2
      cat "$traces/trips-$trips.out" >&2
      echo x >>"$failures"
      return
    fi
  done
  local small=$traces/trips-50 big=$traces/trips-50000 huge=$traces/trips-500000 medium=$traces/trips-5000
  if ! "$tool" view "$big.jsonl" -o "$big.html" || ! "$tool" view "$small.jsonl" -o "$small.html"; then
    echo x >>"$failures"
    return
  fi
  local calls page_bytes recording_bytes
  calls=$(grep -c '"seq"' "$big.jsonl")
  page_bytes=$(stat -c %s "$big.html")
  recording_bytes=$(stat -c %s "$big.jsonl")
  row "$preset" "trace view: page per call, $calls calls" "$((page_bytes / calls)) B" "the recording per call" \
      "$((recording_bytes / calls)) B" "$(awk -v a="$page_bytes" -v b="$recording_bytes" 'BEGIN { printf "%.2f", a / b }')" -

  local timing
  if timing=$(node benchmarks/trace-viewer-bench.mjs "$rounds" "$big.html" "$small.html" 2>"$traces/viewer.err"); then
    awk -F'\t' -v preset="$preset" -v calls="$calls" '
      NR == 1 { big = $2; spread = $3 } NR == 2 { small = $2 }
      END { printf "%s\ttrace view: until interactive, %d calls (target 1500 ms)\t%.0f ms\tthe page of 100 calls\t%.0f ms\t%.2f\t%.0f%%\n",
            preset, calls, big, small, big / small, spread * 100 }' <<<"$timing" >>"$rows"
  else
    echo "benchmark: $preset: the viewer in Chromium failed:" >&2
    cat "$traces/viewer.err" >&2
    echo x >>"$failures"
  fi

  # summary against wc -l over the same file, in alternating rounds.
  local bytes r start end summary_times=() count_times=()
  bytes=$(stat -c %s "$huge.jsonl")
  for ((r = 1; r <= rounds; r++)); do
    start=$(now_ns)
    "$tool" summary "$huge.jsonl" >"$traces/summary.out" || echo x >>"$failures"
    end=$(now_ns)
    summary_times+=($((end - start)))
    start=$(now_ns)
    wc -l "$huge.jsonl" >/dev/null
    end=$(now_ns)
    count_times+=($((end - start)))
  done
  awk -v preset="$preset" -v bytes="$bytes" -v s="${summary_times[*]}" -v c="${count_times[*]}" '
    function median(list, v,   n, i, j, t) {
      n = split(list, v, " ")
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      q1 = v[int((n - 1) * 0.25) + 1]; q3 = v[int((n - 1) * 0.75 + 0.5) + 1]
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    BEGIN {
      ms = median(s); spread = ms > 0 ? (q3 - q1) / 2 / ms : 0; mc = median(c)
      printf "%s\ttrace summary: %.0f MB recording (target 100 MB/s)\t%.0f MB/s\twc -l, the same file\t%.0f MB/s\t%.2f\t%.0f%%\n",
             preset, bytes / 1e6, bytes / 1e6 / (ms / 1e9), bytes / 1e6 / (mc / 1e9), mc / ms, spread * 100
    }' >>"$rows"

  local many few
  many=$(peak_memory "$preset" summary-huge "$tool" summary "$huge.jsonl")
  few=$(peak_memory "$preset" summary-medium "$tool" summary "$medium.jsonl")
  row "$preset" "trace summary: peak memory, $(grep -c '"seq"' "$huge.jsonl") calls" "$many KiB" \
      "$(grep -c '"seq"' "$medium.jsonl") calls" "$few KiB" "$(awk -v a="$many" -v b="$few" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')" -
  rm -f "$huge.jsonl"
}

for preset in "${presets[@]}"; do
  bench_preset "$preset"
  if [[ $preset != *win32* ]]; then bench_trace "$preset"; fi
  if [[ $preset == *win32* ]]; then
    WINEPREFIX="$root/build/$preset/wine-prefix" wineserver -k 2>/dev/null || true
  fi
done

{
  printf 'build\twhat\tfigure\tbaseline\tbaseline figure\tratio\tspread\n'
  cat "$rows"
} | column -t -s $'\t'
echo
echo "ratio = figure / baseline, both measured in this run; spread = half the interquartile range of the rounds, over the median."
[ ! -s "$failures" ]
