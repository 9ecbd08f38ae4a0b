#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "PeloraLinquoSDK/Export.h"

namespace pelora {

// The EC curves of the JOSE layer, with their JWK "crv" names "P-256", "P-384", "P-521".
enum class EcCurve { P256, P384, P521 };

// 256, 384 or 521.
PELORA_EXPORT int bitLength(EcCurve curve);
// Byte length of one coordinate and of the private scalar: 32, 48, 66.
PELORA_EXPORT std::size_t coordinateSize(EcCurve curve);
PELORA_EXPORT std::string curveName(EcCurve curve);
PELORA_EXPORT std::optional<EcCurve> curveFromName(std::string_view name);

}  // namespace pelora
