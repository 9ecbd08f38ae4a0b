#!/usr/bin/env bash
# Takes the kit as a host would, in a temporary folder:
#  1. a host project that adds the kit with add_subdirectory, built as a shared library (BUILD_SHARED_LIBS=ON,
#     MinSizeRel: the build a host ships when size matters, and the one the 2 MB budget holds for); only the library
#     and the host program are built, not the kit's tests;
#  2. the exported symbols of that shared library and its stripped size (scripts/check-exports.sh);
#  3. cmake --install of it into a temporary prefix, and a second host project that takes it with
#     find_package(PeloraLinquoSDK 1.1 CONFIG REQUIRED), plus a compile through the installed pkg-config file.
# Each host program sets the kit up and prints its version and a colour from its resources.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/pelora-package.XXXXXX")"
trap 'rm -rf "$work"' EXIT
jobs="${PELORA_JOBS:-$(nproc)}"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
expected_version="$(sed -nE 's/^project\(PeloraLinquoSDK VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)"

check_output() {  # <program output> <what>
  echo "$1"
  grep -qx "PeloraLinquoSDK $expected_version" <<<"$1" || { echo "$2: wrong or missing version"; exit 1; }
  grep -qx "header colour #40C1AC" <<<"$1" || { echo "$2: wrong or missing resource colour"; exit 1; }
}

echo "== add_subdirectory host, shared kit"
cmake -S tests/package/subdirectory -B "$work/sub" "${generator[@]}" "${launcher[@]}" -DPELORA_SOURCE_DIR="$root" \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_SHARED_LIBS=ON -DPELORA_INSTALL=ON -DCMAKE_INSTALL_PREFIX="$work/configured-prefix" >/dev/null
cmake --build "$work/sub" -j "$jobs" >"$work/sub-build.log" 2>&1 || { tail -40 "$work/sub-build.log"; exit 1; }
check_output "$("$work/sub/consumer")" "add_subdirectory host"

echo "== exported symbols"
scripts/check-exports.sh "$(readlink -f "$work/sub/pelora/lib/libPeloraLinquoSDK.so")"
soname="$(objdump -p "$work/sub/pelora/lib/libPeloraLinquoSDK.so" | awk '/SONAME/ {print $2}')"
echo "SONAME $soname"
[[ "$soname" == "libPeloraLinquoSDK.so.${expected_version%.*}" ]] || { echo "unexpected SONAME"; exit 1; }

echo "== install and find_package host"
# Installed elsewhere than configured: the kit finds its resources beside the library, not at a built-in path.
cmake --install "$work/sub" --prefix "$work/prefix" >/dev/null
# The build tree goes away first: the installed kit must stand on its own.
rm -rf "$work/sub"
cmake -S tests/package/find_package -B "$work/fp" "${generator[@]}" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/fp" -j "$jobs"
out="$("$work/fp/consumer")"
check_output "$out" "find_package host"
grep -q "^resources $work/prefix/" <<<"$out" || { echo "find_package host: resources not read from the prefix"; exit 1; }

echo "== pkg-config host"
libdir="$(dirname "$(find "$work/prefix" -name PeloraLinquoSDK.pc -print -quit)")"
pc=(env PKG_CONFIG_PATH="$libdir" pkg-config PeloraLinquoSDK)
"${pc[@]}" --modversion | grep -qx "$expected_version" || { echo "pkg-config: wrong version"; exit 1; }
# shellcheck disable=SC2046
c++ tests/package/consumer.cpp -o "$work/pc-consumer" $("${pc[@]}" --cflags --libs) -Wl,-rpath,"$("${pc[@]}" --variable=libdir)"
check_output "$("$work/pc-consumer")" "pkg-config host"
echo "Package checks passed."
