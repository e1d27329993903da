#!/usr/bin/env bash
# The Windows prompt at a console: orvane-host.exe under Wine, on a
# pseudo-terminal that Wine makes its console, driven key by key.
#   console_prompt.sh WINE_RUN PREFIX HOST SIM_DIR SCRATCH
set -uo pipefail
wine_run=$1 prefix=$2 host=$3 sim=$4 scratch=$5
mkdir -p "$scratch"
log=$scratch/console-prompt.log input=$scratch/console-prompt.in
rm -f "$log" "$input" "$scratch/history"
mkfifo "$input"
export ORVANE_HISTORY="$scratch/history"
script -qfec "$wine_run $prefix $host --driver-dir $sim" "$log" <"$input" >/dev/null 2>&1 &
runner=$!
exec 3>"$input"

fail() {
  echo "console prompt: $1" >&2
  echo "--- what the console showed:" >&2
  shown >&2
  kill "$runner" 2>/dev/null
  exit 1
}
# Waits until the console has shown the text N times in all.
# Wine's console draws with escape sequences between the characters.
shown() { tr -d '\033' <"$log" | sed 's/\[?25[lh]//g; s/\[K//g; s/\[1C//g; s/\r//g'; }
seen() { shown | grep -a -o -F -- "$1" | wc -l; }
wait_for() {
  local text=$1 count=$2
  for ((i = 0; i < 1200; i++)); do
    [ "$(seen "$text")" -ge "$count" ] && return 0
    sleep 0.1
  done
  fail "never showed '$text' ($count times)"
}
send() { printf "$1" >&3; }

# Each statement prints a text of its own, waited for before the next keys.
wait_for "orvane>" 1
send 'Print "r" + Str(1+1)\r'                   # a statement
wait_for "r2" 1
send 'Dim volts As Double = 1.5\r'
send 'Print "v" + Str(vo\t * 2)\r'              # Tab completes the variable
wait_for "v3" 1
send 'junk\025Print "u" + Str(3)\r'             # Ctrl-U clears what was typed
wait_for "u3" 1
send 'Print "k" + Str(5) junk\033[D\033[D\033[D\033[D\033[D\013\r'   # left arrows, Ctrl-K
wait_for "k5" 1
send '\033[A\r'                                 # Up: the last line again
wait_for "k5" 2
send '\003'                                     # Ctrl-C at an empty prompt
wait_for "Ctrl-Cagain" 1   # the spaces are drawn as cursor moves
send 'Print "c" + Str(4)\r'                     # runs: the Ctrl-C was not kept
wait_for "c4" 1
send '\004'                                     # Ctrl-D at an empty prompt ends
wait "$runner"
exec 3>&-

text=$(shown)
lines=$(grep -a -x -E '[rvukc][0-9]+|.*interrupted.*' <<<"$text" | tr '\n' ' ')
[ "$lines" = "r2 v3 u3 k5 k5 c4 " ] || fail "the statements printed '$lines', not 'r2 v3 u3 k5 k5 c4 '"
grep -a -q -F 'Print "k" + Str(5)' "$scratch/history" || fail "the history file does not hold the lines typed"
echo "console prompt: passed"
