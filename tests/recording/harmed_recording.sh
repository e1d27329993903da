#!/bin/bash
# A recording harmed from outside while its program records (cut short,
# deleted): the program goes on to its end, and the recorder says once why it
# stopped recording.
#   harmed_recording.sh RECORDER WORK [EMULATOR...]
set -u
recorder=$1 work=$2
shift 2
emulator=("$@")
rm -rf "$work" && mkdir -p "$work"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
harms=("cut:truncate -s 0:the file was cut short by another program" "deleted:rm -f:the file was deleted")
for harm in "${harms[@]}"; do
  IFS=: read -r name command why <<<"$harm"
  recording=$work/$name.jsonl
  # A conversation with the program as it runs: the Wine launcher must not hold its output back.
  coproc recording_program {
    ORVANE_WINE_CONVERSATION=1 exec "${emulator[@]}" "$recorder" harm "$recording" 2>"$work/$name.err"
  }
  pid=$recording_program_PID
  out=${recording_program[0]} in=${recording_program[1]}
  read -r -t 60 cue <&"$out" || fail "$name: the recorder did not start ($(cat "$work/$name.err"))"
  cue=${cue%$'\r'}
  [ "$cue" = "harm it" ] || fail "$name: the recorder said '$cue'"
  $command "$recording"
  echo go >&"$in"
  read -r -t 60 end <&"$out"
  end=${end%$'\r'}
  wait "$pid"
  code=$?
  [ $code -eq 0 ] && [ "$end" = done ] || fail "$name: the program did not go on to its end (exit $code): $(cat "$work/$name.err")"
  expected="test recorder: cannot write to the trace file $recording any more ($why); the calls go on without a trace"
  told=$(tr -d '\r' <"$work/$name.err")
  [ "$told" = "$expected" ] || fail "$name: the recorder said:"$'\n'"$told"$'\n'"and not:"$'\n'"$expected"
  echo "$name: the program went on, and was told once: $why"
done
