#!/bin/sh
# Runs a Windows program of the build under Wine:  wine-run.sh <prefix> <program> [args...]
#
# The build keeps its own Wine prefix. Wine's first start (wineboot) happens
# once per prefix, and a persistent wineserver with its services is started
# detached from every pipe: services started by a test's own wine would hold
# CTest's output pipe open for seconds after each test.
#
# Under heavy load Wine itself now and then dies as a program exits, its
# `wine` process killed by a Linux signal after the program did its work. Such
# a run gets another try, up to three in all, with the same arguments and the
# same standard input; each retry is a line appended to $ORVANE_WINE_RETRY_LOG
# (by default <prefix>.retries). A Windows program's own crash ends with an
# exit code and Wine's "Unhandled ..." report, and is never tried again.
# Standard input that is a file (or /dev/null) is copied first, so that each
# try reads all of it; the tests give a program its input so. Anything else
# (a terminal, a pipe: what the test runner itself was given, which no
# program of the tests reads) is passed on as it is, and read from where the
# last try left it.
set -eu
prefix=$1
shift
# Wine takes only an absolute prefix.
case "$prefix" in /*) ;; *) prefix="$PWD/$prefix" ;; esac
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
{
  flock 9
  if [ ! -f "$prefix/.orvane-ready" ]; then
    wineboot -i </dev/null >/dev/null 2>&1 9>&-
    wineserver -w </dev/null >/dev/null 2>&1 9>&- || true
    touch "$prefix/.orvane-ready"
  fi
  # Fails when this prefix already has a server: then its services run too.
  # No child keeps the lock's descriptor, or the lock would live as long as it.
  if wineserver -p120 </dev/null >/dev/null 2>&1 9>&-; then
    setsid -w wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
} 9>"$prefix.lock"

# Output to a terminal, or to a test that talks with the program as it runs
# (ORVANE_WINE_CONVERSATION=1): someone types and reads as the program runs,
# so it runs once, as it is, its output not held back.
if [ -t 1 ] || [ "${ORVANE_WINE_CONVERSATION:-}" = 1 ]; then
  unset ORVANE_WINE_CONVERSATION
  exec wine "$@"
fi

retry_log=${ORVANE_WINE_RETRY_LOG:-$prefix.retries}
unset ORVANE_WINE_RETRY_LOG  # the launcher's, not the program's
tries=3
work=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX")
child=""
# Each try's output is kept until it is known to be the last try's, so that
# what a killed try printed is not seen; standard output and error that go to
# one place are kept as one stream, in the order the program wrote them.
together=false
if [ /dev/stdout -ef /dev/stderr ]; then together=true; fi
show() {
  cat "$work/out" 2>/dev/null || true
  if ! $together; then cat "$work/err" >&2 2>/dev/null || true; fi
}
trap 'rm -rf "$work"' EXIT
# Stopped from outside (a time limit): the program ends too, and what it printed is shown.
trap '[ -z "$child" ] || kill "$child" 2>/dev/null; wait; show; exit 143' TERM
trap '[ -z "$child" ] || kill "$child" 2>/dev/null; wait; show; exit 130' INT
# The input each try reads; a program run in the background reads /dev/null
# unless told otherwise, so the launcher's own is kept as descriptor 3.
input=""
if [ -f /dev/stdin ]; then
  cat >"$work/in"
  input=$work/in
elif [ /dev/stdin -ef /dev/null ] || ! { true 3<&0; } 2>/dev/null; then
  input=/dev/null  # also for a closed one
fi
if [ -z "$input" ]; then exec 3<&0; fi

try=1
while :; do
  if [ -n "$input" ]; then exec 3<"$input"; fi
  if $together; then
    wine "$@" <&3 3<&- >"$work/out" 2>&1 &
  else
    wine "$@" <&3 3<&- >"$work/out" 2>"$work/err" &
  fi
  child=$!
  status=0
  # The shell's own word on a killed job would be mixed into the output.
  { wait "$child" || status=$?; } 2>/dev/null
  child=""
  # Wine's own death: SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE or SIGSEGV.
  # A Windows program's exit codes here are small (its crash: 3 or 5), or
  # above 192 (a status code's low byte, as 0xFD of a stack overflow).
  case $status in
    132 | 133 | 134 | 135 | 136 | 139) ;;
    *) break ;;
  esac
  report=$work/err
  if $together; then report=$work/out; fi
  if grep -q 'Unhandled' "$report" 2>/dev/null || [ "$try" -ge "$tries" ]; then break; fi
  try=$((try + 1))
  printf 'try %s of %s after wine died of SIG%s: %s\n' "$try" "$tries" "$(kill -l $((status - 128)))" "$*" \
    >>"$retry_log"
done
show
case $status in
  132 | 133 | 134 | 135 | 136 | 139)
    echo "wine-run.sh: wine died of SIG$(kill -l $((status - 128))) (try $try of $tries): $*" >&2 ;;
esac
exit "$status"
