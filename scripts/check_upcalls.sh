#!/usr/bin/env bash
# Fails when compiled driver code calls a function or reads a variable of a
# higher layer that is not declared in the upcalls.h of its own layer or of a
# layer below (efun handlers, f_<name>, are declared by the efun list and may
# be called from the compiler and interpreter). The include check
# (check_layers.sh) sees only headers; this one sees the symbols that each
# object file of a build uses.
#   scripts/check_upcalls.sh <build dir> [source root]
set -uo pipefail
build=$(cd "${1:?usage: $0 <build dir> [source root]}" && pwd)
top=$(cd "${2:-$(dirname "$0")/..}" && pwd)
[ -f "$build/compile_commands.json" ] || { echo "$0: $build has no compile_commands.json" >&2; exit 2; }

declare -A rank=([base]=0 [values]=1 [compiler]=2 [interpreter]=2 [generated]=2 [driver]=3
                 [efuns]=4 [net]=4 [ed]=4 [packages]=4 [translator]=4)
upcalls=(base/upcalls.h values/upcalls.h interpreter/upcalls.h driver/upcalls.h)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The names each upcalls.h declares: functions and extern variables.
for h in "${upcalls[@]}"; do
  [ -f "$top/$h" ] || { : >"$work/$(dirname "$h").names"; continue; }
  sed -E 's://.*::' "$top/$h" |
    awk '/^extern / { sub(/;.*/, ""); sub(/^extern +/, ""); n = split($0, v, ",")
                      for (i = 1; i <= n; i++) { sub(/\[.*/, "", v[i]); m = split(v[i], w, /[^A-Za-z0-9_]+/)
                        while (m > 0 && w[m] == "") m--; if (m) print w[m] }
                      next }
         { while (match($0, /[A-Za-z_][A-Za-z0-9_]* *\(/)) {
             print substr($0, RSTART, RLENGTH - 1); $0 = substr($0, RSTART + RLENGTH) } }' |
    tr -d ' ' | sort -u >"$work/$(dirname "$h").names"
done

# The object files of the driver library.
objects=()
while read -r o; do objects+=("$build/$o"); done < <(
  grep -oE -- '-o CMakeFiles/orvex_core\.dir/[^ ]+\.o' "$build/compile_commands.json" |
    sed 's/^-o //' | sort -u)
# layer <tab> source <tab> symbol, for what each defines and what it uses
tag() {
  awk -v pre="$build/CMakeFiles/orvex_core.dir/" -v ranks="${!rank[*]}" -v values="${rank[*]}" '
    BEGIN { n = split(ranks, k, " "); split(values, v, " "); for (i = 1; i <= n; i++) r[k[i]] = v[i] }
    { i = index($0, ":"); f = substr($0, 1, i - 1); rest = substr($0, i + 1)
      sub("^" pre, "", f); sub(/\.o$/, "", f); d = f; sub(/\/.*/, "", d)
      if (!(d in r)) next
      if (rest ~ /^ +U /) { sub(/^ +U /, "", rest); print r[d] "\t" f "\t" rest; next }
      t = substr(rest, 18, 1); sym = substr(rest, 20)
      if (t ~ /[TDBRVWu]/) print r[d] "\t" f "\t" sym }'
}
nm -C -A --defined-only "${objects[@]}" | tag >"$work/defs"
nm -C -A -u "${objects[@]}" | tag >"$work/uses"

status=0
# A use is upward when every definition of the symbol is in a higher layer.
awk -F'\t' -v names="$work" '
  function bare(s) { sub(/\(.*$/, "", s); sub(/^.*::/, "", s); sub(/ .*$/, "", s); return s }
  function allowed(layer, n,   l, f) {
    if (layer >= 2 && n ~ /^f_/) return 1
    split("base values interpreter driver", d, " ")
    for (l = 1; l <= 4 && l - 1 <= (layer >= 3 ? 3 : layer); l++) {
      f = names "/" d[l] ".names"
      if (!(f in loaded)) { while ((getline x < f) > 0) ok[d[l], x] = 1; loaded[f] = 1 }
      if ((d[l], n) in ok) return 1
    }
    return 0
  }
  FILENAME ~ /defs$/ { if (!($3 in low) || $1 < low[$3]) low[$3] = $1; next }
  ($3 in low) && low[$3] > $1 && !allowed($1 + 0, bare($3)) {
    printf "%s: uses %s of a higher layer, not declared in an upcalls.h\n", $2, $3
    bad = 1
  }
  END { exit bad }' "$work/defs" "$work/uses" >&2 || status=1
[ $status -eq 0 ] && echo "upcalls: every call upward is declared in an upcalls.h"
exit $status
