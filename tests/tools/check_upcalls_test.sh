#!/usr/bin/env bash
# Runs scripts/check_upcalls.sh on a small compiled tree: a lower layer
# that calls up through its upcalls.h passes; one that calls or reads an
# undeclared function or variable of a higher layer fails, naming it.
set -uo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_upcalls.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# tree <name> <source of base/low.cc>: driver/high.cc defines what base
# might call; base/upcalls.h declares up_declared only.
tree() {
  local t="$work/$1"
  mkdir -p "$t/src/base" "$t/src/driver" "$t/build/CMakeFiles/orvex_core.dir/base" \
    "$t/build/CMakeFiles/orvex_core.dir/driver"
  echo 'void up_declared();' >"$t/src/base/upcalls.h"
  printf '%s\n' "$2" >"$t/src/base/low.cc"
  printf '%s\n' 'void up_declared() {}' 'void up_hidden() {}' 'int high_counter;' \
    'void down_user();' 'void driver_side() { down_user(); }' >"$t/src/driver/high.cc"
  echo 'void down_user() {}' >>"$t/src/base/low.cc"
  local entries=()
  for f in base/low.cc driver/high.cc; do
    c++ -c "$t/src/$f" -o "$t/build/CMakeFiles/orvex_core.dir/$f.o" || exit 2
    entries+=("{\"command\": \"c++ -o CMakeFiles/orvex_core.dir/$f.o -c $t/src/$f\"}")
  done
  (IFS=,; echo "[${entries[*]}]") >"$t/build/compile_commands.json"
}
expect() { # expect <pass|fail> <name> [text the report must name]
  local out rc
  out=$("$check" "$work/$2/build" "$work/$2/src" 2>&1)
  rc=$?
  if [ "$1" = pass ] && [ $rc -ne 0 ]; then
    echo "FAIL $2: expected to pass, got: $out"
    failures=$((failures + 1))
  elif [ "$1" = fail ] && { [ $rc -eq 0 ] || ! grep -q "base/low.cc: uses $3" <<<"$out"; }; then
    echo "FAIL $2: expected a report of $3, got (status $rc): $out"
    failures=$((failures + 1))
  fi
}

tree declared 'void up_declared(); void low() { up_declared(); }'
expect pass declared
tree hidden_call 'void up_declared(); void up_hidden(); void low() { up_declared(); up_hidden(); }'
expect fail hidden_call 'up_hidden()'
tree hidden_variable 'extern int high_counter; int low() { return high_counter; }'
expect fail hidden_variable high_counter

[ $failures -eq 0 ] && echo "check_upcalls: every case behaved"
exit $((failures > 0))
