#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs one of them.
#   tests/fuzz/run.sh <target> [seconds]
set -euo pipefail
target=${1:?usage: tests/fuzz/run.sh <target> [seconds]}
seconds=${2:-60}
top=$(cd "$(dirname "$0")/../.." && pwd)
command -v clang++ >/dev/null || { echo "clang++ is needed (Debian package clang)"; exit 1; }
CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEX_FUZZ=ON >/dev/null
cmake --build "$top/build-fuzz" --target "$target" --parallel "$(nproc)"
work="$top/build-fuzz/corpus/$target"
mkdir -p "$work"
cd "$top/build-fuzz"
# The driver reports every run-time error on standard error; libFuzzer keeps
# its own reports when that stream is closed.
exec "./$target" -max_total_time="$seconds" -close_fd_mask=2 "$work" "$top/tests/fuzz/corpus/$target"
