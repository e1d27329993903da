#!/usr/bin/env bash
# cmake/wine-run.sh with a stand-in `wine` on PATH whose program names say
# how it ends: wine_run_test.sh WINE_RUN SCRATCH
set -uo pipefail
wine_run=$1 scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/bin" "$scratch/prefix"
touch "$scratch/prefix/.orvane-ready"
# A server is running already; the first start was done.
printf '#!/bin/sh\nexit 1\n' >"$scratch/bin/wineserver"
# wine PROGRAM ARGS: each run counted in $scratch/runs.PROGRAM.
cat >"$scratch/bin/wine" <<'WINE'
#!/bin/bash
runs=$FAKE_SCRATCH/runs.$1
echo x >>"$runs"
run=$(wc -l <"$runs")
case $1 in
  dies-twice)  # Wine goes down at the exit of its first two runs.
    echo "out of run $run"; echo "error of run $run" >&2; cat
    [ "$run" -le 2 ] && kill -SEGV $$
    exit 0 ;;
  dies-always) echo "run $run"; kill -ABRT $$ ;;
  crashes) echo "wine: Unhandled page fault on read access to 00000000" >&2; kill -SEGV $$ ;;
  exits) exit "$2" ;;
  interleaves) echo one; echo two >&2; echo three ;;
esac
WINE
chmod +x "$scratch/bin/"*
export PATH="$scratch/bin:$PATH" FAKE_SCRATCH=$scratch ORVANE_WINE_RETRY_LOG=$scratch/retries
failures=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'wine-run: %s:\n--- expected:\n%s\n--- got:\n%s\n' "$1" "$2" "$3" >&2
    failures=$((failures + 1))
  fi
}
run() { sh "$wine_run" "$scratch/prefix" "$@"; }
runs() { wc -l <"$scratch/runs.$1" 2>/dev/null || echo 0; }
retries() { cat "$scratch/retries" 2>/dev/null; rm -f "$scratch/retries"; }

# Killed twice, then through: the third run's output alone, and the same input each time.
printf 'line 1\nline 2\n' >"$scratch/input"
out=$(run dies-twice "two words" <"$scratch/input" 2>"$scratch/err")
check "status of a run that Wine took down twice" 0 $?
check "its output" $'out of run 3\nline 1\nline 2' "$out"
check "its errors" "error of run 3" "$(cat "$scratch/err")"
check "its retries" "try 2 of 3 after wine died of SIGSEGV: dies-twice two words
try 3 of 3 after wine died of SIGSEGV: dies-twice two words" "$(retries)"

out=$(run dies-always </dev/null)
check "status after three deaths" 134 $?
check "output after three deaths" "run 3" "$out"
check "runs after three deaths" 3 "$(runs dies-always)"
check "retries after three deaths" 2 "$(retries | grep -c 'after wine died of SIGABRT: dies-always$')"

# The Windows program's own crash, and any exit code: one run, no retry.
run crashes </dev/null 2>/dev/null
check "status of a program that crashed" 139 $?
for code in 1 3 5 253; do
  run exits "$code" </dev/null
  check "status of exit $code" "$code" $?
done
check "runs of crashes" 1 "$(runs crashes)"
check "runs of exits" 4 "$(runs exits)"
check "retries of crashes and exits" "" "$(retries)"

# Output and errors to one pipe stay in their order.
out=$(run interleaves </dev/null 2>&1)
check "one stream in its order" $'one\ntwo\nthree' "$out"

# A pipe that its writer keeps open is passed on, not read to its end first.
mkfifo "$scratch/pipe"
sleep 30 >"$scratch/pipe" &
writer=$!
timeout 10 sh "$wine_run" "$scratch/prefix" exits 0 <"$scratch/pipe"
check "status with a pipe held open" 0 $?
kill "$writer"
run exits 0 <&-
check "status with no input at all" 0 $?

# Without a log named, the retries go beside the prefix.
unset ORVANE_WINE_RETRY_LOG
rm -f "$scratch/runs.dies-twice"
run dies-twice </dev/null >/dev/null 2>&1
check "retries beside the prefix" 2 "$(grep -c dies-twice "$scratch/prefix.retries" 2>/dev/null)"

[ "$failures" -eq 0 ] || exit 1
echo "wine-run: passed"
