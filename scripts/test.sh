#!/usr/bin/env bash
# Installs what is needed, builds the kit and runs every test. Usage: scripts/test.sh [preset]  (dev, asan, tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
scripts/deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest_args=(--preset "$preset" -j "$(nproc)")
# GTK and WebKitGTK are not built with the sanitizers and keep process-wide caches for the process's life, so the
# display tests (label gtk) run in the dev build only.
if [ "$preset" != dev ]; then
  echo "Display tests (label gtk) run in the dev build only."
  ctest_args+=(-LE gtk)
fi
# The display tests need an X server: without one, the whole run goes under a private Xvfb.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" ctest "${ctest_args[@]}"
fi
ctest "${ctest_args[@]}"
