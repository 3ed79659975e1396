#!/usr/bin/env bash
# Installs the Debian packages that the build needs, when they are missing,
# and configures and builds one build directory.
#   scripts/setup.sh <build dir> [cmake options...]
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v bison >/dev/null || need+=(bison)
[ -e /usr/include/crypt.h ] || need+=(libcrypt-dev)
[ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# The libFuzzer build (tests/fuzz/run) needs clang and its run-time library.
if [[ " $* " == *" -DORVEX_FUZZ=ON "* ]]; then
  command -v clang++-14 >/dev/null || need+=(clang-14)
  ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    need+=(libclang-rt-14-dev)
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get install -y "${need[@]}" || { $sudo apt-get update && $sudo apt-get install -y "${need[@]}"; }
fi

dir=$1
shift
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/$dir" -G Ninja "$@" >/dev/null
cmake --build "$top/$dir" --parallel "$(nproc)"
