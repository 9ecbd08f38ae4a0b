// Colours from hexadecimal texts, and the kit's public default colour.
#pragma once

#include <string>

#include "PeloraLinquoSDK/Export.h"
#include "platform/ui/Color.h"

namespace pelora {

// Inside the kit. Trims every non-alphanumeric character from both ends, reads the hexadecimal digits from the
// start (stopping at the first other character; no digits: 0), then by the trimmed text's length in characters:
// 8 -> AARRGGBB, 6 -> RRGGBB, 3 -> RGB (each digit doubled), anything else -> opaque black. Never fails.
PELORA_EXPORT platform::Color colorFromHex(const std::string& hex);

// Public. The kit's default colour ("40C1AC" until replaced); the card field's default look reads it when it is
// built. Safe from any thread.
PELORA_EXPORT platform::Color peloraDefaultColor();
PELORA_EXPORT void setPeloraDefaultColor(const platform::Color& color);

}  // namespace pelora
