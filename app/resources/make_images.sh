#!/usr/bin/env bash
# Draws the program's icons and banner with ImageMagick. Run once by hand when a picture
# changes; the PNG files it writes are committed and embedded at build time.
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert  # ImageMagick itself, not a stand-in that may come first on PATH
# No timestamps or other varying chunks, so the same script gives the same bytes.
stable=(-strip -define png:exclude-chunks=date,time)

blue='#1f4e8c'
# The "Q" emblem of the application icon, drawn at a given size with rounded corners.
emblem() {  # size output
  local size=$1 radius=$(($1 / 5)) point=$(($1 * 3 / 4))
  "$convert" -size "${size}x${size}" xc:none \
    -fill "$blue" -draw "roundrectangle 0,0 $((size - 1)),$((size - 1)) $radius,$radius" \
    -fill white -font DejaVu-Sans-Bold -pointsize "$point" -gravity center -annotate +0+0 'Q' \
    -colors 256 "${stable[@]}" "PNG8:$2"
}
emblem 16 icon128_16.png
emblem 32 icon128_32.png
emblem 48 icon128_48.png

# The arrow's dark phase: nothing at all.
"$convert" -size 32x32 xc:none "${stable[@]}" PNG8:icon130.png

# The arrow's lit phase: a red arrow pointing right.
"$convert" -size 32x32 xc:none -fill '#e02020' -stroke '#8a0e0e' -strokewidth 1 \
  -draw "polygon 3,12 17,12 17,5 29,16 17,27 17,20 3,20" \
  -colors 16 "${stable[@]}" PNG8:icon8023.png

# The banner: the emblem and the wordmark on white.
emblem 56 emblem56.png
"$convert" -size 392x74 xc:white \
  emblem56.png -geometry +16+9 -composite \
  -fill "$blue" -font DejaVu-Sans-Bold -pointsize 34 -annotate +86+44 'Quillon' \
  -fill '#5a6b80' -font DejaVu-Sans -pointsize 13 -annotate +88+63 'Setup download' \
  -colors 256 -fuzz 1% -fill white -opaque white "${stable[@]}" PNG8:bitmap177.png
rm emblem56.png
