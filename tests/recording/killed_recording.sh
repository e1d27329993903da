#!/bin/bash
# Programs killed while they record, at random moments: every recording then
# reads, with every record that was whole, in every tool that reads one, and
# a cut last record is told of once.
#   killed_recording.sh RECORDER TRACE_TOOL BENCH_TOOL WORK ROUNDS [EMULATOR...]
# With an emulator (Wine), the recorder ends itself with TerminateProcess at a
# random moment (a program that ends it from outside starts too late there).
set -u
recorder=$1 trace_tool=$2 bench_tool=$3 work=$4 rounds=$5
shift 5
emulator=("$@")
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
cut_ones=0
for ((round = 1; round <= rounds; round++)); do
  recording=$work/killed-$round.jsonl
  if [ ${#emulator[@]} -gt 0 ]; then
    # It ends itself with TerminateProcess within 20 ms of its first record.
    # Its cue comes as it is printed, and the run is not tried again: the
    # Wine launcher would hold the output back, and a try after a death of
    # Wine's would find the file of the try before.
    coproc recording_program {
      ORVANE_WINE_CONVERSATION=1 exec "${emulator[@]}" "$recorder" kill "$recording" $((RANDOM % 20000)) \
        2>"$work/recorder.err"
    }
  else
    coproc recording_program { exec "$recorder" kill "$recording" 2>"$work/recorder.err"; }
  fi
  pid=$recording_program_PID
  # It says when it starts to record; a moment of up to 10 ms later it still records.
  read -r -t 60 cue <&"${recording_program[0]}" || fail "round $round: the recorder did not start ($(cat "$work/recorder.err"))"
  if [ ${#emulator[@]} -eq 0 ]; then
    sleep "0.00$((RANDOM % 10))"
    kill -9 "$pid"
  fi
  wait "$pid" 2>/dev/null
  code=$?
  [ $code -ne 0 ] || fail "round $round: the program ended by itself"
  read -r calls cut < <(python3 "$here/check_recording.py" "$recording") || fail "round $round: $recording is faulty"
  [ "$calls" -gt 0 ] || fail "round $round: no call was recorded ($(cat "$work/recorder.err"))"
  cut_ones=$((cut_ones + cut))
  told="$recording:[0-9]*: the last record is cut short (its program ended while writing it); the records before it are read"
  check() {  # what: the tool's command; it must succeed and tell of a cut record once, when there is one
    local what=$1 err=$work/tool.err
    shift
    "${emulator[@]}" "$@" >"$work/tool.out" 2>"$err" || fail "round $round: $what fails on $recording: $(cat "$err")"
    local told_here
    told_here=$(grep -c "$told" "$err")
    [ "$told_here" -eq $((cut * ${count:-1})) ] ||
      fail "round $round: $what tells of a cut record $told_here times (cut: $cut): $(cat "$err")"
  }
  check summary "$trace_tool" summary "$recording"
  grep -Eq "^$calls calls? " "$work/tool.out" || fail "round $round: summary reads other than $calls calls: $(head -1 "$work/tool.out")"
  check view "$trace_tool" view "$recording" -o "$work/page.html"
  [ -s "$work/page.html" ] || fail "round $round: view wrote no page"
  check from-trace "$bench_tool" from-trace "$recording" -o "$work/bench.toml"
  [ -s "$work/bench.toml" ] || fail "round $round: from-trace made no bench"
  count=2 check diff "$trace_tool" diff "$recording" "$recording"
  rm -f "$recording" "$work/page.html" "$work/bench.toml"
done
echo "$rounds recordings killed, $cut_ones of them in the middle of a record: each read up to its last whole record"
