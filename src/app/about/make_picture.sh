#!/bin/sh
# Regenerates about.jpg, the picture of the About window (ImageMagick 6).
# The top-left corner stays plain for the two labels and the strip around
# y 288..313 stays plain for the Ok button. -seed keeps the grain, and so
# the file, reproducible; baseline (not progressive) and no metadata.
set -eu
cd "$(dirname "$0")"
convert -size 358x358 gradient:'#eef4fa'-'#6f97bf' \
  -fill '#5b6b7a' -draw 'rectangle 0,238 357,272' \
  -fill '#f2f2f2' -draw 'rectangle 20,253 60,256 rectangle 100,253 140,256 rectangle 180,253 220,256 rectangle 260,253 300,256 rectangle 340,253 357,256' \
  -fill '#b03a2e' -draw 'roundrectangle 60,178 298,228 14,14' \
  -draw 'path "M 110,180 L 140,138 L 228,138 L 262,180 Z"' \
  -fill '#cfe3f2' -draw 'path "M 124,178 L 146,147 L 180,147 L 180,178 Z"' \
  -draw 'path "M 188,178 L 188,147 L 224,147 L 248,178 Z"' \
  -fill '#222222' -draw 'circle 110,228 110,250' -draw 'circle 248,228 248,250' \
  -fill '#9a9a9a' -draw 'circle 110,228 110,238' -draw 'circle 248,228 248,238' \
  -fill '#ffe9a0' -draw 'rectangle 288,190 298,200' \
  -seed 7 -attenuate 0.3 +noise Gaussian \
  -strip -interlace none -quality 75 about.jpg
