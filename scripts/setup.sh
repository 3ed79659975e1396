#!/usr/bin/env bash
# Installs the Debian packages that the build needs, when they are missing,
# and configures and builds one build directory. GoogleTest is needed only
# when the tests are built (-DORVEX_TESTS=ON, now or in the directory's cache),
# clang and its libFuzzer run-time only for the fuzz build (-DORVEX_FUZZ=ON).
#   scripts/setup.sh <build dir> [cmake options...]
set -euo pipefail

dir=$1
shift
top=$(cd "$(dirname "$0")/.." && pwd)

tests=0 fuzz=0
grep -qs '^ORVEX_TESTS:BOOL=ON$' "$top/$dir/CMakeCache.txt" && tests=1
grep -qs '^ORVEX_FUZZ:BOOL=ON$' "$top/$dir/CMakeCache.txt" && fuzz=1
for a in "$@"; do
  case "$a" in
    -DORVEX_TESTS=ON) tests=1 ;;
    -DORVEX_TESTS=OFF) tests=0 ;;
    -DORVEX_FUZZ=ON) fuzz=1 ;;
    -DORVEX_FUZZ=OFF) fuzz=0 ;;
  esac
done

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
command -v bison >/dev/null || need+=(bison)
[ -e /usr/include/crypt.h ] || need+=(libcrypt-dev)
[ $tests -eq 0 ] || [ -e /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
# The libFuzzer build (tests/fuzz/run) needs clang and its run-time library.
if [ $fuzz -eq 1 ]; then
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

cmake -S "$top" -B "$top/$dir" -G Ninja "$@" >/dev/null
cmake --build "$top/$dir" --parallel "$(nproc)"
