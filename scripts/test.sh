#!/usr/bin/env bash
# Installs what is needed, builds the kit and runs every test. Usage: scripts/test.sh [preset]  (dev, asan, tsan)
# The dev run then checks the kit as a package (scripts/package-check.sh; PELORA_PACKAGE_CHECK=0 leaves it out).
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
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" ctest "${ctest_args[@]}"
else
  ctest "${ctest_args[@]}"
fi
# The kit as a host takes it: shared build, exported symbols and size, install, find_package and add_subdirectory.
if [ "$preset" = dev ] && [ "${PELORA_PACKAGE_CHECK:-1}" = 1 ]; then
  scripts/package-check.sh
fi
