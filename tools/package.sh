#!/usr/bin/env bash
# Builds the Debian package of Vantor Config from the release build and prints its
# absolute path:
#   bash tools/package.sh          -> <checkout>/build/release/package/vantor-config_<version>_amd64.deb
# Install it with: sudo apt-get install ./build/release/package/vantor-config_*.deb
# It installs what building needs (tools/packages-build.txt), not the test tools.
# It also makes the Windows zip of vantor-cli (tools/package-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh build >&2

# Debian's hardening flags, as dpkg-buildpackage would give them (stack protector,
# fortified functions, read-only relocations, immediate binding), without its -g -O2:
# the release build type chooses the optimisation and the package carries no debug
# information.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP="-g -O2" DEB_CXXFLAGS_MAINT_STRIP="-g -O2"
cmake --preset release \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >&2
cmake --build build/release -j "${VANTOR_JOBS:-$(nproc)}" >&2
rm -f build/release/package/*.deb
(cd build/release && cpack -G DEB >&2)
# vantor-cli for Windows beside it: build/windows/package/vantor-cli-<version>-windows-x64.zip
# (tools/package-windows.sh; its path goes to standard error).
bash tools/package-windows.sh >&2
ls "$PWD"/build/release/package/*.deb
