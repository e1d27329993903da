#!/bin/sh
# Runs a Windows program of the build under Wine:  wine-run.sh <prefix> <program> [args...]
#
# The build keeps its own Wine prefix. Wine's first start (wineboot) happens
# once per prefix, and a persistent wineserver with its services is started
# detached from every pipe: services started by a test's own wine would hold
# CTest's output pipe open for seconds after each test.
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
exec wine "$@"
