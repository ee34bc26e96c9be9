#!/usr/bin/env bash
# Renders the application icon's PNG sizes and the Windows .ico from
# packaging/icons/varn-client.svg. The results are committed, so a build (on
# Windows too) needs neither librsvg nor ImageMagick; run this after changing
# the SVG.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
icons="$root/packaging/icons"
sizes=(16 24 32 48 64 128 256 512)
for size in "${sizes[@]}"; do
  rsvg-convert -w "$size" -h "$size" "$icons/varn-client.svg" -o "$icons/varn-client-$size.png"
done
# Windows takes at most 256x256 in an .ico.
convert "$icons"/varn-client-{16,24,32,48,64,128,256}.png "$root/packaging/windows/varn-client.ico"
