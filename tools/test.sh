#!/usr/bin/env bash
# Builds and runs every test: a plain build, an AddressSanitizer + UndefinedBehaviorSanitizer
# build, and a ThreadSanitizer build of the threaded tests (the presets of
# CMakePresets.json), then a short run of every fuzz target. Windows run headless on
# a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh build test
jobs=$(nproc)

for preset in plain asan tsan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  # ThreadSanitizer runs the threaded tests (unit and integration) only: the windows,
  # which are not built for it, run in the other two builds.
  targets=()
  [ "$preset" = tsan ] && targets=(--target unit_tests integration_tests)
  cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
  xvfb-run -a -s "-screen 0 1280x800x24" ctest --preset "$preset" -j "$jobs"
done

# The parsers and the reply dispatcher under libFuzzer, briefly: a smoke run of every
# target on its seeds and what earlier runs found (the long runs are done by hand).
echo "== fuzz"
bash tools/fuzz.sh 10

# The Debian package: lintian, the package unpacked into a scratch root, each program's
# --help and the menu entry's command until the main window is mapped.
echo "== package"
bash tools/check-package.sh

# vantor-cli for Windows: cross-built and run under Wine against the simulator on
# pseudo-terminals mapped as COM ports.
echo "== windows"
bash tools/test-windows.sh
