#!/usr/bin/env bash
# Builds and runs every test: a plain build, an AddressSanitizer + UndefinedBehaviorSanitizer
# build, and a ThreadSanitizer build of the threaded tests (the presets of
# CMakePresets.json), then a short run of every fuzz target, the package's check and the
# Windows build under Wine. Windows run headless on a virtual X server.
#
# The tests mostly wait on devices (serial timeouts, a simulator's pacing): a test stage
# keeps the processor idle most of the time. So the next stage's build runs beside it,
# at the lowest priority, so that the tests keep the processor whenever they want it and
# their timing is what it would be on an idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh build test
jobs=$(nproc)
start=$SECONDS
logs=build/logs
mkdir -p "$logs"

declare -A pending=()
# background NAME COMMAND...: runs COMMAND (or a function) at the lowest priority, its output in
# build/logs/NAME.log.
background() {
  local name=$1
  shift
  (
    renice -n 19 -p "$BASHPID" >/dev/null
    "$@"
  ) >"$logs/$name.log" 2>&1 &
  pending[$name]=$!
}
# await NAME: waits for a background step; its log is shown when it failed.
await() {
  local name=$1 status=0
  wait "${pending[$name]}" || status=$?
  unset "pending[$name]"
  if ((status != 0)); then
    tail -n 80 "$logs/$name.log"
    echo "== $name failed (exit $status); the whole log is $logs/$name.log" >&2
    exit "$status"
  fi
  echo "== $name built ($((SECONDS - start)) s)"
}
# A failed stage ends the steps still building beside it, with what they started.
kill_tree() {
  local child
  for child in $(pgrep -P "$1"); do kill_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
stop_pending() {
  local pid
  for pid in "${pending[@]}"; do kill_tree "$pid"; done
}
trap stop_pending EXIT

build() { # preset [targets...]
  local preset=$1
  shift
  local targets=()
  (($#)) && targets=(--target "$@")
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
}
run_tests() {
  echo "== $1 tests ($((SECONDS - start)) s)"
  xvfb-run -a -s "-screen 0 1280x800x24" ctest --preset "$1" -j "$jobs"
}

echo "== plain"
build plain
# ThreadSanitizer runs the threaded tests (unit and integration) only: the windows,
# which are not built for it, run in the other two builds.
background asan build asan
run_tests plain
await asan

background tsan build tsan unit_tests integration_tests
# The release build and the Windows zip for the package's check, and the fuzz targets.
background package bash tools/package.sh
background fuzz-build env VANTOR_FUZZ_BUILD_ONLY=1 bash tools/fuzz.sh
run_tests asan
await tsan
run_tests tsan
await package
await fuzz-build

# The parsers and the reply dispatcher under libFuzzer, briefly: a smoke run of every
# target on its seeds and what earlier runs found (the long runs are done by hand).
echo "== fuzz ($((SECONDS - start)) s)"
bash tools/fuzz.sh 10

# The Debian package: lintian, the package unpacked into a scratch root, each program's
# --help and the menu entry's command until the main window is mapped.
echo "== package ($((SECONDS - start)) s)"
bash tools/check-package.sh

# vantor-cli for Windows: cross-built and run under Wine against the simulator on
# pseudo-terminals mapped as COM ports.
echo "== windows ($((SECONDS - start)) s)"
bash tools/test-windows.sh
echo "== all tests passed in $((SECONDS - start)) s"
