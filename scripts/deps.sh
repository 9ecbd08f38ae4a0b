#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the example need. Idempotent and non-interactive.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  libssl-dev zlib1g-dev libcurl4-openssl-dev nlohmann-json3-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev openssl
  # The real display backend (GTK 4, WebKitGTK 6.0) and an X server for running it headless in tests and CI.
  libgtk-4-dev libwebkitgtk-6.0-dev xvfb xauth
  # Xlib, through which the display keeps its windows within the screen on X11.
  libx11-dev
  # The display tests' keyboard (XTest) and screen-reader view (AT-SPI on a private D-Bus session).
  libxtst-dev at-spi2-core gir1.2-atspi-2.0 python3-gi dbus
  # Locale data: the tests read and write numbers under a German (decimal comma) locale, made below.
  locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
if [ ${#missing[@]} -ne 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# de_DE.UTF-8, unless the system has it already (its tests skip, saying why, when it cannot be made).
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  "${sudo_cmd[@]}" localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 ||
    echo "deps.sh: could not make the de_DE.UTF-8 locale; the decimal-comma tests will skip" >&2
fi
