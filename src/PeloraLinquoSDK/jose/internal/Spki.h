#pragma once

#include <optional>

#include "PeloraLinquoSDK/jose/Bytes.h"
#include "PeloraLinquoSDK/jose/EcCurve.h"

namespace pelora::jose_internal {

// The curve of a DER SubjectPublicKeyInfo whose algorithm is id-ecPublicKey with a named curve (P-256, P-384,
// P-521); none for anything else, explicit curve parameters included.
std::optional<EcCurve> namedCurveOfSpki(const Bytes& der);

}  // namespace pelora::jose_internal
