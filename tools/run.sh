#!/usr/bin/env bash
# Builds Vantor Config and starts it against the device simulator on a pseudo-terminal.
# The simulator runs at 9600 baud, the tool's default. The tool runs in ./run (its working folder: settings file, log files, logo).
# Extra arguments go to the tool, e.g. tools/run.sh -dfydfrp8032 -log
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh build test
cmake --preset release >/dev/null
cmake --build build/release --target vantor-config vantor-sim vantor-cli

mkdir -p run
cp -f assets/prog_logo3.png run/
build/release/sim/vantor-sim --link "$PWD/run/ttyVNT0" --baud 9600 --model RK9 &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e run/ttyVNT0 ] && break; sleep 0.1; done

# The port search scans run/ttyVNT0..40 instead of the machine's own serial ports.
export VANTOR_SCAN_PREFIXES="$PWD/run/ttyVNT"
cd run
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  ../build/release/src/vantor-config "$@"
else
  echo "No display found: running on a virtual X server (xvfb-run)." >&2
  xvfb-run -a -s "-screen 0 1280x800x24" ../build/release/src/vantor-config "$@"
fi
