#!/usr/bin/env bash
# Script tests: the real driver runs the Vyn test world, whose objects check
# the language and the driver from inside. Two runs: one with the complete
# master (secure/master.c), one with a master that lacks every optional apply
# (secure/small_master.c). Each run ends by itself with "N passed, N failed";
# a run fails when a check failed, the line is missing, the driver did not
# exit with 0, or a line the driver must log is not in the debug log.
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

# run_world <name> <master file> [driver flags...]: runs one world in a copy
# of the test mudlib; the copy's debug log is left in $work/<name>.
run_world() {
  local name=$1 master=$2
  shift 2
  local dir="$work/$name"
  mkdir -p "$dir"
  cp -r "$here/mudlib" "$dir/mudlib"
  cp "$here/outside.c" "$dir/outside.c" # a file just outside the mudlib
  sed -e "s|@MUDLIB@|$dir/mudlib|" -e "s|@MASTER@|$master|" "$here/config.template" >"$dir/config"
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
  [ "$status" -eq 0 ] || fail "$name: the driver exited with $status"
}

# expect_logged <world> <text>: the text is a whole line of the world's log.
expect_logged() {
  grep -qxF -- "$2" "$work/$1/mudlib/log/debug.log" || fail "$1: the debug log lacks the line: $2"
}

run_world full /secure/master -fscripted
expect_logged full "Heart beat in /test/hb/runaway turned off."
expect_logged full "Loading preloaded files ..."
expect_logged full "efuns area: a debug message"
grep -qF "String constant longer than the maximum string length (200000)" "$work/full/err" ||
  fail "full: a folded string constant beyond the maximum string length is not reported"
if grep -q "lacks permission applies" "$work/full/mudlib/log/debug.log"; then
  fail "full: a master with every permission apply is reported as lacking some"
fi

run_world small /secure/small_master
expect_logged small "Master object /secure/small_master lacks permission applies: \
valid_object (allows every load), valid_read (allows every read), valid_write (allows every write), \
valid_bind (denies), valid_compile_to_c (denies), valid_hide (denies), valid_link (denies), \
valid_override (denies), valid_save_binary (denies), valid_shadow (denies), valid_socket (denies)."
grep -qF "No error handler for error: *" "$work/small/mudlib/log/debug.log" ||
  fail "small: an uncaught error without error_handler is not in the debug log"

# An error in the master's object_name while traces print objects: each
# report ends, without a report of its own for every object it shows.
run_world naming /secure/naming_master
expect_logged naming "Error in error handler: *Division by zero"
expect_logged naming "' while trying to print error trace -- trace suppressed."
expect_logged naming "No error handler for error: *Array index out of bounds"
traces=$(grep -c -- "^--- trace ---$" "$work/naming/mudlib/log/debug.log")
[ "$traces" -le 6 ] || fail "naming: $traces traces for three errors"

exit $failed
