#!/usr/bin/env bash
# Renders the kit's artwork (src/PeloraLinquoSDK/resources-src, SVG drawn for this kit) into the PNG assets the kit
# reads: <name>.png, <name>@2x.png and <name>@3x.png under src/PeloraLinquoSDK/resources, so every screen scale gets
# pixels drawn for it. Needs rsvg-convert (librsvg2-bin) and the DejaVu fonts; run it after changing an SVG and
# commit the PNGs.
set -euo pipefail
cd "$(dirname "$0")/.."
src=src/PeloraLinquoSDK/resources-src
out=src/PeloraLinquoSDK/resources
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing: apt-get install librsvg2-bin"; exit 1; }
find "$src" -name '*.svg' -print0 | while IFS= read -r -d '' svg; do
  name="${svg#"$src"/}"
  name="${name%.svg}"
  mkdir -p "$(dirname "$out/$name")"
  rsvg-convert --zoom 1 "$svg" -o "$out/$name.png"
  rsvg-convert --zoom 2 "$svg" -o "$out/$name@2x.png"
  rsvg-convert --zoom 3 "$svg" -o "$out/$name@3x.png"
done
echo "Rendered $(find "$src" -name '*.svg' | wc -l) images at 1x, 2x and 3x into $out"
