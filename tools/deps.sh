#!/usr/bin/env bash
# Installs the Debian packages of the named lists that are missing:
#   bash tools/deps.sh build        -> tools/packages-build.txt (building and packaging)
#   bash tools/deps.sh build test   -> and tools/packages-test.txt (every test)
# apt-get waits up to ten minutes for the package lock, which a desktop's automatic
# updates may hold for a while after start.
set -euo pipefail
cd "$(dirname "$0")"
(($#)) || set -- build test
lists=()
for name in "$@"; do lists+=("packages-$name.txt"); done
mapfile -t packages < <(grep -hv '^\s*\(#\|$\)' "${lists[@]}")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update
  apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi
