#!/usr/bin/env bash
# Installs what is needed, builds the kit and runs every test. Usage: scripts/test.sh [preset]  (dev, asan, tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
scripts/deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
# The display tests (label gtk) need an X server: without one, the whole run goes under a private Xvfb.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" ctest --preset "$preset" -j "$(nproc)"
fi
ctest --preset "$preset" -j "$(nproc)"
