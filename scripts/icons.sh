#!/usr/bin/env bash
# Draws the program's icon at every size the desktop asks for, from data/icons/qel-wallet.svg.
# Run after changing the SVG; the PNGs are kept in the repository so the build needs no renderer.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 24 32 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" qel-wallet.svg -o "hicolor/${size}x${size}/apps/qel-wallet.png"
done
