#!/usr/bin/env bash
# Installs what is needed, builds the kit and runs every test. Usage: scripts/test.sh [preset]  (dev, asan, tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
scripts/deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
