#!/usr/bin/env bash
# Builds and runs every test: a plain build, an AddressSanitizer + UndefinedBehaviorSanitizer
# build, and a ThreadSanitizer build of the threaded tests. Windows run headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
jobs=$(nproc)

run_suite() { # build-dir, cmake options..., -- ctest options...
  local dir=$1; shift
  local opts=() ctest_opts=()
  while (($#)) && [ "$1" != "--" ]; do opts+=("$1"); shift; done
  (($#)) && shift
  ctest_opts=("$@")
  cmake -S . -B "$dir" -G Ninja "${opts[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  xvfb-run -a -s "-screen 0 1280x800x24" \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 "${ctest_opts[@]}"
}

echo "== plain build"
run_suite build/test -DCMAKE_BUILD_TYPE=Debug
echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DVANTOR_SANITIZE=address -DVANTOR_BUILD_BENCH=OFF
echo "== ThreadSanitizer (threaded tests)"
TSAN_OPTIONS=halt_on_error=1 \
  run_suite build/tsan -DCMAKE_BUILD_TYPE=Debug -DVANTOR_SANITIZE=thread -DVANTOR_BUILD_BENCH=OFF -- -L 'unit|integration'
