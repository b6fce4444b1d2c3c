#!/usr/bin/env bash
# Draws the hicolor PNG sizes of the icon from its SVG (needs librsvg2-bin). The PNGs
# are kept in the repository, so building needs no SVG renderer; run this after
# changing the SVG and commit what it writes.
set -euo pipefail
cd "$(dirname "$0")"
name=example.brekka.VantorConfig
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$size"
  rsvg-convert -w "$size" -h "$size" "$name.svg" -o "$size/$name.png.tmp"
  # No time stamps, so the same SVG always gives the same bytes.
  convert "$size/$name.png.tmp" -strip -define png:exclude-chunks=date,time "PNG32:$size/$name.png"
  rm "$size/$name.png.tmp"
done
