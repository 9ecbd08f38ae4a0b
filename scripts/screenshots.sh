#!/usr/bin/env bash
# Renders the kit's screens, drawn by the GTK 4 / WebKitGTK display, to PNG files under docs/screenshots/.
# Uses the current display, or a private Xvfb when none is set; the netbook's shots a private Xvfb of 1024x600.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target pelora-screenshots
mkdir -p docs/screenshots
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" build/dev/pelora-screenshots docs/screenshots
else
  build/dev/pelora-screenshots docs/screenshots
fi
# The checkout in time on a netbook's screen: always a private Xvfb of that size.
exec xvfb-run -a -s "-screen 0 1024x600x24 -nolisten tcp" build/dev/pelora-screenshots docs/screenshots --netbook
