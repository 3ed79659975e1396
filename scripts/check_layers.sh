#!/usr/bin/env bash
# Fails when a source file includes a header of a higher layer. The layers,
# from the bottom up (a folder may include its own layer and those below):
#   0 base/
#   1 values/
#   2 compiler/ interpreter/    (one layer: they include each other)
#   3 driver/
#   4 efuns/ net/ ed/ packages/ translator/
# A lower layer reaches up only through its own upcalls.h, which the layers
# above implement. Tests, benchmarks and examples may include anything.
#   scripts/check_layers.sh [source root]   (default: this checkout)
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

declare -A rank=([base]=0 [values]=1 [compiler]=2 [interpreter]=2 [driver]=3
                 [efuns]=4 [net]=4 [ed]=4 [packages]=4 [translator]=4)
# Folders that hold no driver code.
declare -A outside=([tests]=1 [bench]=1 [examples]=1 [docs]=1 [scripts]=1 [mudlib]=1)

status=0
report() {
  echo "$1" >&2
  status=1
}

for dir in */; do
  dir=${dir%/}
  case $dir in build*) continue ;; esac
  [ -n "${outside[$dir]:-}" ] && continue
  if [ -z "${rank[$dir]:-}" ]; then
    while IFS= read -r file; do
      report "$file: $dir/ has no layer"
    done < <(find "$dir" \( -name '*.cc' -o -name '*.h' -o -name '*.y' \) | sort)
    continue
  fi
  own=${rank[$dir]}
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    [[ $rest =~ \"([^\"]*)\" ]] || continue
    header=${BASH_REMATCH[1]}
    case $header in
      */*) top=${header%%/*} ;;
      grammar.tab.h) top=compiler ;; # generated from compiler/grammar.y
      *) top=$dir ;;                 # a header beside the file
    esac
    other=${rank[$top]:-}
    if [ -z "$other" ]; then
      report "$file:$line: includes \"$header\" from $top/, which has no layer"
    elif [ "$other" -gt "$own" ]; then
      report "$file:$line: $dir/ includes \"$header\" of a higher layer ($top/)"
    fi
  done < <(grep -rnE --include='*.cc' --include='*.h' --include='*.y' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir")
done
[ $status -eq 0 ] && echo "layers: no upward includes"
exit $status
