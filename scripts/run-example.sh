#!/usr/bin/env bash
# Installs what is needed, builds the kit and runs the example host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target pelora-example
exec build/dev/examples/pelora-example "$@"
