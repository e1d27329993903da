#!/usr/bin/env bash
# Main job: the real Orvane.dll, loaded by the Windows host orvane-host.exe
# under Wine, drives the simulated GPIB bench: it finds the instruments, asks
# each who it is, and takes readings from the multimeter. Installing and
# building go to a log that is shown only when they fail.
set -euo pipefail
cd "$(dirname "$0")/.."

mkdir -p build
log=build/main-job.log
: >"$log"

quietly() {
  local what=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    echo "main: $what failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

if [ -f scripts/setup.sh ]; then
  echo "main: checking the packages the build needs..."
  quietly "setup" bash scripts/setup.sh
fi
echo "main: building the win32 preset (Orvane.dll, orvane-host.exe, the simulated GPIB-32.DLL)..."
quietly "configuring the win32 build" cmake --preset win32
quietly "building" cmake --build --preset win32 --target Orvane orvane-host orvane_sim_driver

build=$PWD/build/win32
run_host() {
  echo
  echo "== $1"
  bash cmake/wine-run.sh "$build/wine-prefix" "$build/orvane-host.exe" --driver-dir "$build/drivers/sim" "$1"
}

# The registration as a summary: the class, its counts, and that each table
# was read whole (as many rows listed as its count says, and the counts the
# class declares). `orvane-host.exe --list` prints every row.
registration=$(bash cmake/wine-run.sh "$build/wine-prefix" "$build/orvane-host.exe" --list | tr -d '\r')
summary=$(awk '
  /^class / { name = $2; next }
  /^  [0-9]+ / { table = $2; declared[table] = $1; order[++tables] = table; next }
  /^    / { listed[table]++ }
  END {
    whole = 1
    for (i = 1; i <= tables; i++) {
      t = order[i]
      counts = counts (i > 1 ? ", " : "") declared[t] " " t
      if (listed[t] != declared[t]) { whole = 0; short = short " " t " (" listed[t] + 0 " of " declared[t] ")" }
    }
    if (declared["methods"] != 68 || declared["properties"] != 5 || declared["constants"] != 163) whole = 0
    print "class " name ": " counts
    print (whole ? "each table read whole: every row the module declares was parsed" : "NOT read whole:" short)
    exit !whole
  }' <<<"$registration") || { echo "main: the registration is not what the module declares: $summary" >&2; exit 1; }
echo "main: what Orvane.dll registered, as orvane-host.exe read it (--list prints every row):"
sed 's/^/  /' <<<"$summary"
echo
echo "main: running orvane-host.exe with Orvane.dll under Wine on the simulated bench"
run_host examples/find-instruments.rbs
run_host examples/multimeter-readings.rbs
