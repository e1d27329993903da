#!/usr/bin/env bash
# Checks a release archive as a user meets it:
#   check_release.sh ARCHIVE VERSION OBJDUMP WINDRES
# 1. unpacks it into an empty folder;
# 2. its files are the ones README.txt says are there, with every example and
#    the user pages a release must have;
# 3. Orvane.dll is a stripped i386 PE with one export, only system imports and
#    the version resource; every other program and library is stripped and
#    carries the version too, and none checks the code's invariants;
#    the shipped texts speak of the archive only, with CRLF line ends, and the
#    HTML pages have an index and links that lead somewhere;
# 4. in a fresh Wine prefix, from the unpacked folder alone, the packaged
#    orvane-host.exe finds no driver unless told where, and runs README.txt's
#    command and every example on the packaged simulator, printing what the
#    build's own host tests expect; one example runs again through the
#    capture driver and then on the bench orvane-bench makes of the recording;
#    orvane-trace sums that recording up and makes its page;
#    every command and script of the pages that shows its output prints it.
set -euo pipefail
archive=$1 version=$2 objdump=$3 windres=$4
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
expected_dir=$source_dir/tests/host/expected
check_pe=$source_dir/tests/packaging/check_pe_file.cmake

# The pages a user of a release needs, whatever else docs/ holds.
required_pages=(ide.md methods.md constants.md status-errors.md host.md script-language.md
  simulator.md bench-file.md recording.md trace-format.md trace-viewer.md)

failures=0
fail() {
  echo "release check: $*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-release.XXXXXX")
