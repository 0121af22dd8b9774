#!/usr/bin/env bash
# Renders the PNG sizes of the icon from mandelbrot.svg; run it after changing the drawing and
# commit the results. Needs rsvg-convert (Debian package librsvg2-bin); the build does not.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" mandelbrot.svg --output "mandelbrot-$size.png"
done
