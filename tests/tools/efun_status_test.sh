#!/usr/bin/env bash
# scripts/efun_status.sh --check passes on the document it wrote and fails
# when the generated section is stale, edited, or missing.
#   tests/tools/efun_status_test.sh <binary>
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
status="$top/scripts/efun_status.sh"
binary=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() { # expect <pass|fail> <name> <document>
  if "$status" --check "$binary" "$3" >/dev/null 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$1" ]; then
    echo "FAIL $2: --check should $1"
    failures=$((failures + 1))
  fi
}

cp "$top/docs/design.md" "$work/fresh.md"
"$status" --write "$binary" "$work/fresh.md" >/dev/null || { echo "FAIL: --write"; exit 1; }
expect pass fresh "$work/fresh.md"

# A built efun listed as not built (the list went stale).
sed -E '0,/^  Built: `/s/^  Built: `/  Not built yet: `/' "$work/fresh.md" >"$work/stale.md"
expect fail stale "$work/stale.md"
# A line of the section edited by hand.
sed -E '0,/^- \*\*/s/^- \*\*/- **edited /' "$work/fresh.md" >"$work/edited.md"
expect fail edited "$work/edited.md"
# A line missing at the end of the section.
awk '/^<!-- END generated/ { sub(/.*/, "", prev) } NR > 1 { print prev } { prev = $0 } END { print prev }' \
  "$work/fresh.md" >"$work/short.md"
expect fail short "$work/short.md"
# No generated section at all.
grep -v '^<!-- BEGIN generated' "$work/fresh.md" >"$work/nomarker.md"
expect fail no_section "$work/nomarker.md"

[ $failures -eq 0 ] && echo "efun_status: every case behaved"
exit $((failures > 0))
