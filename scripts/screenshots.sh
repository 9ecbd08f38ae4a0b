#!/usr/bin/env bash
# Renders the kit's screens, drawn by the GTK 4 / WebKitGTK display, to PNG files under docs/screenshots/.
# Uses the current display, or a private Xvfb when none is set.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target pelora-screenshots
mkdir -p docs/screenshots
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" build/dev/pelora-screenshots docs/screenshots
fi
exec build/dev/pelora-screenshots docs/screenshots
