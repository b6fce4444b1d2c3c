#!/usr/bin/env bash
# Makes the Windows download of vantor-cli and prints its path:
#   bash tools/package-windows.sh  -> build/windows/package/vantor-cli-<version>-windows-x64.zip
# It holds vantor-cli.exe (tools/cross-windows.sh), the manual page as text and the
# README for Windows users, all with CR LF line ends.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
exe=$root/$(bash tools/cross-windows.sh)
version=$(sed -n 's/^project(VantorConfig VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=$root/build/windows/package
name=vantor-cli-$version-windows-x64
stage=$out/$name
rm -rf "$stage" "$out/$name.zip"
mkdir -p "$stage"
cp "$exe" "$stage/vantor-cli.exe"
# Plain text without the terminal's bold and underline, as Notepad shows it.
groff -t -man -Tascii -P-cbou packaging/man/vantor-cli.1 | sed 's/$/\r/' >"$stage/vantor-cli.txt"
sed 's/$/\r/' packaging/windows/README.txt >"$stage/README.txt"
# The files carry the time of the last commit, so a rebuild of it gives the same zip.
touch -d "@${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}" "$stage" "$stage"/*
(cd "$out" && cmake -E tar cf "$name.zip" --format=zip "$name")
rm -rf "$stage"
echo "$out/$name.zip"
