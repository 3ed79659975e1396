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

rank() {
  case $1 in
    base) echo 0 ;;
    values) echo 1 ;;
    compiler | interpreter) echo 2 ;;
    driver) echo 3 ;;
    efuns | net | ed | packages | translator) echo 4 ;;
    *) echo "" ;;
  esac
}

status=0
cd "$root" || exit 2
for dir in base values compiler interpreter driver efuns net ed packages translator; do
  [ -d "$dir" ] || continue
  own=$(rank "$dir")
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    header=$(sed -E 's/^[^"]*"([^"]*)".*/\1/' <<<"${rest#*:}")
    case $header in
      */*) top=${header%%/*} ;;
      grammar.tab.h) top=compiler ;; # generated from compiler/grammar.y
      *) top=$dir ;;                 # a header beside the file
    esac
    other=$(rank "$top")
    if [ -z "$other" ]; then
      echo "$file:$line: includes \"$header\" from $top/, which has no layer" >&2
      status=1
    elif [ "$other" -gt "$own" ]; then
      echo "$file:$line: $dir/ includes \"$header\" of a higher layer ($top/)" >&2
      status=1
    fi
  done < <(grep -rnE --include='*.cc' --include='*.h' --include='*.y' \
             '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$dir")
done
# Every folder of driver code must have a layer.
for d in */; do
  d=${d%/}
  case $d in build* | tests | bench | examples | docs | scripts | mudlib) continue ;; esac
  if [ -z "$(rank "$d")" ] && find "$d" -name '*.cc' -o -name '*.h' | grep -q .; then
    echo "$d/: holds driver code but has no layer" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "layers: no upward includes"
exit $status
