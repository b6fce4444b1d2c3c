#!/usr/bin/env bash
# Cross-builds vantor-cli for 64-bit Windows: one static vantor-cli.exe that needs
# nothing beside it (no Qt: the window stays a Linux program). Prints the .exe's path.
#   bash tools/cross-windows.sh            -> build/windows/src/vantor-cli.exe
# Needs g++-mingw-w64-x86-64-posix. VANTOR_WINDOWS_BUILD sets the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VANTOR_WINDOWS_BUILD:-build/windows}
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "cross-windows.sh: x86_64-w64-mingw32-g++-posix not found (Debian package g++-mingw-w64-x86-64-posix)" >&2
  exit 1
fi
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE="${VANTOR_WINDOWS_BUILD_TYPE:-Release}" -DVANTOR_WERROR=ON >&2
cmake --build "$build" --target vantor-cli -j "${VANTOR_JOBS:-2}" >&2
x86_64-w64-mingw32-strip "$build/src/vantor-cli.exe"
echo "$build/src/vantor-cli.exe"
