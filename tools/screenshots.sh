#!/usr/bin/env bash
# Renders the windows into docs/*.png under Xvfb: the main window's three tabs at
# service level 0 and 2 (after a read from the simulator), the step editor, the serial
# settings window at each level, the first-start, About and progress windows.
# Usage: tools/screenshots.sh [build-dir]   (default build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/screenshots}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target screenshots
# The real X11 platform plugin under a virtual screen, not the offscreen one, so the
# pictures show what a desktop shows.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
  "$dir/tests/screenshots" "$PWD/docs"
