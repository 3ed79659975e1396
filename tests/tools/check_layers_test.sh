#!/usr/bin/env bash
# Runs scripts/check_layers.sh on small source trees, one case each: an
# include within a layer or downward passes; an upward include, a folder
# without a layer, or the generated grammar header below the compiler fails
# and names the file.
set -uo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_layers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# case <name> <expect: pass|fail> <file> <included header> [<file> <header>...]
case_() {
  local name=$1 expect=$2
  shift 2
  local tree="$work/$name"
  mkdir -p "$tree/base"
  echo '#pragma once' >"$tree/base/errors.h" # every tree has one clean file
  local first=$1
  while [ $# -ge 2 ]; do
    mkdir -p "$tree/$(dirname "$1")"
    printf '#include "%s"\n' "$2" >>"$tree/$1"
    shift 2
  done
  local out rc
  out=$("$check" "$tree" 2>&1)
  rc=$?
  if [ "$expect" = pass ] && [ $rc -ne 0 ]; then
    echo "FAIL $name: expected to pass, got: $out"
    failures=$((failures + 1))
  elif [ "$expect" = fail ] && { [ $rc -eq 0 ] || ! grep -q "^$first:" <<<"$out"; }; then
    echo "FAIL $name: expected a report on $first, got (status $rc): $out"
    failures=$((failures + 1))
  fi
}

case_ downward pass values/array.cc base/errors.h driver/backend.cc values/array.h \
  efuns/x.cc driver/backend.h net/y.cc efuns/x.h
case_ same_folder pass values/svalue.cc svalue.h
case_ compiler_and_interpreter pass compiler/emitter.cc interpreter/bytecode.h \
  interpreter/bytecode.h compiler/efun_defs.h
case_ top_siblings pass net/comm.cc efuns/sockets.h ed/ed.cc net/comm.h
case_ grammar_in_compiler pass compiler/lex.cc grammar.tab.h
case_ base_up fail base/xalloc.cc values/svalue.h
case_ values_up fail values/object.cc compiler/program.h
case_ interpreter_up fail interpreter/apply.cc driver/master.h
case_ compiler_up fail compiler/compile.cc driver/load_object.h
case_ driver_up fail driver/backend.cc net/comm.h
printf '  #  include "driver/master.h"\n' >"$work/indented.h"
mkdir -p "$work/indented/values" && cp "$work/indented.h" "$work/indented/values/x.h"
if "$check" "$work/indented" >/dev/null 2>&1; then
  echo "FAIL indented: an indented include of a higher layer passed"
  failures=$((failures + 1))
fi
case_ grammar_below_compiler fail values/x.cc grammar.tab.h
case_ unknown_folder_included fail driver/x.cc gadgets/y.h
case_ folder_without_layer fail gadgets/y.cc base/errors.h

if [ $failures -eq 0 ]; then echo "check_layers: every case behaved"; fi
exit $((failures > 0))
