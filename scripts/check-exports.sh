#!/usr/bin/env bash
# Checks the dynamic symbols a shared build of the kit exports: every one must belong to the host interface.
# Fails on JSON template copies (nlohmann::), on the kit's internals (pelora::internal, pelora::detail, jsonutil) and
# on any pelora:: name that no header under include/ mentions. Also prints the stripped size against its 2 MB budget.
# A kit built with its display (pelora::gtk) also exports its platform layer for the display's library: with
# --with-display, names that the platform layer's headers (src/platform) declare are allowed too.
# Usage: scripts/check-exports.sh [--with-display] <libPeloraLinquoSDK.so>
set -euo pipefail
cd "$(dirname "$0")/.."
headers=(include)
if [ "${1:-}" = "--with-display" ]; then
  headers+=(src/platform)
  shift
fi
lib="$1"
max_bytes=$((2 * 1024 * 1024))

# Every identifier written in a host-facing header.
public_words="$(mktemp)"
symbols="$(mktemp)"
trap 'rm -f "$public_words" "$symbols" "$symbols.stripped"' EXIT
grep -rhoE --include='*.h' '\b[A-Za-z_][A-Za-z0-9_]*\b' "${headers[@]}" | sort -u >"$public_words"

nm -D --defined-only -C "$lib" | cut -d' ' -f3- | sort -u >"$symbols"
total=$(wc -l <"$symbols")

# Each symbol's own name: without "typeinfo for" and the like, and without its parameter list (a public function may
# take a nlohmann::json; a copy of a nlohmann or standard template is what must not leave the library).
names="$(sed -E 's/^(typeinfo name for|typeinfo for|vtable for|VTT for|non-virtual thunk to|virtual thunk to|guard variable for) //; s/\(.*$//' "$symbols" | sort -u)"

bad=$(grep -E 'nlohmann::|pelora::internal::|pelora::detail::|jsonutil::' <<<"$names" || true)
foreign=$(grep -vE '^pelora::' <<<"$names" || true)
# The first name after pelora:: (or pelora::platform::) must be a host-facing one.
unknown=$(grep -oE '^pelora::(platform::)?[A-Za-z_][A-Za-z0-9_]*' <<<"$names" | sed -E 's/^pelora::(platform::)?//' |
          sort -u | grep -vxF -f "$public_words" || true)

status=0
if [ -n "$bad" ]; then
  echo "Internal or JSON template symbols exported by $lib:"; echo "$bad" | head -40; status=1
fi
if [ -n "$foreign" ]; then
  echo "Exported symbols outside the kit's namespace (template copies):"; echo "$foreign" | head -40; status=1
fi
if [ -n "$unknown" ]; then
  echo "Exported kit names that no host-facing header declares:"; echo "$unknown" | head -40; status=1
fi

cp "$lib" "$symbols.stripped"
strip --strip-unneeded "$symbols.stripped"
size=$(stat -c %s "$symbols.stripped")
echo "$(basename "$lib"): $total exported symbols, stripped size $size bytes (budget $max_bytes)"
if [ "$size" -gt "$max_bytes" ]; then
  echo "The stripped library is larger than 2 MB."; status=1
fi
exit $status
