/*
 * Maps each supported curve to its size and its JWK name, and back from the name.
 */
#include "PeloraLinquoSDK/jose/EcCurve.h"

namespace pelora {

int bitLength(EcCurve curve) {
  switch (curve) {
    case EcCurve::P256:
      return 256;
    case EcCurve::P384:
      return 384;
    case EcCurve::P521:
      return 521;
  }
  return 0;
}

// Rounds up to whole bytes: P-521 needs (521 + 7) / 8 = 66, while P-256 gives exactly 32.
std::size_t coordinateSize(EcCurve curve) { return (static_cast<std::size_t>(bitLength(curve)) + 7) / 8; }

std::string curveName(EcCurve curve) {
  switch (curve) {
    case EcCurve::P256:
      return "P-256";
    case EcCurve::P384:
      return "P-384";
    case EcCurve::P521:
      return "P-521";
  }
  return "";
}

// The match is exact and case-sensitive: "p-256" gives nullopt.
std::optional<EcCurve> curveFromName(std::string_view name) {
  if (name == "P-256") return EcCurve::P256;
  if (name == "P-384") return EcCurve::P384;
  if (name == "P-521") return EcCurve::P521;
  return std::nullopt;
}

}  // namespace pelora
