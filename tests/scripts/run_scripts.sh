#!/usr/bin/env bash
# Script tests: the real driver runs the Vyn test world, whose objects check
# the language and the driver from inside. Two runs: one with the complete
# master (secure/master.c), one with a master that lacks every optional apply
# (secure/small_master.c). Each run ends by itself with "N passed, N failed",
# and each area that ran to its end writes "area ended: <area>". A run fails
# when a check failed, the summary is missing, the areas that ended are not
# the areas expected, the driver did not exit with 0, or a line the driver
# must log is not in the debug log.
#   tests/scripts/run_scripts.sh <orvex binary>
set -uo pipefail
orvex=${1:?usage: run_scripts.sh <orvex binary>}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-scripts-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

fail() {
  echo "FAILED: $*"
  failed=1
}

# run_world <name> <master file> <areas> [driver flags...]: runs one world in
# a copy of the test mudlib; <areas> lists, one a line, the areas that must
# end. The copy's debug log is left in $work/<name>.
run_world() {
  local name=$1 master=$2 areas=$3
  shift 3
  local dir="$work/$name"
  mkdir -p "$dir"
  cp -r "$here/mudlib" "$dir/mudlib"
  cp "$here/outside.c" "$dir/outside.c" # a file just outside the mudlib
  # Symbolic links for the file tests: two lead out of the mudlib, one to a
  # missing file outside it, two stay inside; and a stale temporary file of a
  # save that is a link to the file outside.
  mkdir -p "$dir/mudlib/data/links"
  ln -s ../../../outside.c "$dir/mudlib/data/links/out_file"
  ln -s ../../.. "$dir/mudlib/data/links/out_dir"
  ln -s ../../../made_outside "$dir/mudlib/data/links/dangling"
  ln -s ../../test/save.c "$dir/mudlib/data/links/in_file"
  ln -s ../../test "$dir/mudlib/data/links/in_dir"
  ln -s ../../outside.c "$dir/mudlib/data/victim.o.tmp"
  sed -e "s|@MUDLIB@|$dir/mudlib|" -e "s|@MASTER@|$master|" "$here/config.template" >"$dir/config"
  # A world may add settings of its own.
  if [ -f "$here/$name.config" ]; then echo >>"$dir/config"; cat "$here/$name.config" >>"$dir/config"; fi
  timeout 120 "$orvex" "$dir/config" "$@" >"$dir/out" 2>"$dir/err"
  local status=$?
  local summary
  summary=$(grep -E '^\][0-9]+ passed, [0-9]+ failed$' "$dir/err" | tail -n 1)
  echo "$name: ${summary#]}"
  grep -E '^(\]FAIL |    got: |    expected: )' "$dir/err" | sed -e 's/^\]//' -e 's/^/  /'
  if [ -z "$summary" ]; then
    fail "$name: no summary line (exit status $status); the end of its standard error:"
    tail -n 40 "$dir/err" | sed 's/^/  /'
    return
  fi
  local nfailed=${summary##*passed, }
  nfailed=${nfailed%% failed}
  [ "$nfailed" -eq 0 ] || fail "$name: $nfailed checks failed"
  local ended
  ended=$(sed -n 's/^\]area ended: //p' "$dir/err" | sort)
  if [ "$ended" != "$(sort <<<"$areas")" ]; then
    fail "$name: the areas that ran to their end are not the areas expected:"
    diff <(sort <<<"$areas") <(echo "$ended") | sed -n 's/^</  did not end:/p; s/^>/  not expected:/p'
  fi
  [ "$status" -eq 0 ] || fail "$name: the driver exited with $status"
}

# expect_logged <world> <text>: the text is a whole line of the world's log.
expect_logged() {
  grep -qxF -- "$2" "$work/$1/mudlib/log/debug.log" || fail "$1: the debug log lacks the line: $2"
}

# Every file directly in test/ is an area, apart from the two runners
# (test/dir.c is a directory).
full_areas=$(cd "$here/mudlib" && for f in test/*.c; do
  [ -f "$f" ] || continue
  case "$f" in test/runner.c | test/small_runner.c) ;; *) echo "/${f%.c}" ;; esac
done)

run_world full /secure/master "$full_areas" -fscripted
expect_logged full "Heart beat in /test/hb/runaway turned off."
expect_logged full "Loading preloaded files ..."
expect_logged full "efuns area: a debug message"
expect_logged full "Failed to rename /scratch/save/isdir.o.tmp to /scratch/save/isdir.o"
expect_logged full "Failed to save object!"
cmp -s "$here/outside.c" "$work/full/outside.c" || fail "full: the file outside the mudlib was changed"
[ ! -e "$work/full/made_outside" ] || fail "full: a file was made outside the mudlib"
[ ! -e "$work/full/mudlib/data/victim.o.tmp" ] || fail "full: the stale temporary link of a save is still there"
grep -qF "String constant longer than the maximum string length (200000)" "$work/full/err" ||
  fail "full: a folded string constant beyond the maximum string length is not reported"
# receive() in an object without a connection writes nothing anywhere.
if grep -q "not shown" "$work/full/err"; then
  fail "full: receive() without a connection wrote its text"
fi
# message() to the command giver when there is none sends nothing.
if grep -q "message to nobody" "$work/full/err"; then
  fail "full: message() with no command giver wrote its text"
fi
if grep -q "lacks permission applies" "$work/full/mudlib/log/debug.log"; then
  fail "full: a master with every permission apply is reported as lacking some"
fi

# The object dump: one line per object, the heart beat marked.
grep -qE '^test/utilities +[0-9]+ ref +[0-9]+ HB -- \(0\) $' "$work/full/mudlib/OBJ_DUMP" ||
  fail "full: the object dump lacks the line of /test/utilities"
grep -qE '^test/runner +[0-9]+ ref +[0-9]+    -- \(0\) $' "$work/full/mudlib/log/objects" ||
  fail "full: the object dump into /log/objects lacks the line of /test/runner"
# The debug log is the driver's user's alone: errors carry what users typed.
[ "$(stat -c %a "$work/full/mudlib/log/debug.log")" = 600 ] ||
  fail "full: the debug log is not created with mode 0600"

run_world small /secure/small_master /test/small_runner
expect_logged small "Master object /secure/small_master lacks permission applies: \
valid_object (allows every load), valid_read (allows every read), valid_write (allows every write), \
valid_bind (denies), valid_compile_to_c (denies), valid_debug_info (denies), valid_exec (denies), \
valid_hide (denies), valid_link (denies), valid_override (denies), valid_save_binary (denies), \
valid_shadow (denies), valid_snoop (denies), valid_socket (denies), valid_trace (denies)."
grep -qF "No error handler for error: *" "$work/small/mudlib/log/debug.log" ||
  fail "small: an uncaught error without error_handler is not in the debug log"
# Its trace has the frames but, unless the configuration asks, no values.
grep -qxF -- "--- trace ---" "$work/small/mudlib/log/debug.log" ||
  fail "small: the trace of an uncaught error is not in the debug log"
if grep -qE "^(arguments were \(|locals were: )" "$work/small/mudlib/log/debug.log"; then
  fail "small: a trace shows argument or local values that the configuration did not ask for"
fi

# Traces that show the values of arguments and locals (values.config).
run_world values /secure/values_master /test/values/traces

# An error in the master's object_name while traces print objects (shown by
# naming.config): each report ends, without one of its own for every object.
run_world naming /secure/naming_master /test/naming/end
expect_logged naming "Error in error handler: *Division by zero"
expect_logged naming "' while trying to print error trace -- trace suppressed."
expect_logged naming "No error handler for error: *Array index out of bounds"
traces=$(grep -c -- "^--- trace ---$" "$work/naming/mudlib/log/debug.log")
[ "$traces" -le 6 ] || fail "naming: $traces traces for three errors"

exit $failed
