#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelora {

// The EC curves of the JOSE layer, with their JWK "crv" names "P-256", "P-384", "P-521".
enum class EcCurve { P256, P384, P521 };

// 256, 384 or 521.
int bitLength(EcCurve curve);
// Byte length of one coordinate and of the private scalar: 32, 48, 66.
std::size_t coordinateSize(EcCurve curve);
std::string curveName(EcCurve curve);
std::optional<EcCurve> curveFromName(std::string_view name);

}  // namespace pelora
