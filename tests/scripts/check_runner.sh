#!/usr/bin/env bash
# Checks that run_scripts.sh notices areas that did not run to their end: in
# a copy of the script tests, one area's run() is renamed, another area is
# left out of the runner's list and a third loses its after_a_pass(); the run
# must fail and name all three.
#   tests/scripts/check_runner.sh <orvex binary>
set -uo pipefail
orvex=${1:?usage: check_runner.sh <orvex binary>}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-check-runner-XXXXXX")
trap 'rm -rf "$work"' EXIT

cp -r "$here" "$work/scripts"
test_dir="$work/scripts/mudlib/test"
sed -i 's/^void run() {$/void run_renamed() {/' "$test_dir/language.c"
sed -i '\|^    "/test/load",$|d' "$test_dir/runner.c"
sed -i 's/^void after_a_pass() {$/void after_a_pass_renamed() {/' "$test_dir/verbs.c"
grep -q '^void run_renamed() {$' "$test_dir/language.c" && ! grep -q '"/test/load"' "$test_dir/runner.c" &&
  grep -q '^void after_a_pass_renamed() {$' "$test_dir/verbs.c" ||
  { echo "FAILED: the copy of the test world was not changed as intended"; exit 1; }

"$work/scripts/run_scripts.sh" "$orvex" >"$work/out" 2>&1
status=$?
cat "$work/out"
failed=0
[ $status -ne 0 ] || { echo "FAILED: run_scripts.sh passed with areas that did not end"; failed=1; }
for area in /test/language /test/load; do
  grep -qxF "  did not end: $area" "$work/out" || { echo "FAILED: $area is not reported as not ended"; failed=1; }
done
grep -qxF "  FAIL /test/verbs: the area defines after_a_pass()" "$work/out" ||
  { echo "FAILED: the missing after_a_pass() is not reported"; failed=1; }
[ $failed -eq 0 ] && echo "run_scripts.sh reported the three areas that did not end"
exit $failed
