#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the `fuzz` preset) and runs each for a while.
# Usage: scripts/fuzz.sh [seconds per target, default 600] [target ...]   (targets: see tests/fuzz/CMakeLists.txt)
# Each target starts from its seed corpus (tests/fuzz/corpus/<target>) and keeps what it finds under
# build/fuzz/corpus/<target>; a crash is written to build/fuzz/artifacts/<target>/. Copy a reproducer into the seed
# corpus once its fault is fixed, so the normal test build replays it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(compact_jwe key_import signed_content cres gateway_answer hex_color key_path card_field checkout_rows cres_screens
  redirect_url image_header image_decode)

packages=(clang-14 libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
scripts/deps.sh

cmake --preset fuzz
cmake --build --preset fuzz -j"${FUZZ_JOBS:-3}" --target "${targets[@]/%/_fuzz}"

for t in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$t" "build/fuzz/artifacts/$t"
  echo "== $t (${seconds}s)"
  "build/fuzz/tests/fuzz/${t}_fuzz" -max_total_time="$seconds" -rss_limit_mb=512 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$t/" "build/fuzz/corpus/$t" "tests/fuzz/corpus/$t"
done