prefix=$work/wine-prefix
cleanup() {
  if [ -d "$prefix" ]; then
    WINEPREFIX=$prefix wineserver -k >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# 1. One folder, named like the archive, holds everything.
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$archive")
top=$(basename "$archive")
top=${top%.zip}
top=${top%.tar.gz}
entries=$(ls -A "$work/unpacked")
if [ "$entries" != "$top" ]; then
  echo "release check: the archive's top level holds '$entries', expected the one folder $top" >&2
  exit 1
fi
root=$work/unpacked/$top

# 2. The files: README.txt's "What is where" names each file, or a folder
#    whose files are the source's (examples\).
readme=$root/README.txt
[ -f "$readme" ] || { echo "release check: no README.txt" >&2; exit 1; }
expected=("README.txt")
folder=""
while IFS= read -r line; do
  case "$line" in
    "What is where"*) folder=start; continue ;;
  esac
  [ -n "$folder" ] || continue
  [ "$folder" = start ] && { folder=.; continue; }  # the underline
  [ -z "$line" ] && break
  if [[ "$line" == "  "[^\ ]* ]]; then
    # Indented by two: a file in the folder named above it.
    name=${line#  }
    [ "$folder" != . ] && expected+=("$folder/${name%% *}")
    continue
  fi
  [[ "$line" == " "* ]] && continue  # a description's second line
  name=${line%% *}
  name=${name//\\//}
  case "$name" in
    */) folder=${name%/}
        if [ "$folder" = examples ]; then
          for example in "$source_dir"/examples/*.rbs "$source_dir"/examples/*.toml; do
            [ -f "$example" ] && expected+=("examples/$(basename "$example")")
          done
        fi ;;
    *) folder=.; expected+=("$name") ;;
  esac
done < <(tr -d '\r' <"$readme")  # CRLF, as Windows reads it
# Each page ships as HTML too, with the index of the pages.
for name in "${expected[@]}"; do
  [[ "$name" == docs/*.md ]] && expected+=("${name%.md}.html")
done
expected+=("docs/index.html")
expected_list=$(printf '%s\n' "${expected[@]}" | sort)
actual_list=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
if [ "$expected_list" != "$actual_list" ]; then
  fail "the files differ from what README.txt lists (package/README.txt.in; < listed, > in the archive):"
  diff <(echo "$expected_list") <(echo "$actual_list") | grep '^[<>]' >&2 || true
fi
for page in "${required_pages[@]}"; do
  [ -f "$root/docs/$page" ] || fail "docs/$page is missing"
done
for page in "$source_dir"/docs/*.md; do
  [ -f "$root/docs/$(basename "$page")" ] || fail "docs/$(basename "$page") of the source does not ship"
done

# The shipped texts: the archive's layout and commands only, CRLF line ends,
# the HTML pages with their index and links that lead somewhere.
python3 "$source_dir/tests/docs/docs_check.py" archive "$root" "$source_dir" || fail "the shipped pages"

# 3. The programs and libraries as Windows sees them.
cmake -DOBJDUMP="$objdump" -DFILE="$root/Orvane.dll" -DEXACT_EXPORTS=REALPluginMain \
  -DSTRIPPED=ON -DWINDRES="$windres" -DVERSION_RESOURCE="$version" -P "$check_pe" ||
  fail "Orvane.dll"
cmake -DOBJDUMP="$objdump" -DGLOB_ROOT="$root" -DSTRIPPED=ON -DWINDRES="$windres" \
  -DVERSION_RESOURCE="$version" -P "$check_pe" || fail "the programs and libraries"
# A release never stops its host on a broken invariant: the checks and their
# message are compiled out of everything it ships.
while IFS= read -r -d '' binary; do
  if grep -q 'invariant broken' "$binary"; then fail "${binary#"$root/"} checks invariants"; fi
done < <(find "$root" -type f \( -iname '*.dll' -o -iname '*.exe' \) -print0)

# 4. A fresh prefix and a bare environment: nothing of the build is reachable
#    but through the unpacked folder.
mkdir "$work/home"
# The launcher's retries after Wine died go to the run's log, or to this
# check's own, shown at its end.
retry_log=${ORVANE_WINE_RETRY_LOG:-$work/wine-retries.txt}
# wine_with [VAR=value...]: the command that runs a program there, with only
# these variables besides the bare ones.
wine_with() {
  wine_in_release=(env -i "HOME=$work/home" "PATH=/usr/local/bin:/usr/bin:/bin" "TMPDIR=$work"
    "ORVANE_WINE_RETRY_LOG=$retry_log" "$@" sh "$source_dir/cmake/wine-run.sh" "$prefix")
}
wine_with
# The Windows name of a file, through Wine's drive Z: for /.
windows_path() {
  local path=${1//\//\\}
  echo "Z:$path"
}
started=$SECONDS
cd "$root"
if ! "${wine_in_release[@]}" cmd /c exit >/dev/null 2>&1; then
  echo "release check: Wine does not start in a fresh prefix" >&2
  exit 1
fi
echo "release check: a fresh Wine prefix took $((SECONDS - started)) s"

output=$("${wine_in_release[@]}" tools/orvane-host.exe --version 2>&1 | tr -d '\r') || true
[ "$output" = "orvane-host $version" ] || fail "tools/orvane-host.exe --version says '$output'"
output=$("${wine_in_release[@]}" tools/orvane-trace.exe --version 2>&1 | tr -d '\r') || true
[ "$output" = "orvane-trace $version" ] || fail "tools/orvane-trace.exe --version says '$output'"
output=$("${wine_in_release[@]}" tools/orvane-bench.exe check simulator/default-bench.toml 2>&1 | tr -d '\r') || true
[ "$output" = "simulator/default-bench.toml: ok" ] || fail "orvane-bench check of the default bench: '$output'"

# Runs orvane-host from the unpacked folder and compares its output with an
# expected output: run_example EXPECTED [INPUT] -- HOST ARGS...
run_example() {
  local expected=$1 input=()
  shift
  if [ "$1" != -- ]; then input=("-DINPUT=$1"); shift; fi
  shift
  local emulator arguments
  emulator=$(IFS=';'; echo "${wine_in_release[*]}")
  arguments=$(IFS=';'; echo "${*:2}")
  cmake -DHOST="$1" "-DEMULATOR=$emulator" "-DARGS=$arguments" -DEXPECTED="$expected" "${input[@]}" \
    -P "$source_dir/tests/host/run_host.cmake" >&2
}

# Without --driver-dir no GPIB-32.DLL is within reach: the prefix and the
# environment bring none of their own.
run_example "$source_dir/tests/packaging/release/no-driver.out" "$source_dir/tests/packaging/release/no-driver.rbs" \
  -- tools/orvane-host.exe --module Orvane.dll - || fail "a driver was found without --driver-dir"

# README.txt's own command, word for word.
command=$(tr -d '\r' <"$readme" | grep -m1 '^  tools\\orvane-host.exe ' | sed 's/^  //') || true
if [ -z "$command" ]; then
  fail "README.txt shows no orvane-host command"
else
  read -r -a words <<<"$command"
  script=${words[${#words[@]}-1]//\\//}
  run_example "$expected_dir/$(basename "$script" .rbs).out" -- "${words[@]}" ||
    fail "README.txt's command: $command"
fi
for example in examples/*.rbs; do
  name=$(basename "$example" .rbs)
  if [ ! -f "$expected_dir/$name.out" ]; then
    fail "$example has no expected output in tests/host/expected"
    continue
  fi
  # An example with a fault file beside it runs with its faults.
  faults=()
  [ -f "examples/$name-faults.toml" ] && faults=(--faults "examples/$name-faults.toml")
  run_example "$expected_dir/$name.out" -- tools/orvane-host.exe --module Orvane.dll --driver-dir simulator \
    "${faults[@]}" "$example" || fail "$example"
done
output=$("${wine_in_release[@]}" tools/orvane-bench.exe check --faults examples/fault-recovery-faults.toml 2>&1 | tr -d '\r') || true
[ "$output" = "examples/fault-recovery-faults.toml: ok" ] || fail "orvane-bench check of the example's fault file: '$output'"

# The capture driver on top of the packaged simulator, which stands in for the
# real driver: the same answers, and a recording of the calls.
wine_with "ORVANE_CAPTURE_DRIVER=$(windows_path "$root/simulator/GPIB-32.DLL")" \
  "ORVANE_CAPTURE_FILE=$(windows_path "$work/capture.jsonl")"
run_example "$expected_dir/find-instruments.out" -- tools/orvane-host.exe --module Orvane.dll \
  --driver-dir simulator/capture examples/find-instruments.rbs || fail "find-instruments through the capture driver"
grep -q '"entry":"FindLstn"' "$work/capture.jsonl" 2>/dev/null ||
  fail "the capture driver recorded no FindLstn call in $work/capture.jsonl"

# The recording made into a bench file by the packaged orvane-bench, and the
# same example on that bench: the same answers again.
wine_with
output=$("${wine_in_release[@]}" tools/orvane-bench.exe from-trace "$(windows_path "$work/capture.jsonl")" \
  -o "$(windows_path "$work/recorded.toml")" 2>&1 | tr -d '\r') || fail "orvane-bench from-trace: $output"
wine_with "ORVANE_SIM_BENCH=$(windows_path "$work/recorded.toml")"
run_example "$expected_dir/find-instruments.out" -- tools/orvane-host.exe --module Orvane.dll \
  --driver-dir simulator examples/find-instruments.rbs || fail "find-instruments on the bench made from its recording"

# The same recording summed up and made into a page by the packaged orvane-trace.
output=$("${wine_in_release[@]}" tools/orvane-trace.exe summary "$(windows_path "$work/capture.jsonl")" 2>&1 |
  tr -d '\r') || fail "orvane-trace summary: $output"
grep -q '^  FindLstn ' <<<"$output" || fail "orvane-trace summary lists no FindLstn call: $output"
output=$("${wine_in_release[@]}" tools/orvane-trace.exe view "$(windows_path "$work/capture.jsonl")" \
  -o "$(windows_path "$work/capture.html")" 2>&1 | tr -d '\r') || fail "orvane-trace view: $output"
grep -q 'id="trace-data"' "$work/capture.html" 2>/dev/null ||
  fail "orvane-trace view made no page of the recording at $work/capture.html"

# Every command and script of the pages that shows its output, run from a
# copy of the unpacked folder: what it prints is what the page shows.
python3 "$source_dir/tests/docs/docs_check.py" snippets "$root" --wine-run "$source_dir/cmake/wine-run.sh" \
  --prefix "$prefix" --env "HOME=$work/home" --env "PATH=/usr/local/bin:/usr/bin:/bin" --env "TMPDIR=$work" \
  --env "ORVANE_WINE_RETRY_LOG=$retry_log" || fail "the pages' snippets"

if [ -z "${ORVANE_WINE_RETRY_LOG:-}" ] && [ -s "$retry_log" ]; then
  echo "release check: programs run again after Wine died:"
  sed 's/^/  /' "$retry_log"
fi

if [ "$failures" -ne 0 ]; then
  echo "release check: $failures failure(s) in $archive" >&2
  exit 1
fi
echo "release check: $archive passes ($((SECONDS - started)) s under Wine)"
