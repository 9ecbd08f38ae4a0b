#!/usr/bin/env bash
# Takes the kit as a host would, in a temporary folder:
#  1. a host project that adds the kit with add_subdirectory, built as a shared library (BUILD_SHARED_LIBS=ON,
#     MinSizeRel: the build a host ships when size matters, and the one the 2 MB budget holds for); only the library
#     and the host program are built, not the kit's tests;
#  2. the exported symbols of that shared library and its stripped size (scripts/check-exports.sh);
#  3. cmake --install of it into a temporary prefix, and a second host project that takes it with
#     find_package(PeloraLinquoSDK 1.1 CONFIG REQUIRED), plus a compile through the installed pkg-config file.
#  4. the display (pelora::gtk): the kit built shared and static with PELORA_BUILD_GTK=ON; a host that takes it (with
#     add_subdirectory, and installed through find_package's gtk component) pays against the sandbox under Xvfb, is
#     shown the kit's text challenge in a real window, answers it and gets the payment approved.
# Each host program sets the kit up and prints its version and a colour from its resources. A host that does not ask
# for the display must not depend on GTK or WebKitGTK: its ldd is checked.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/pelora-package.XXXXXX")"
jobs="${PELORA_JOBS:-$(nproc)}"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
expected_version="$(sed -nE 's/^project\(PeloraLinquoSDK VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)"

no_gtk_in_ldd() {  # <program> <what>
  if ldd "$1" | grep -E 'lib(gtk-4|webkitgtk|javascriptcoregtk|gdk_pixbuf|PeloraLinquoSDKGtk)'; then
    echo "$2: depends on GTK or WebKitGTK"; exit 1
  fi
  echo "$2: no GTK or WebKitGTK in ldd"
}

# Runs a display host under a private Xvfb (or the current display), pointed at the running sandbox.
run_display_host() {  # <program> <what>
  local x=()
  [ -z "${DISPLAY:-}" ] && x=(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp")
  local card="4000000000001000"  # the sandbox's text challenge; code 1234
  if ! env NO_AT_BRIDGE=1 "${x[@]}" "$1" "$card" 1234 >"$work/display.log" 2>&1; then
    cat "$work/display.log"; echo "$2: the challenge was not shown and answered"; exit 1
  fi
  cat "$work/display.log"
  grep -qx "payment approved" "$work/display.log" || { echo "$2: payment not approved"; exit 1; }
}

sandbox_pid=""
stop_sandbox() { [ -n "$sandbox_pid" ] && kill "$sandbox_pid" 2>/dev/null; wait "$sandbox_pid" 2>/dev/null || true; }
trap 'stop_sandbox; rm -rf "$work"' EXIT

start_sandbox() {  # <pelora-sandbox program>; exports the settings it prints
  "$1" >"$work/sandbox.out" 2>&1 &
  sandbox_pid=$!
  for _ in $(seq 1 600); do
    grep -q "^Serving on" "$work/sandbox.out" && break
    kill -0 "$sandbox_pid" 2>/dev/null || { cat "$work/sandbox.out"; echo "the sandbox did not start"; exit 1; }
    sleep 0.1
  done
  grep -q "^Serving on" "$work/sandbox.out" || { echo "the sandbox did not start"; exit 1; }
  while IFS='=' read -r key value; do export "$key=$value"; done < <(grep -E '^PELORA_SANDBOX_[A-Z0-9_]+=' "$work/sandbox.out")
}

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
no_gtk_in_ldd "$work/sub/consumer" "add_subdirectory host"

echo "== exported symbols"
scripts/check-exports.sh "$(readlink -f "$work/sub/pelora/lib/libPeloraLinquoSDK.so")"
soname="$(objdump -p "$work/sub/pelora/lib/libPeloraLinquoSDK.so" | awk '/SONAME/ {print $2}')"
echo "SONAME $soname"
[[ "$soname" == "libPeloraLinquoSDK.so.${expected_version%.*}" ]] || { echo "unexpected SONAME"; exit 1; }

echo "== add_subdirectory host with the display, shared kit"
# The same build turned to the display (and the sandbox program the display hosts pay against): only the platform
# layer, the display and the new programs build again.
cmake "$work/sub" -DPELORA_BUILD_GTK=ON -DPELORA_BUILD_SANDBOX=ON >/dev/null
cmake --build "$work/sub" -j "$jobs" --target consumer display-consumer pelora-sandbox >"$work/subgtk-build.log" 2>&1 ||
  { tail -40 "$work/subgtk-build.log"; exit 1; }
scripts/check-exports.sh --with-display "$(readlink -f "$work/sub/pelora/lib/libPeloraLinquoSDK.so")"
scripts/check-exports.sh "$(readlink -f "$work/sub/pelora/lib/libPeloraLinquoSDKGtk.so")"
check_output "$("$work/sub/consumer")" "add_subdirectory host beside the display"
no_gtk_in_ldd "$work/sub/consumer" "add_subdirectory host beside the display"
cp "$work/sub/pelora/pelora-sandbox" "$work/pelora-sandbox"
start_sandbox "$work/pelora-sandbox"
run_display_host "$work/sub/display-consumer" "add_subdirectory display host"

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
no_gtk_in_ldd "$work/fp/consumer" "find_package host"

echo "== find_package display host, shared kit"
cmake -S tests/package/find_package -B "$work/fpgtk" "${generator[@]}" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DWITH_DISPLAY=ON >/dev/null
cmake --build "$work/fpgtk" -j "$jobs"
run_display_host "$work/fpgtk/display-consumer" "find_package display host (shared)"

echo "== pkg-config host"
libdir="$(dirname "$(find "$work/prefix" -name PeloraLinquoSDK.pc -print -quit)")"
pc=(env PKG_CONFIG_PATH="$libdir" pkg-config PeloraLinquoSDK)
"${pc[@]}" --modversion | grep -qx "$expected_version" || { echo "pkg-config: wrong version"; exit 1; }
# shellcheck disable=SC2046
c++ tests/package/consumer.cpp -o "$work/pc-consumer" $("${pc[@]}" --cflags --libs) -Wl,-rpath,"$("${pc[@]}" --variable=libdir)"
check_output "$("$work/pc-consumer")" "pkg-config host"

echo "== find_package display host, static kit"
# A static kit has no library file of its own at run time: it finds its resources at the prefix it was configured
# for, so it is installed there.
cmake -S . -B "$work/static" "${generator[@]}" -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_SHARED_LIBS=OFF \
  -DPELORA_BUILD_GTK=ON -DPELORA_BUILD_TESTS=OFF -DPELORA_BUILD_BENCH=OFF -DPELORA_BUILD_SANDBOX=OFF \
  -DCMAKE_INSTALL_PREFIX="$work/static-prefix" >/dev/null
cmake --build "$work/static" -j "$jobs" >"$work/static-build.log" 2>&1 || { tail -40 "$work/static-build.log"; exit 1; }
cmake --install "$work/static" >/dev/null
rm -rf "$work/static"
cmake -S tests/package/find_package -B "$work/fpstatic" "${generator[@]}" -DCMAKE_PREFIX_PATH="$work/static-prefix" \
  -DWITH_DISPLAY=ON >/dev/null
cmake --build "$work/fpstatic" -j "$jobs"
check_output "$("$work/fpstatic/consumer")" "find_package host (static)"
no_gtk_in_ldd "$work/fpstatic/consumer" "find_package host (static)"
run_display_host "$work/fpstatic/display-consumer" "find_package display host (static)"
echo "Package checks passed."
