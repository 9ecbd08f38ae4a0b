#!/usr/bin/env bash
# Installs what is needed, builds the kit and runs the example host: headless by default, with real windows when
# given --window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset dev >/dev/null
if [ "${1:-}" = "--window" ]; then
  # Real windows: GTK 4 screens and WebKitGTK issuer pages (needs a display; try xvfb-run -a for a headless check).
  shift
  cmake --build --preset dev -j "$(nproc)" --target pelora-example-window
  exec build/dev/pelora-example-window "$@"
fi
cmake --build --preset dev -j "$(nproc)" --target pelora-example
exec build/dev/examples/pelora-example "$@"
