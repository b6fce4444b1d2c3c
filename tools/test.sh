#!/usr/bin/env bash
# Builds and runs every test: a plain build, an AddressSanitizer + UndefinedBehaviorSanitizer
# build, and a ThreadSanitizer build of the threaded tests (the presets of
# CMakePresets.json). Windows run headless on a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
jobs=$(nproc)

for preset in plain asan tsan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  xvfb-run -a -s "-screen 0 1280x800x24" ctest --preset "$preset" -j "$jobs"
done
